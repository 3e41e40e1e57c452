// RSA public keys written by OpenSSL, read back and used; damaged and foreign structures refused.

#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include "deps/cpp_modules/ByteArray.h"
#include "deps/cpp_modules/exceptions.h"
#include "halcrin/rsapublickey.h"
#include "tests/support/logcapture.h"
#include "tests/support/mutations.h"

namespace {

// Deleter so that Key frees the EVP_PKEY with EVP_PKEY_free when it goes out of scope.
struct KeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

// An RSA key pair made by OpenSSL with the given size and public exponent.
Key rsaKey(unsigned bits, unsigned exponent) {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr),
                                                                    EVP_PKEY_CTX_free);
    // OpenSSL takes the exponent as a BIGNUM; it is freed once key generation has run, whether or
    // not that succeeded.
    BIGNUM* e = BN_new();
    BN_set_word(e, exponent);
    EVP_PKEY* key = nullptr;
    // The && chain stops at the first step that does not return 1. A failed key leaves key null
    // and is reported through EXPECT_TRUE, and the caller then receives an empty Key.
    const bool made = EVP_PKEY_keygen_init(ctx.get()) == 1 &&
                      EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), int(bits)) == 1 &&
                      EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), e) == 1 && EVP_PKEY_keygen(ctx.get(), &key) == 1;
    BN_free(e);
    EXPECT_TRUE(made);
    return Key(key);
}

template <typename Encoder> ByteArray encode(Encoder i2d, EVP_PKEY* key) {
    // Called twice in the usual i2d way: first with a null output to learn the length, then to
    // write into a buffer of that length. The second call advances its pointer past the written
    // bytes, which is why a copy of out.buf is passed.
    const int size = i2d(key, nullptr);
    EXPECT_GT(size, 0);
    ByteArray out(static_cast<uint32_t>(size));
    unsigned char* p = out.buf;
    i2d(key, &p);
    return out;
}

// PKCS #1 RSAPublicKey (i2d_PublicKey writes that structure for an RSA key) and SubjectPublicKeyInfo.
ByteArray pkcs1(EVP_PKEY* key) {
    return encode(i2d_PublicKey, key);
}
ByteArray subjectPublicKeyInfo(EVP_PKEY* key) {
    return encode(i2d_PUBKEY, key);
}

std::string parameter(EVP_PKEY* key, const char* name) {
    BIGNUM* n = nullptr;
    EXPECT_EQ(EVP_PKEY_get_bn_param(key, name, &n), 1);
    // BN_num_bytes gives the minimal big-endian length, so the hex has no leading zero byte, which
    // is the form toBytes is compared in below.
    ByteArray bytes(static_cast<uint32_t>(BN_num_bytes(n)));
    BN_bn2bin(n, bytes.data());
    BN_free(n);
    return toHex(bytes);
}

// The parameter is the key size in bits and the public exponent; every size used is a multiple of
// 8, so bits / 8 is the modulus length in bytes.
class RsaPublicKeyFromOpenSsl : public ::testing::TestWithParam<std::pair<unsigned, unsigned>> {};

TEST_P(RsaPublicKeyFromOpenSsl, BothStructuresGiveNAndE) {
    const auto [bits, exponent] = GetParam();
    const Key key = rsaKey(bits, exponent);
    const std::string n = parameter(key.get(), OSSL_PKEY_PARAM_RSA_N);
    const std::string e = parameter(key.get(), OSSL_PKEY_PARAM_RSA_E);
    const ByteArray der = pkcs1(key.get());
    // The modulus INTEGER's contents start with a zero byte, since the top bit of n is set.
    const uint32_t integer = der[1] == 0x82 ? 4 : 3;
    ASSERT_EQ(der[integer], 0x02);
    // The modulus length is in long form, whose low 7 bits count the length bytes. For 2048 bits
    // the header is 02 82 01 01, so the check reads der[4 + 2 + 2] = der[8], the first content
    // byte.
    ASSERT_EQ(der[integer + 2 + (der[integer + 1] & 0x7F)], 0x00);

    // Both readers must agree with OpenSSL's own n and e for the same key.
    for (const RsaPublicKey& read : {RsaPublicKey::fromRsaPublicKey(der),
                                     RsaPublicKey::fromSubjectPublicKeyInfo(subjectPublicKeyInfo(key.get()))}) {
        EXPECT_EQ(toHex(read.n.toBytes()), n);
        // The top bit of n is set, so its minimal big-endian form is exactly bits / 8 bytes,
        // without the zero byte that DER adds.
        EXPECT_EQ(read.n.toBytes().size(), bits / 8);
        EXPECT_EQ(toHex(read.e.toBytes()), e);
        // e is held as a residue modulo n, and that modulus must be the key's n.
        EXPECT_TRUE(read.e.modulus == read.n);
    }
}

