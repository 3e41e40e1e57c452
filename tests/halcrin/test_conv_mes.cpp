/*
 * Tests conv_mes, the library call that encrypts, decrypts or computes a MAC over a buffer given
 * an algorithm code, a mode code and a padding code. Every call goes through the helper convMes,
 * which returns the result code, the resulting length, the output bytes and the whole output
 * buffer; the tests expect kSentinel wherever nothing was written. Results are compared with
 * OpenSSL, with the standards' vector files once OpenSSL confirms them, and with padding and MAC
 * constructions written out in the tests. Further tests cover refused calls, padding checks on
 * decryption, counter carries, stream lengths and in-place calls.
 */
#include <map>

#include <gtest/gtest.h>

#include "halcrin/cipher.h"
#include "tests/halcrin/cipherhelpers.h"
#include "tests/halcrin/opensslreference.h"
#include "tests/support/testvectors.h"

using tavlo::test::Bytes;
using tavlo::test::convMes;
using tavlo::test::hexOf;
using tavlo::test::kSentinel;

namespace {

// The OpenSSL mode that a cipher mode code stands for.
const std::map<int, std::string> kOpenSslMode = {{0, "cbc"},  {2, "cfb8"}, {4, "cfb"}, {7, "ofb"},
                                                 {12, "ecb"}, {14, "ctr"}, {15, "ctr"}};

// Each record carries an algorithm code, separate mode codes for encryption and decryption, a
// padding code, key, IV, input and output. The encryption code picks the OpenSSL mode from
// kOpenSslMode, whose at() throws for a code it lacks.
void runModeVectors(const QString& file) {
    for (const auto& record : tavlo::test::readVectorFile(file)) {
        SCOPED_TRACE(record.where);
        const int alg = record.number("Alg");
        const int encrypt = record.number("Encrypt");
        const int decrypt = record.number("Decrypt");
        const int pad = record.number("Pad");
        const Bytes key = record.bytes("Key");
        const Bytes iv = record.bytes("Iv");
        const Bytes in = record.bytes("In");
        const Bytes out = record.bytes("Out");
        // The record's key must be exactly the key size of its algorithm, so a mislabelled record
        // stops here.
        ASSERT_EQ(key.size(), tavlo::test::keySizeOf(alg));
        const std::string name = tavlo::test::evpCipherName(alg, kOpenSslMode.at(encrypt));
        // OpenSSL must reproduce the record before the library is judged, so a bad vector is
        // reported as such.
        ASSERT_EQ(hexOf(tavlo::test::opensslCipher(name, true, key, iv, in)), hexOf(out))
            << "the vector disagrees with OpenSSL";

        const auto forward = convMes(alg, encrypt, pad, key, iv, in);
        ASSERT_EQ(forward.rv, 0);
        EXPECT_EQ(hexOf(forward.out), hexOf(out));
        // Decryption runs with the record's own Decrypt code on Out and must return In.
        const auto back = convMes(alg, decrypt, pad, key, iv, out);
        ASSERT_EQ(back.rv, 0);
        EXPECT_EQ(hexOf(back.out), hexOf(in));
    }
}

TEST(ConvMesTest, AesModesOfSp800_38a) {
    runModeVectors("cipher/sp800-38a.vec");
}

TEST(ConvMesTest, DesModesOfFips81) {
    runModeVectors("cipher/fips81.vec");
}

// Every refusal comes before any output and leaves the length as it was.
TEST(ConvMesTest, RefusedCallsWriteNothing) {
    // Each refused record gives only the codes and the input; the fixed filler key and IV of 32
    // and 16 bytes are the longest used in these tests, so the refusal comes from the codes or the
    // input.
    for (const auto& record : tavlo::test::readVectorFile("cipher/refused.vec")) {
        SCOPED_TRACE(record.where);
        const Bytes in = record.bytes("In");
        const auto call =
            convMes(record.number("Alg"), record.number("Mode"), record.number("Pad"), Bytes(32, 1), Bytes(16, 2), in);
        EXPECT_EQ(call.rv, halcrin::HALCRIN_BAD_PARAM);
        // The length must be left as passed in, and the whole buffer of in.size() + 16 bytes must
        // still hold the sentinel.
        EXPECT_EQ(call.len, in.size());
        EXPECT_EQ(call.buffer, Bytes(in.size() + 16, kSentinel));
    }
}

TEST(ConvMesTest, Iso10126AroundTheBlockBoundary) {
    const Bytes key = tavlo::test::randomBytesForTest(32, 1);
    const Bytes iv = tavlo::test::randomBytesForTest(16, 2);
    const struct {
        size_t in;
        uint32_t out;
    } cases[] = {{0, 16}, {1, 16}, {15, 16}, {16, 32}, {17, 32}, {31, 32}, {32, 48}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        const Bytes plain = tavlo::test::randomBytesForTest(c.in, 3);
        const auto sealed = convMes(halcrin::AES256, halcrin::CBCE, halcrin::ISO10126, key, iv, plain);
        ASSERT_EQ(sealed.rv, 0);
        EXPECT_EQ(sealed.len, c.out);
        // The padded message is the plaintext, zero bytes and the count: what OpenSSL's CBC gives for it.
        Bytes padded = plain;
        padded.resize(c.out, 0);
        // For 17 input bytes and 32 output bytes this gives the 17 bytes, 14 zero bytes and the
        // count 15 as the last byte.
        padded.back() = uint8_t(c.out - c.in);
        EXPECT_EQ(hexOf(sealed.out), hexOf(tavlo::test::opensslCipher("aes-256-cbc", true, key, iv, padded)));
        // The byte just past the sealed length is checked only when the buffer has room beyond it.
        if (sealed.len < sealed.buffer.size()) {
            EXPECT_EQ(sealed.buffer[sealed.len], kSentinel) << "wrote past its output";
        }

        const auto opened = convMes(halcrin::AES256, halcrin::CBCD, halcrin::ISO10126, key, iv, sealed.out);
        ASSERT_EQ(opened.rv, 0);
        EXPECT_EQ(hexOf(opened.out), hexOf(plain));
    }
}

// The last plaintext block as the decryption sees it, and what its padding check yields (-1: refused).
struct PaddingCheck {
    int pad;
    const char* lastBlock;
    // Counts only the bytes kept from the last block; the random first block placed before it is
    // always kept whole.
    int dataBytes;
};

// Each last block follows one random block, so a count of 0x10 drops the whole last block, while a
// zero count or one above the block size (0x11, 0xff) is refused.
const PaddingCheck kPaddingChecks[] = {
    // ISO 10126 reads only the count byte.
    {1957, "0102030405060708090a0b0c0d0e0f01", 15},
    {1957, "00000000000000000000000000000010", 0},
    {1957, "ffffffffffffffffffffffffffffff05", 11},
    {1957, "00000000000000000000000000000000", -1},
    {1957, "00000000000000000000000000000011", -1},
    {1957, "000000000000000000000000000000ff", -1},
    // 1958: the pad bytes must be zero.
    {1958, "41424344454647484900000000000007", 9},
    {1958, "41424344454647484900000000010007", -1},
    {1958, "41424344454647484900000000000000", -1},
    // 1960: the pad bytes must be 0xFF.
    {1960, "414243444546474849ffffffffffff07", 9},
    {1960, "414243444546474849ffffffffff0007", -1},
    // PKCS #7: the pad bytes must equal the count.
    {1961, "41424344454647484907070707070707", 9},
    {1961, "41424344454647484907070707070607", -1},
    {1961, "10101010101010101010101010101010", 0},
    {1961, "41424344454647484907070707070700", -1},
    // 1956 strips every trailing zero byte, also zeros of the plaintext.
    {1956, "41424344000000000000000000000000", 4},
    {1956, "00000000000000000000000000000000", 0},
    {1956, "4142434445464748494a4b4c4d4e4f50", 16},
    // ISO/IEC 9797-1 method 2: the last non-zero byte must be 0x80.
    {1962, "41424380000000000000000000000000", 3},
    {1962, "80000000000000000000000000000000", 0},
    {1962, "41424344454647484900000000000000", -1},
    {1962, "00000000000000000000000000000000", -1},
    {1962, "41424344454647484950515253545580", 15},
};

TEST(ConvMesTest, PaddingChecksOnDecryption) {
    const Bytes key = tavlo::test::randomBytesForTest(16, 4);
    const Bytes iv = tavlo::test::randomBytesForTest(16, 5);
    const Bytes firstBlock = tavlo::test::randomBytesForTest(16, 6);
    for (const auto& check : kPaddingChecks) {
        SCOPED_TRACE(std::to_string(check.pad) + " " + check.lastBlock);
        Bytes plain = firstBlock;
        const Bytes last = tavlo::test::bytesOfHex(check.lastBlock);
        plain.insert(plain.end(), last.begin(), last.end());
        // Modes 0 and 12 map to CBC and ECB in kOpenSslMode; the code one higher is used below as
        // their decryption.
        for (int mode : {0, 12}) {
            // Padding code 0 encrypts the 32 bytes unpadded, so the decryption below sees exactly
            // the crafted last block.
            const auto raw = convMes(3, mode, 0, key, iv, plain);
            ASSERT_EQ(raw.rv, 0);
            const auto opened = convMes(3, mode + 1, check.pad, key, iv, raw.out);
            if (check.dataBytes < 0) {
                EXPECT_EQ(opened.rv, halcrin::HALCRIN_BAD_PARAM);
                EXPECT_EQ(opened.len, raw.out.size()) << "the length changed on failure";
                // The first block was already decrypted when the check failed; none of it may remain.
                EXPECT_EQ(hexOf(Bytes(opened.buffer.begin(), opened.buffer.begin() + 16)), hexOf(Bytes(16, 0)));
                EXPECT_EQ(hexOf(Bytes(opened.buffer.begin() + 16, opened.buffer.end())),
                          hexOf(Bytes(opened.buffer.size() - 16, kSentinel)));
            } else {
                ASSERT_EQ(opened.rv, 0);
                // The expected plaintext is the first block plus the first dataBytes bytes of the
                // last one.
                Bytes expected(plain.begin(), plain.begin() + 16 + check.dataBytes);
                EXPECT_EQ(hexOf(opened.out), hexOf(expected));
            }
        }
    }
}

// What each padding appends to a tail of t bytes in a block of n, written out from its definition.
Bytes expectedPadding(int pad, size_t t, size_t n) {
    Bytes block;
    // The count is n - t and so lies from 1 to n: t = 5 in a block of 8 gives 3, and t = 0 gives a
    // whole block of padding.
    const uint8_t count = uint8_t(n - t);
    switch (pad) {
    case 1956:
        // Zero padding adds nothing to a message that already ends on a block boundary, otherwise
        // n - t zero bytes.
        return t == 0 ? Bytes() : Bytes(n - t, 0);
    case 1957:
    case 1958:
        // Both codes give n - t - 1 zero bytes and then the count; t = 13 in a block of 16 appends
        // 00 00 03.
        block.assign(n - t - 1, 0);
        block.push_back(count);
        return block;
    case 1960:
        block.assign(n - t - 1, 0xff);
        block.push_back(count);
        return block;
    case 1961:
        // PKCS #7 repeats the count n - t times.
        return Bytes(n - t, count);
    default: // 1962
        // The n - t bytes start with 0x80 and are zero after it; t = 0 appends 0x80 and n - 1
        // zeros.
        block.assign(n - t, 0);
        block[0] = 0x80;
        return block;
    }
}

TEST(ConvMesTest, EveryPaddingForEveryTailLength) {
    for (int alg : {0, 6}) {
        const uint32_t n = tavlo::test::blockSizeOf(alg);
        const Bytes key = tavlo::test::randomBytesForTest(32, 7);
        const Bytes iv = tavlo::test::randomBytesForTest(16, 8);
        for (int pad : {1956, 1957, 1958, 1960, 1961, 1962}) {
            // Lengths run from 2n to 3n inclusive, so every tail length from 0 to n - 1 occurs,
            // and 0 occurs at both 2n and 3n.
            for (size_t length = 2 * n; length < 3 * n + 1; ++length) {
                SCOPED_TRACE(std::to_string(alg) + " " + std::to_string(pad) + " " + std::to_string(length));
                const Bytes plain = tavlo::test::randomBytesForTest(length, uint32_t(length));
                Bytes padded = plain;
                const Bytes tail = expectedPadding(pad, length % n, n);
                padded.insert(padded.end(), tail.begin(), tail.end());
                for (int mode : {0, 12}) {
                    const auto sealed = convMes(alg, mode, pad, key, iv, plain);
                    ASSERT_EQ(sealed.rv, 0);
                    // Decrypting with padding code 0 keeps the padding, so the raw result must
                    // equal plaintext plus expectedPadding.
                    const auto raw = convMes(alg, mode + 1, 0, key, iv, sealed.out);
                    ASSERT_EQ(raw.rv, 0);
                    EXPECT_EQ(hexOf(raw.out), hexOf(padded));
                    // Stripping under 1956 also removes trailing zeros of the plaintext, so a
                    // random plaintext that ends in zero would not come back whole; that code is
                    // checked only through the raw padding.
                    if (pad != 1956) {
                        const auto opened = convMes(alg, mode + 1, pad, key, iv, sealed.out);
                        ASSERT_EQ(opened.rv, 0);
                        EXPECT_EQ(hexOf(opened.out), hexOf(plain));
                    }
                }
            }
        }
    }
}

TEST(ConvMesTest, CounterModesCarryWithinTheirBytes) {
    const Bytes key = tavlo::test::randomBytesForTest(16, 9);
    const Bytes zeros(32, 0);
    const struct {
        int mode;
        const char* iv;
        const char* next;
    } cases[] = {
        // Mode 14 carries up to byte 1 and never into byte 0.
        {14, "7fffffffffffffffffffffffffffffff", "7f000000000000000000000000000000"},
        {14, "00112233445566778899aabbccddeeff", "00112233445566778899aabbccddef00"},
        // Mode 15 wraps its last four bytes and leaves byte n-5 alone.
        {15, "000102030405060708090a11ffffffff", "000102030405060708090a1100000000"},
        {15, "000102030405060708090a0b0c0d0eff", "000102030405060708090a0b0c0d0f00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.iv);
        // The 32 bytes of zeros cover two blocks, so the output is the key stream itself: the
        // encryptions of the IV and of the next counter, which is what ECB over both counters
        // gives.
        const auto call = convMes(3, c.mode, 0, key, tavlo::test::bytesOfHex(c.iv), zeros);
        ASSERT_EQ(call.rv, 0);
        Bytes counters = tavlo::test::bytesOfHex(c.iv);
        const Bytes next = tavlo::test::bytesOfHex(c.next);
        counters.insert(counters.end(), next.begin(), next.end());
        EXPECT_EQ(hexOf(call.out), hexOf(tavlo::test::opensslCipher("aes-128-ecb", true, key, {}, counters)));
    }
}

TEST(ConvMesTest, StreamModesKeepTheLengthForAnyInput) {
    const Bytes key = tavlo::test::randomBytesForTest(32, 10);
    const Bytes iv = tavlo::test::randomBytesForTest(16, 11);
    // Algorithms 1 and 5 with every stream mode code listed and lengths that include 0 and
    // non-multiples of both 8 and 16.
    for (int alg : {1, 5}) {
        for (int mode : {2, 3, 4, 5, 6, 7, 14, 15}) {
            for (size_t length : {0, 1, 7, 8, 9, 15, 16, 17, 33}) {
                SCOPED_TRACE(std::to_string(alg) + "/" + std::to_string(mode) + "/" + std::to_string(length));
                const Bytes in = tavlo::test::randomBytesForTest(length, 12);
                const auto call = convMes(alg, mode, 0, key, iv, in);
                ASSERT_EQ(call.rv, 0);
                // Stream modes neither pad nor truncate, and the byte at index length must still
                // be the sentinel, so nothing was written past the output.
                EXPECT_EQ(call.len, length);
                EXPECT_EQ(call.buffer[length], kSentinel);
            }
        }
    }
}

// Mode 6 runs the whole register through the cipher for every byte and uses its first byte.
TEST(ConvMesTest, OneByteOutputFeedback) {
    const Bytes key = tavlo::test::randomBytesForTest(16, 13);
    const Bytes iv = tavlo::test::randomBytesForTest(16, 14);
    const Bytes in = tavlo::test::randomBytesForTest(21, 15);
    Bytes expected;
    Bytes reg = iv;
    for (uint8_t b : in) {
        // The register is replaced by its own encryption before each byte rather than shifted, and
        // only its first byte meets the data.
        reg = tavlo::test::opensslCipher("aes-128-ecb", true, key, {}, reg);
        expected.push_back(b ^ reg[0]);
    }
    const auto call = convMes(3, 6, 0, key, iv, in);
    ASSERT_EQ(call.rv, 0);
    EXPECT_EQ(hexOf(call.out), hexOf(expected));
    // Output feedback only xors a key stream, so the same mode code 6 also decrypts.
    const auto back = convMes(3, 6, 0, key, iv, call.out);
    EXPECT_EQ(hexOf(back.out), hexOf(in));
}

// The CBC-MACs equal the last block of a CBC encryption of the padded message from a zero IV.
TEST(ConvMesTest, CbcMacs) {
    const Bytes key = tavlo::test::randomBytesForTest(32, 16);
    for (size_t length : {0, 1, 8, 15, 16, 17, 40}) {
        SCOPED_TRACE(length);
        const Bytes message = tavlo::test::randomBytesForTest(length, 17);
        // Mode 8 with PKCS #7 padding under AES-128.
        Bytes padded = message;
        // PKCS #7 always adds one to sixteen bytes of value 16 - length % 16: length 16 becomes 32
        // bytes ending in sixteen 0x10, and length 0 becomes one block of 0x10.
        padded.resize((length / 16 + 1) * 16, uint8_t(16 - length % 16));
        Bytes chain =
            tavlo::test::opensslCipher("aes-128-cbc", true, Bytes(key.begin(), key.begin() + 16), Bytes(16, 0), padded);
        // No IV is passed to the MAC mode; its result is 16 bytes, the last block of the chain.
        auto call = convMes(3, 8, 1961, key, {}, message);
        ASSERT_EQ(call.rv, 0);
        EXPECT_EQ(call.len, 16u);
        EXPECT_EQ(hexOf(call.out), hexOf(Bytes(chain.end() - 16, chain.end())));

        // Mode 11 with zero padding under DES; an empty message is one zero block's MAC... of no block at all.
        Bytes zeroPadded = message;
        // Zero padding rounds up to a multiple of eight: 13 bytes become 16, and an empty message
        // stays empty.
        zeroPadded.resize((length + 7) / 8 * 8, 0);
        call = convMes(0, 11, 1956, key, {}, message);
        ASSERT_EQ(call.rv, 0);
        EXPECT_EQ(call.len, 8u);
        // With no block to encrypt the expected MAC is the zero starting register itself.
        if (zeroPadded.empty()) {
            EXPECT_EQ(hexOf(call.out), hexOf(Bytes(8, 0)));
        } else {
            chain = tavlo::test::opensslCipher("des-cbc", true, Bytes(key.begin(), key.begin() + 8), Bytes(8, 0),
                                               zeroPadded);
            EXPECT_EQ(hexOf(call.out), hexOf(Bytes(chain.end() - 8, chain.end())));
        }
    }
}

// Retail MAC: single-DES CBC-MAC under K1 over the zero-padded message, then E_K1(D_K2(.)).
TEST(ConvMesTest, RetailMac) {
    const Bytes key = tavlo::test::randomBytesForTest(16, 18);
    const Bytes k1(key.begin(), key.begin() + 8);
    const Bytes k2(key.begin() + 8, key.end());
    for (size_t length : {0, 3, 8, 13, 24}) {
        SCOPED_TRACE(length);
        const Bytes message = tavlo::test::randomBytesForTest(length, 19);
        Bytes reg(8, 0);
        Bytes padded = message;
        // The reference runs single DES CBC under K1 from a zero register over the zero-padded
        // message.
        padded.resize((length + 7) / 8 * 8, 0);
        for (size_t i = 0; i < padded.size(); i += 8) {
            for (size_t j = 0; j < 8; ++j) {
                reg[j] ^= padded[i + j];
            }
            reg = tavlo::test::desEcb(k1, reg);
        }
        // The final block is decrypted under K2 and encrypted again under K1.
        const Bytes expected = tavlo::test::desEcb(k1, tavlo::test::desEcb(k2, reg, false));
        const auto call = convMes(0, 9, 1956, key, {}, message);
        ASSERT_EQ(call.rv, 0);
        EXPECT_EQ(call.len, 8u);
        EXPECT_EQ(hexOf(call.out), hexOf(expected));
    }
}

// Chained MAC: R = E(R xor P) xor P over the blocks, the tail with 0x80, zeros and the 32-bit bit length, then
// R encrypted under the key with every byte xor 0xF0.
TEST(ConvMesTest, ChainedMac) {
    // Algorithm 0 uses single DES and algorithm 1 the two-key triple DES of OpenSSL's "des-ede",
    // each with its own key size.
    for (int alg : {0, 1}) {
        const Bytes key = tavlo::test::randomBytesForTest(tavlo::test::keySizeOf(alg), 20);
        const auto encrypt = [&](const Bytes& k, const Bytes& block) {
            return alg == 0 ? tavlo::test::desEcb(k, block) : tavlo::test::opensslCipher("des-ede", true, k, {}, block);
        };
        for (size_t length : {0, 5, 8, 17}) {
            SCOPED_TRACE(std::to_string(alg) + "/" + std::to_string(length));
            const Bytes message = tavlo::test::randomBytesForTest(length, 21);
            // The message splits into its whole 8-byte blocks and a tail; the tail gets 0x80,
            // zeros up to 12 bytes and the big-endian 32-bit bit length, always 16 bytes. For
            // length 17: one data block... rather two, 16 bytes, then 1 byte, 0x80, ten zeros and
            // 00 00 00 88.
            Bytes data(message.begin(), message.begin() + (length / 8) * 8);
            Bytes tail(message.begin() + (length / 8) * 8, message.end());
            tail.push_back(0x80);
            tail.resize(12, 0);
            const uint32_t bits = uint32_t(8 * length);
            for (int shift : {24, 16, 8, 0}) {
                tail.push_back(uint8_t(bits >> shift));
            }
            data.insert(data.end(), tail.begin(), tail.end());
            Bytes reg(8, 0);
            for (size_t i = 0; i < data.size(); i += 8) {
                Bytes x(8);
                for (size_t j = 0; j < 8; ++j) {
                    x[j] = reg[j] ^ data[i + j];
                }
                // Each block is encrypted with the register xored in, and the block is xored into
                // the result again.
                reg = encrypt(key, x);
                for (size_t j = 0; j < 8; ++j) {
                    reg[j] ^= data[i + j];
                }
            }
            // The final encryption uses the key with each byte xored with 0xF0.
            Bytes finalKey = key;
            for (auto& b : finalKey) {
                b ^= 0xf0;
            }
            const auto call = convMes(alg, 10, 0, key, {}, message);
            ASSERT_EQ(call.rv, 0);
            EXPECT_EQ(call.len, 8u);
            EXPECT_EQ(hexOf(call.out), hexOf(encrypt(finalKey, reg)));
        }
    }
}

TEST(ConvMesTest, InPlaceCalls) {
    const Bytes key = tavlo::test::randomBytesForTest(32, 22);
    const Bytes iv = tavlo::test::randomBytesForTest(16, 23);
    const Bytes plain = tavlo::test::randomBytesForTest(45, 24);
    // Each pair holds the encryption and decryption codes; 7 and 14 pair with themselves, for the
    // same operation undoes itself.
    for (const auto& modes : {std::pair<int, int>{0, 1}, {12, 13}, {2, 3}, {4, 5}, {7, 7}, {14, 14}}) {
        SCOPED_TRACE(modes.first);
        // Only the block modes 0 and 12 need padding; the stream modes run unpadded.
        const int pad = modes.first == 0 || modes.first == 12 ? halcrin::ISO10126 : 0;
        const auto separate = convMes(6, modes.first, pad, key, iv, plain);
        ASSERT_EQ(separate.rv, 0);
        Bytes buffer = plain;
        // The shared buffer gets 16 spare bytes for the padding a block mode appends.
        buffer.resize(plain.size() + 16);
        uint32_t len = uint32_t(plain.size());
        // The same buffer is passed as input and output, and len carries the input length in and
        // the output length back.
        ASSERT_EQ(halcrin::conv_mes(6, modes.first, pad, key.data(), iv.data(), buffer.data(), buffer.data(), &len), 0);
        EXPECT_EQ(hexOf(Bytes(buffer.begin(), buffer.begin() + len)), hexOf(separate.out));
        ASSERT_EQ(halcrin::conv_mes(6, modes.second, pad, key.data(), iv.data(), buffer.data(), buffer.data(), &len),
                  0);
        EXPECT_EQ(hexOf(Bytes(buffer.begin(), buffer.begin() + len)), hexOf(plain));
    }
}

} // namespace
