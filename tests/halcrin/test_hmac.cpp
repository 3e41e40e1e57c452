/*
 * Tests hmac_mes against RFC 4231 and RFC 2202 vectors. It also compares against OpenSSL's HMAC
 * for the standard types over key and data lengths around the block size. For the DES-based types,
 * it compares against an HMAC assembled step by step from desDigestModel. The hmac helper also
 * checks that hmac_mes writes no more than hash_size bytes.
 */
#include <gtest/gtest.h>

#include "halcrin/hash.h"
#include "tests/halcrin/desdigestmodel.h"
#include "tests/halcrin/opensslreference.h"
#include "tests/support/testvectors.h"

using tavlo::test::Bytes;
using tavlo::test::hexOf;

namespace {

// Four guard bytes of 0xa5 follow the MAC's room. They must be unchanged afterwards before the
// buffer is trimmed to hash_size.
Bytes hmac(int type, const Bytes& key, const Bytes& data) {
    Bytes mac(size_t(halcrin::hash_size(type)) + 4, 0xa5);
    EXPECT_EQ(halcrin::hmac_mes(type, key.data(), uint32_t(key.size()), data.data(), uint32_t(data.size()), mac.data()),
              0);
    EXPECT_EQ(Bytes(mac.end() - 4, mac.end()), Bytes(4, 0xa5)) << "wrote past the MAC";
    mac.resize(size_t(halcrin::hash_size(type)));
    return mac;
}

void runHmacVectors(const QString& file) {
    for (const auto& record : tavlo::test::readVectorFile(file)) {
        SCOPED_TRACE(record.where);
        const int type = record.number("Type");
        const Bytes key = record.bytes("Key");
        const Bytes in = record.bytes("In");
        const Bytes out = record.bytes("Out");
        const Bytes reference = tavlo::test::opensslHmac(tavlo::test::evpDigestName(type), key, in);
        // Vectors may give a truncated MAC, so only out.size() bytes are compared. OpenSSL is
        // checked first, so a bad vector is told apart from a bad hmac_mes.
        ASSERT_EQ(hexOf(Bytes(reference.begin(), reference.begin() + long(out.size()))), hexOf(out))
            << "the vector disagrees with OpenSSL";
        const Bytes mac = hmac(type, key, in);
        EXPECT_EQ(hexOf(Bytes(mac.begin(), mac.begin() + long(out.size()))), hexOf(out));
    }
}

TEST(HmacTest, Rfc4231) {
    runHmacVectors("hmac/rfc4231.vec");
}

TEST(HmacTest, Rfc2202) {
    runHmacVectors("hmac/rfc2202.vec");
}

// Keys around the block size (hashed first only when longer), the empty key, and data around block boundaries.
TEST(HmacTest, AgreesWithOpenSslForKeyAndDataLengths) {
    for (int type : {2, 3, 8, 9, 10, 11, 13}) {
        const std::string name = tavlo::test::evpDigestName(type);
        const size_t b = size_t(halcrin::hash_blocksize(type));
        // Key lengths b - 1, b and b + 1 straddle the point where the key gets hashed first. For a
        // 64-byte block these are 63, 64 and 65, and 2b + 3 is 131.
        for (size_t keyLength : {size_t(0), size_t(1), size_t(32), b - 1, b, b + 1, 2 * b + 3}) {
            for (size_t dataLength : {size_t(0), size_t(1), b - 1, b, b + 1, 3 * b + 5}) {
                SCOPED_TRACE(name + " " + std::to_string(keyLength) + "/" + std::to_string(dataLength));
                const Bytes key = tavlo::test::randomBytesForTest(keyLength, uint32_t(keyLength));
                const Bytes data = tavlo::test::randomBytesForTest(dataLength, uint32_t(dataLength + 1000));
                ASSERT_EQ(hexOf(hmac(type, key, data)), hexOf(tavlo::test::opensslHmac(name, key, data)));
            }
        }
    }
}

// With the DES-based types the same steps run with 8-byte blocks: a long key contributes the first 8 bytes of
// its digest, and the inner hash drops a partial last block of data.
TEST(HmacTest, DesBasedTypesFollowTheSameSteps) {
    for (int type : {0, 7}) {
        for (size_t keyLength : {3, 8, 20}) {
            for (size_t dataLength : {0, 5, 8, 13, 24}) {
                SCOPED_TRACE(std::to_string(type) + " " + std::to_string(keyLength) + "/" + std::to_string(dataLength));
                const Bytes key = tavlo::test::randomBytesForTest(keyLength, 7);
                const Bytes data = tavlo::test::randomBytesForTest(dataLength, 8);
                // Keys over 8 bytes are replaced by their model digest. The resize then keeps the
                // first 8 bytes or zero-fills a short key to 8.
                Bytes k0 = keyLength > 8 ? tavlo::test::desDigestModel(type, 0, key) : key;
                k0.resize(8, 0);
                Bytes inner(8);
                Bytes outer(8);
                // The key is XORed with 0x36 for the inner pad and 0x5c for the outer pad.
                for (int i = 0; i < 8; ++i) {
                    inner[i] = k0[i] ^ 0x36;
                    outer[i] = k0[i] ^ 0x5c;
                }
                inner.insert(inner.end(), data.begin(), data.end());
                const Bytes innerDigest = tavlo::test::desDigestModel(type, 0, inner);
                outer.insert(outer.end(), innerDigest.begin(), innerDigest.end());
                // hmac_mes must equal digest(outer pad followed by digest(inner pad followed by
                // data)), each taken with pad 0.
                EXPECT_EQ(hexOf(hmac(type, key, data)), hexOf(tavlo::test::desDigestModel(type, 0, outer)));
            }
        }
    }
}

} // namespace