// The key as the login uses it: a block raised to e modulo n equals OpenSSL's raw RSA encryption.
TEST_P(RsaPublicKeyFromOpenSsl, EncryptsAsOpenSslDoes) {
    const auto [bits, exponent] = GetParam();
    const Key key = rsaKey(bits, exponent);
    const RsaPublicKey read = RsaPublicKey::fromSubjectPublicKeyInfo(subjectPublicKeyInfo(key.get()));
    // Seeded from the parameters, so every run of a case uses the same block.
    std::mt19937 random(bits + exponent);
    ByteArray block(bits / 8);
    for (uint32_t i = 1; i < block.size(); ++i) {
        block[i] = byte(random());
    }
    // With its first byte zero, the block is below 256^(bits/8 - 1). n has bits/8 bytes and a
    // nonzero top byte, so it is larger, as raw RSA requires.
    block[0] = 0; // below n

    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(key.get(), nullptr),
                                                                    EVP_PKEY_CTX_free);
    ASSERT_EQ(EVP_PKEY_encrypt_init(ctx.get()), 1);
    // Without padding, OpenSSL computes plain block^e mod n, the same operation ModInteger
    // performs.
    ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING), 1);
    ByteArray expected(bits / 8);
    size_t length = expected.size();
    ASSERT_EQ(EVP_PKEY_encrypt(ctx.get(), expected.data(), &length, block.data(), block.size()), 1);

    // toBytes drops leading zero bytes, so the result is left-padded with zeros to the modulus
    // length OpenSSL writes. For example, a 255-byte result for a 2048-bit key gets one zero in
    // front.
    ByteArray ours(bits / 8 - static_cast<uint32_t>(ModInteger::fromBytes(block, read.n).exp(read.e).toBytes().size()));
    ours.append(ModInteger::fromBytes(block, read.n).exp(read.e).toBytes());
    EXPECT_EQ(toHex(ours), toHex(expected));
}

// The sizes include 1032 bits, which is 129 bytes, and the exponents include the small values 3
// and 17 beside 65537.
INSTANTIATE_TEST_SUITE_P(Keys, RsaPublicKeyFromOpenSsl,
                         ::testing::Values(std::make_pair(2048u, 65537u), std::make_pair(1024u, 3u),
                                           std::make_pair(3072u, 65537u), std::make_pair(1032u, 17u)));

TEST(RsaPublicKey, ContentsAreUnsignedAndTheExponentReduced) {
    struct Case {
        std::string der;
        std::string n;
        std::string e;
    };
    // Each der is an RSAPublicKey SEQUENCE of two INTEGERs, and the expected n and e are the
    // minimal hex that toBytes returns. In the last case e reads back as 7 mod 5 = 2.
    const Case cases[] = {
        {"3006020105020103", "05", "03"},
        {"30060201ff020103", "ff", "03"},   // no sign test: ff is 255
        {"3007020200ff020103", "ff", "03"}, // a leading zero byte changes nothing
        {"3006020105020107", "05", "02"},   // e taken modulo n
    };
    for (const Case& c : cases) {
        const RsaPublicKey key = RsaPublicKey::fromRsaPublicKey(fromHex(c.der));
        EXPECT_EQ(toHex(key.n.toBytes()), c.n) << c.der;
        EXPECT_EQ(toHex(key.e.toBytes()), c.e) << c.der;
    }
    // The constructor takes raw big-endian bytes rather than DER. 00c3 is 195, and 65537 = 336 ×
    // 195 + 17, so e reads back as hex 11.
    const RsaPublicKey direct(fromHex("00c3"), fromHex("010001"));
    EXPECT_EQ(toHex(direct.n.toBytes()), "c3");
    EXPECT_EQ(toHex(direct.e.toBytes()), "11"); // 65537 mod 195
}

// The exception family that expectRefused requires a bad input to raise.
enum Kind { Parse, Range, Map };

struct BadInput {
    std::string der;
    Kind kind;
    std::string text;
};

// Passes only when read throws the kind named in c with exactly c.text. No throw is reported as a
// failure, and an exception of any other type escapes the catch clauses and fails the test through
// gtest.
void expectRefused(const std::function<void()>& read, const BadInput& c) {
    try {
        read();
        ADD_FAILURE() << c.der << ": no exception";
    } catch (const asn1::parse_error& e) {
        EXPECT_EQ(c.kind, Parse) << c.der;
        EXPECT_EQ(e.what(), c.text) << c.der;
    } catch (const std::out_of_range& e) {
        EXPECT_EQ(c.kind, Range) << c.der;
        EXPECT_EQ(e.what(), c.text) << c.der;
    } catch (const MapException& e) {
        EXPECT_EQ(c.kind, Map) << c.der;
        EXPECT_EQ(e.what(), c.text) << c.der;
    }
}

TEST(RsaPublicKey, BadRsaPublicKeys) {
    // Positions in the messages are byte offsets into the input; in 3006020105040103 the second
    // INTEGER's tag is the sixth byte, at offset 5. Extra bytes give "Expected end of data", while
    // running out of bytes gives std::out_of_range.
    const BadInput cases[] = {
        {"300602010502010300", Parse, "Expected end of data"},
        {"3009020105020103020101", Parse, "Expected end of data"},
        {"3106020105020103", Parse, "Expected tag 30 but got tag 31 at position 0"},
        {"3006020105040103", Parse, "Expected tag 02 but got tag 04 at position 5"},
        {"3003020105", Range, "Unexpected end of data"},
        {"30060201050201", Range, "Unexpected end of data"},
        {"", Range, "Unexpected end of data"},
        {"3006020100020103", Map, "map_fulldiv failed"}, // n = 0: e cannot be taken modulo n
    };
    for (const BadInput& c : cases) {
        expectRefused([&] { RsaPublicKey::fromRsaPublicKey(fromHex(c.der)); }, c);
    }
}

