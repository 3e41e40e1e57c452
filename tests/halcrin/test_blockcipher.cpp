/*
 * Checks the library's single-block DES, two- and three-key triple DES and AES against published
 * known-answer vectors and against OpenSSL. Each known-answer test first asserts that OpenSSL
 * reproduces the vector's output, then expects the library to encrypt In to Out and to decrypt Out
 * back to In. The helpers desBlock, aesBlock and des3Blocks build a key schedule and run one
 * direction, so the tests compare hex strings. AES round keys are also compared word by word with
 * the AES_KEY of OpenSSL's legacy interface, whose deprecated calls the define lets compile
 * without warnings.
 */
#define OPENSSL_SUPPRESS_DEPRECATED

#include <cstring>

#include <openssl/aes.h>

#include <gtest/gtest.h>

#include "halcrin/internal/aes.h"
#include "halcrin/internal/des.h"
#include "tests/halcrin/opensslreference.h"
#include "tests/support/testvectors.h"

using namespace halcrin::internal;
using tavlo::test::Bytes;
using tavlo::test::hexOf;

namespace {

// Builds a schedule from the key bytes and runs exactly one block; the output is eight bytes
// whatever the size of in.
Bytes desBlock(const Bytes& key, const Bytes& in, bool encrypt) {
    DesSchedule ks;
    des_key_schedule(ks, key.data());
    Bytes out(8);
    if (encrypt) {
        des_encrypt(ks, in.data(), out.data());
    } else {
        des_decrypt(ks, in.data(), out.data());
    }
    return out;
}

// The key length in bytes picks the AES variant and is passed as a byte count. Encryption and
// decryption need different schedules, so each branch builds its own before running one 16-byte
// block.
Bytes aesBlock(const Bytes& key, const Bytes& in, bool encrypt) {
    AesSchedule ks;
    Bytes out(16);
    if (encrypt) {
        aes_encrypt_schedule(ks, key.data(), int(key.size()));
        aes_encrypt(ks, in.data(), out.data());
    } else {
        aes_decrypt_schedule(ks, key.data(), int(key.size()));
        aes_decrypt(ks, in.data(), out.data());
    }
    return out;
}

// Runs the three-schedule functions block by block in ECB fashion at offsets 0, 8, 16 and so on,
// so in's length is expected to be a multiple of eight; the output has in's length.
Bytes des3Blocks(const Bytes& key, const Bytes& in, bool encrypt) {
    DesSchedule ks[3];
    des3_key_schedule(ks, key.data());
    Bytes out(in.size());
    for (size_t i = 0; i < in.size(); i += 8) {
        (encrypt ? des3_encrypt : des3_decrypt)(ks, in.data() + i, out.data() + i);
    }
    return out;
}

// The published values are trusted only once OpenSSL agrees with them.
TEST(DesTest, KnownAnswersOfTheStandard) {
    for (const auto& record : tavlo::test::readVectorFile("des/sp800-20.vec")) {
        SCOPED_TRACE(record.where);
        const Bytes key = record.bytes("Key");
        const Bytes in = record.bytes("In");
        const Bytes out = record.bytes("Out");
        ASSERT_EQ(hexOf(tavlo::test::desEcb(key, in)), hexOf(out)) << "the vector disagrees with OpenSSL";
        EXPECT_EQ(hexOf(desBlock(key, in, true)), hexOf(out));
        // Decrypting Out must give In back, which checks the decryption path separately from the
        // encryption one.
        EXPECT_EQ(hexOf(desBlock(key, out, false)), hexOf(in));
    }
}

TEST(DesTest, ThreeKeyTripleDesOfTheStandard) {
    for (const auto& record : tavlo::test::readVectorFile("des/sp800-67.vec")) {
        SCOPED_TRACE(record.where);
        const Bytes key = record.bytes("Key");
        const Bytes in = record.bytes("In");
        const Bytes out = record.bytes("Out");
        // "des-ede3" with an empty IV is triple DES in ECB under the whole 24-byte key of the
        // record.
        ASSERT_EQ(hexOf(tavlo::test::opensslCipher("des-ede3", true, key, {}, in)), hexOf(out));
        EXPECT_EQ(hexOf(des3Blocks(key, in, true)), hexOf(out));
        EXPECT_EQ(hexOf(des3Blocks(key, out, false)), hexOf(in));
    }
}

TEST(DesTest, AgreesWithOpenSslOnRandomKeysAndBlocks) {
    // 200 random key and block pairs; the block's seed is offset by 1000 so that it never comes
    // from the same seed as the key.
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        const Bytes key = tavlo::test::randomBytesForTest(8, seed);
        const Bytes block = tavlo::test::randomBytesForTest(8, seed + 1000);
        ASSERT_EQ(hexOf(desBlock(key, block, true)), hexOf(tavlo::test::desEcb(key, block, true))) << seed;
        ASSERT_EQ(hexOf(desBlock(key, block, false)), hexOf(tavlo::test::desEcb(key, block, false))) << seed;
    }
}

