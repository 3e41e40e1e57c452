#include <gtest/gtest.h>

#include "tests/halcrin/cipherhelpers.h"
#include "tests/halcrin/opensslreference.h"
#include "tests/support/testvectors.h"

using tavlo::test::Bytes;
using tavlo::test::convMes;
using tavlo::test::hexOf;

namespace {

// Lengths around every block boundary up to three blocks.
std::vector<size_t> lengthsAround(uint32_t n) {
    std::vector<size_t> lengths;
    for (size_t blocks = 0; blocks <= 3; ++blocks) {
        for (int delta = -1; delta <= 1; ++delta) {
            const long length = long(blocks * n) + delta;
            if (length >= 0) {
                lengths.push_back(size_t(length));
            }
        }
    }
    lengths.push_back(1000 * n + 3);
    return lengths;
}

// Every algorithm and every mode that OpenSSL also has, in both directions, on random keys, IVs and lengths.
TEST(ConvMesOpenSslTest, ModesAgreeWithOpenSsl) {
    const struct {
        int encrypt;
        int decrypt;
        const char* mode;
    } modes[] = {{0, 1, "cbc"}, {12, 13, "ecb"}, {2, 3, "cfb8"}, {4, 5, "cfb"}, {7, 7, "ofb"}, {14, 14, "ctr"}};
    uint32_t seed = 100;
    for (int alg = 0; alg <= 6; ++alg) {
        const uint32_t n = tavlo::test::blockSizeOf(alg);
        for (const auto& mode : modes) {
            const std::string name = tavlo::test::evpCipherName(alg, mode.mode);
            if (name.empty()) {
                continue;
            }
            const bool blockMode = mode.encrypt == 0 || mode.encrypt == 12;
            for (size_t length : lengthsAround(n)) {
                SCOPED_TRACE(name + " " + std::to_string(length));
                const Bytes key = tavlo::test::randomBytesForTest(tavlo::test::keySizeOf(alg), ++seed);
                Bytes iv = tavlo::test::randomBytesForTest(n, ++seed);
                if (mode.encrypt == 14) {
                    iv[0] = 0; // OpenSSL counts over the whole block; ours never carries into byte 0
                    iv[1] = 0;
                }
                const Bytes plain = tavlo::test::randomBytesForTest(length, ++seed);
                // The block modes pad with PKCS #7 here, as OpenSSL does.
                const int pad = blockMode ? 1961 : 0;
                const Bytes reference = tavlo::test::opensslCipher(name, true, key, iv, plain, blockMode);
                const auto sealed = convMes(alg, mode.encrypt, pad, key, iv, plain);
                ASSERT_EQ(sealed.rv, 0);
                ASSERT_EQ(hexOf(sealed.out), hexOf(reference));
                const auto opened = convMes(alg, mode.decrypt, pad, key, iv, reference);
                ASSERT_EQ(opened.rv, 0);
                ASSERT_EQ(hexOf(opened.out), hexOf(plain));
            }
        }
    }
}

// Algorithm 4 is AES-128 under another code.
TEST(ConvMesOpenSslTest, AlgorithmFourIsAes128) {
    const Bytes key = tavlo::test::randomBytesForTest(16, 1);
    const Bytes iv = tavlo::test::randomBytesForTest(16, 2);
    const Bytes plain = tavlo::test::randomBytesForTest(77, 3);
    EXPECT_EQ(hexOf(convMes(4, 0, 1961, key, iv, plain).out), hexOf(convMes(3, 0, 1961, key, iv, plain).out));
}

} // namespace