// rsaEncryption with NULL parameters around the key 30 06 02 01 05 02 01 03, and variations of it.
const std::string kAlgorithm = "300d06092a864886f70d0101010500";
// A BIT STRING of 9 bytes: the unused-bits byte followed by the 8-byte key. With kAlgorithm's 15
// bytes this makes 26 bytes of content, hence the outer header 301a.
const std::string kKeyBits = "0309003006020105020103";

TEST(RsaPublicKey, SubjectPublicKeyInfoStructure) {
    const RsaPublicKey key = RsaPublicKey::fromSubjectPublicKeyInfo(fromHex("301a" + kAlgorithm + kKeyBits));
    EXPECT_EQ(toHex(key.n.toBytes()), "05");
    // Another algorithm with NULL parameters is accepted: the identifier is not compared.
    const RsaPublicKey other =
        RsaPublicKey::fromSubjectPublicKeyInfo(fromHex("301a300d06092a864886f70d01010b0500" + kKeyBits));
    EXPECT_EQ(toHex(other.e.toBytes()), "03");
    // The unused-bits count is not looked at.
    const RsaPublicKey unused =
        RsaPublicKey::fromSubjectPublicKeyInfo(fromHex("301a" + kAlgorithm + "0309073006020105020103"));
    EXPECT_EQ(toHex(unused.n.toBytes()), "05");
}

TEST(RsaPublicKey, BadSubjectPublicKeyInfos) {
    // The outer length is set in each case so that only the intended damage is hit. For example,
    // 301c makes room for the extra 0500 after the key, which is then refused as trailing data,
    // and 3011 covers kAlgorithm plus the empty 0300.
    const BadInput cases[] = {
        {"301a" + kAlgorithm + kKeyBits + "00", Parse, "Expected end of data"},
        {"301c" + kAlgorithm + kKeyBits + "0500", Parse, "Expected end of data"},
        {"301a300d06092a864886f70d0101010400" + kKeyBits, Parse, "Expected tag 05 but got tag 04 at position 15"},
        {"301c300f06092a864886f70d01010105000500" + kKeyBits, Parse, "Expected end of data"},
        {"301a" + kAlgorithm + "0409003006020105020103", Parse, "Expected tag 03 but got tag 04 at position 17"},
        {"3019" + kAlgorithm + "03090030060201050201", Range, "Unexpected end of data"},
        {"301b" + kAlgorithm + "030a003006020105020103ff", Parse, "Expected end of data"},
        {"3011" + kAlgorithm + "0300", Parse, "Expected the unused-bits byte of the BIT STRING"},
    };
    for (const BadInput& c : cases) {
        expectRefused([&] { RsaPublicKey::fromSubjectPublicKeyInfo(fromHex(c.der)); }, c);
    }
}

TEST(RsaPublicKey, EmptyBitStringIsLoggedAsAnError) {
    tavlo::test::LogCapture log;
    // Besides throwing, the reader logs the same text as an error under its own logger name.
    EXPECT_THROW(RsaPublicKey::fromSubjectPublicKeyInfo(fromHex("3011" + kAlgorithm + "0300")), asn1::parse_error);
    EXPECT_EQ(log.errors(QStringLiteral("halcrin/rsapublickey")),
              QStringList{QStringLiteral("Expected the unused-bits byte of the BIT STRING")});
}

// An elliptic-curve key names its curve where an RSA key has NULL: refused with the reader's tag error.
TEST(RsaPublicKey, KeyWithParametersIsRefused) {
    // The expected error is at the tag that follows the algorithm identifier, where the reader
    // requires NULL.
    const Key ec(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    ASSERT_TRUE(ec);
    const ByteArray der = subjectPublicKeyInfo(ec.get());
    expectRefused([&] { RsaPublicKey::fromSubjectPublicKeyInfo(der); },
                  {toHex(der), Parse, "Expected tag 05 but got tag 06 at position 13"});
}

// Damaged keys as a bad line might deliver them: every one is refused with one of the documented exceptions
// or read, never more.
TEST(RsaPublicKey, DamagedKeysFailCleanly) {
    // mutate is given the seeded generator and 40. The fixed seed makes all 3000 rounds
    // repeatable. A read that succeeds is also accepted, while any other exception type fails the
    // test.
    const Key key = rsaKey(1024, 65537);
    const ByteArray spki = subjectPublicKeyInfo(key.get());
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        const ByteArray damaged = tavlo::test::mutate(spki, random, 40);
        try {
            RsaPublicKey::fromSubjectPublicKeyInfo(damaged);
        } catch (const asn1::parse_error&) {
        } catch (const std::out_of_range&) {
        } catch (const MapException&) {
        }
    }
}

} // namespace