TEST(DesTest, ParityBitsDoNotMatter) {
    const Bytes key = tavlo::test::randomBytesForTest(8, 7);
    const Bytes block = tavlo::test::randomBytesForTest(8, 8);
    const Bytes expected = desBlock(key, block, true);
    for (int i = 0; i < 8; ++i) {
        Bytes flipped = key;
        // Bit 0 of each key byte is the DES parity bit, which the key schedule drops, so each
        // single flip must leave the ciphertext unchanged.
        flipped[i] ^= 1;
        EXPECT_EQ(hexOf(desBlock(flipped, block, true)), hexOf(expected)) << "key byte " << i;
    }
}

TEST(DesTest, TripleDesWithEqualKeysIsSingleDes) {
    const Bytes k1 = tavlo::test::randomBytesForTest(8, 11);
    const Bytes block = tavlo::test::randomBytesForTest(8, 12);
    const Bytes single = desBlock(k1, block, true);

    // With K1 = K2 the encrypt-decrypt-encrypt sequence E_K1(D_K1(E_K1(x))) collapses to E_K1(x),
    // so the 16-byte key of two copies must give the single-DES result.
    Bytes twoKeys = k1;
    twoKeys.insert(twoKeys.end(), k1.begin(), k1.end());
    DesSchedule ks2[2];
    des2_key_schedule(ks2, twoKeys.data());
    Bytes out(8);
    des2_encrypt(ks2, block.data(), out.data());
    EXPECT_EQ(hexOf(out), hexOf(single));

    // Three copies of K1 make the 24-byte key collapse the same way for the three-key functions.
    Bytes threeKeys = twoKeys;
    threeKeys.insert(threeKeys.end(), k1.begin(), k1.end());
    EXPECT_EQ(hexOf(des3Blocks(threeKeys, block, true)), hexOf(single));
}

TEST(DesTest, TwoKeyTripleDesIsThreeKeysWithK3EqualK1) {
    const Bytes key = tavlo::test::randomBytesForTest(16, 21);
    const Bytes block = tavlo::test::randomBytesForTest(8, 22);
    DesSchedule ks[2];
    des2_key_schedule(ks, key.data());
    Bytes out(8);
    des2_encrypt(ks, block.data(), out.data());
    // OpenSSL's "des-ede" takes a 16-byte key and uses K1 again as the third key, so the match
    // shows des2 computes E_K1(D_K2(E_K1(x))).
    EXPECT_EQ(hexOf(out), hexOf(tavlo::test::opensslCipher("des-ede", true, key, {}, block)));
    Bytes back(8);
    des2_decrypt(ks, out.data(), back.data());
    EXPECT_EQ(hexOf(back), hexOf(block));
}

TEST(AesTest, KnownAnswersOfTheStandard) {
    for (const auto& record : tavlo::test::readVectorFile("aes/fips197.vec")) {
        SCOPED_TRACE(record.where);
        const Bytes key = record.bytes("Key");
        const Bytes in = record.bytes("In");
        const Bytes out = record.bytes("Out");
        // The cipher name follows from the key size: 16 bytes give "aes-128-ecb", 24 give
        // "aes-192-ecb", 32 give "aes-256-ecb".
        const std::string name = "aes-" + std::to_string(key.size() * 8) + "-ecb";
        ASSERT_EQ(hexOf(tavlo::test::opensslCipher(name, true, key, {}, in)), hexOf(out));
        EXPECT_EQ(hexOf(aesBlock(key, in, true)), hexOf(out));
        EXPECT_EQ(hexOf(aesBlock(key, out, false)), hexOf(in));
    }
}

// OpenSSL's decryption key holds the same round keys as the equivalent inverse cipher, in reverse order.
Bytes opensslRoundKey(const Bytes& key, bool decrypt, int index) {
    AES_KEY ks;
    if (decrypt) {
        AES_set_decrypt_key(key.data(), int(key.size() * 8), &ks);
    } else {
        AES_set_encrypt_key(key.data(), int(key.size() * 8), &ks);
    }
    // The x86-64 key schedule keeps each round key in memory in the cipher's byte order.
    Bytes out(16);
    // Round key index occupies the 32-bit words 4*index to 4*index+3 of rd_key, sixteen bytes in
    // all.
    std::memcpy(out.data(), &ks.rd_key[4 * index], 16);
    return out;
}

// Each schedule word holds its first key byte in the top bits, so the word is written out most
// significant byte first; a word 0x01020304 becomes the bytes 01 02 03 04, the byte order of the
// vector file.
Bytes ourRoundKey(const AesSchedule& ks, int round) {
    Bytes out;
    for (int i = 0; i < 4; ++i) {
        const uint32_t w = ks.rk[4 * round + i];
        out.push_back(uint8_t(w >> 24));
        out.push_back(uint8_t(w >> 16));
        out.push_back(uint8_t(w >> 8));
        out.push_back(uint8_t(w));
    }
    return out;
}

TEST(AesTest, RoundKeysOfBothSchedules) {
    for (const auto& record : tavlo::test::readVectorFile("aes/fips197-roundkeys.vec")) {
        SCOPED_TRACE(record.where);
        const Bytes key = record.bytes("Key");
        // Each record names one round key of either the encryption or the decryption schedule;
        // Round counts in the listing's order.
        const bool decrypt = record.text("Schedule") == "decrypt";
        const int round = record.number("Round");
        const Bytes out = record.bytes("Out");
        // OpenSSL stores the inverse cipher's keys in the order it uses them, the listing's round order.
        ASSERT_EQ(hexOf(opensslRoundKey(key, decrypt, round)), hexOf(out));
        AesSchedule ks;
        if (decrypt) {
            aes_decrypt_schedule(ks, key.data(), int(key.size()));
        } else {
            aes_encrypt_schedule(ks, key.data(), int(key.size()));
        }
        // The library's decryption schedule is read from the opposite end: listing round r sits at
        // index rounds - r, so with rounds equal to 10 listing round 0 is index 10 and round 10 is
        // index 0.
        EXPECT_EQ(hexOf(ourRoundKey(ks, decrypt ? ks.rounds - round : round)), hexOf(out));
    }
}

// For each AES key size, fifty random keys and blocks are checked in both directions, and every
// round key of the decryption schedule is compared with OpenSSL's.
TEST(AesTest, EveryKeySizeAgreesWithOpenSsl) {
    for (int keyBytes : {16, 24, 32}) {
        const std::string name = "aes-" + std::to_string(keyBytes * 8) + "-ecb";
        for (uint32_t seed = 1; seed <= 50; ++seed) {
            const Bytes key = tavlo::test::randomBytesForTest(size_t(keyBytes), seed);
            const Bytes block = tavlo::test::randomBytesForTest(16, seed + 500);
            ASSERT_EQ(hexOf(aesBlock(key, block, true)), hexOf(tavlo::test::opensslCipher(name, true, key, {}, block)));
            ASSERT_EQ(hexOf(aesBlock(key, block, false)),
                      hexOf(tavlo::test::opensslCipher(name, false, key, {}, block)));
            AesSchedule ours;
            aes_decrypt_schedule(ours, key.data(), keyBytes);
            // The loop runs from 0 to rounds inclusive, covering all rounds + 1 round keys, each
            // taken in reversed order from the library's schedule.
            for (int round = 0; round <= ours.rounds; ++round) {
                ASSERT_EQ(hexOf(ourRoundKey(ours, ours.rounds - round)), hexOf(opensslRoundKey(key, true, round)));
            }
        }
    }
}

// Passes the same pointer as input and output to each cipher, so a function that reads its input
// after it has started writing its output would fail the round trip.
TEST(BlockCipherTest, InPlaceRoundTripForEveryCipher) {
    const Bytes key = tavlo::test::randomBytesForTest(32, 99);
    const Bytes plain = tavlo::test::randomBytesForTest(16, 98);

    DesSchedule des[3];
    // des3_key_schedule is given the first 24 of the 32 random bytes and fills all three schedules
    // that both triple-DES pairs below use.
    des3_key_schedule(des, key.data());
    using DesFunction = void (*)(const DesSchedule*, const uint8_t*, uint8_t*);
    const struct {
        DesFunction encrypt;
        DesFunction decrypt;
    } tripleDes[2] = {{des2_encrypt, des2_decrypt}, {des3_encrypt, des3_decrypt}};
    for (const auto& cipher : tripleDes) {
        Bytes block(plain.begin(), plain.begin() + 8);
        cipher.encrypt(des, block.data(), block.data());
        // Requiring the ciphertext to differ from the plaintext keeps a function that leaves the
        // block untouched from passing the round trip.
        EXPECT_NE(hexOf(block), hexOf(Bytes(plain.begin(), plain.begin() + 8)));
        cipher.decrypt(des, block.data(), block.data());
        EXPECT_EQ(hexOf(block), hexOf(Bytes(plain.begin(), plain.begin() + 8)));
    }
    Bytes block(plain.begin(), plain.begin() + 8);
    // Single DES uses only the first schedule of the triple-DES array.
    des_encrypt(des[0], block.data(), block.data());
    des_decrypt(des[0], block.data(), block.data());
    EXPECT_EQ(hexOf(block), hexOf(Bytes(plain.begin(), plain.begin() + 8)));

    for (int keyBytes : {16, 24, 32}) {
        AesSchedule enc;
        AesSchedule dec;
        aes_encrypt_schedule(enc, key.data(), keyBytes);
        aes_decrypt_schedule(dec, key.data(), keyBytes);
        Bytes aesBlockBytes = plain;
        aes_encrypt(enc, aesBlockBytes.data(), aesBlockBytes.data());
        // The separate-buffer result for the same key prefix of keyBytes bytes is the reference
        // for the in-place encryption.
        EXPECT_EQ(hexOf(aesBlockBytes), hexOf(aesBlock(Bytes(key.begin(), key.begin() + keyBytes), plain, true)));
        aes_decrypt(dec, aesBlockBytes.data(), aesBlockBytes.data());
        EXPECT_EQ(hexOf(aesBlockBytes), hexOf(plain));
    }
}

} // namespace
