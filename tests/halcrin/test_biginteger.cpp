/*
 * Checks BigInteger against hand-worked values and, for random operands, against OpenSSL's BIGNUM.
 * It covers zero's single form, adoption of a raw map array, the unsigned and signed byte forms,
 * comparison, the four modular operations and that they leave their operands unchanged. It also
 * covers the MapException raised for a zero modulus and the fatal stop on a damaged guard word.
 * number and hexOf go through big-endian hex, so expected values read as written and zero reads as
 * the empty string.
 */
#include <functional>
#include <random>
#include <string>

#include <openssl/bn.h>

#include <gtest/gtest.h>

#include "deps/cpp_modules/ByteArray.h"
#include "deps/cpp_modules/exceptions.h"
#include "halcrin/biginteger.h"
#include "halcrin/map.h"

namespace {

BigInteger number(const std::string& hex) {
    return BigInteger::fromBytes(fromHex(hex));
}

std::string hexOf(const BigInteger& n) {
    return toHex(n.toBytes());
}

// Every route to zero gives the same number, and the library compares by digit count first: so all of them
// must be held without digits.
TEST(BigInteger, ZeroHasOneForm) {
    const BigInteger zeros[] = {BigInteger(0),
                                BigInteger(),
                                number(""),
                                number("0000"),
                                number("05").mod(number("05")),
                                BigInteger(7).modAdd(BigInteger(3), BigInteger(10))};
    for (const BigInteger& a : zeros) {
        for (const BigInteger& b : zeros) {
            EXPECT_TRUE(a == b);
            EXPECT_TRUE(a >= b);
        }
        EXPECT_EQ(hexOf(a), "");
    }
}

TEST(BigInteger, AdoptsAnArrayTrimmedAndClearsThePointer) {
    uint32_t* p = halcrin::map_alloc(4);
    ASSERT_NE(p, nullptr);
    p[0] = 3;
    p[1] = 5;
    p[2] = 0;
    p[3] = 0;
    // The array claims 3 digits but the top two are zero; adoption must trim it to the value 5 and
    // null the caller's pointer, taking over its release.
    const BigInteger adopted(p);
    EXPECT_EQ(p, nullptr);
    EXPECT_TRUE(adopted == BigInteger(5));
}

TEST(BigInteger, Bytes) {
    struct Case {
        std::string in;
        std::string bytes;
        std::string signedBytes;
    };
    // The signed form adds a 00 byte when the top bit is set (80 becomes 0080) and gives zero as
    // one 00 byte, while the unsigned form of zero is empty.
    const Case cases[] = {
        {"", "", "00"},
        {"0000", "", "00"},
        {"000001", "01", "01"},
        {"7f", "7f", "7f"},
        {"80", "80", "0080"},
        {"0080", "80", "0080"},
        {"8000", "8000", "008000"},
        {"0100", "0100", "0100"},
        {"ffffffffff", "ffffffffff", "00ffffffffff"},
    };
    for (const Case& c : cases) {
        const BigInteger n = number(c.in);
        EXPECT_EQ(toHex(n.toBytes()), c.bytes) << c.in;
        EXPECT_EQ(toHex(n.toBytesSigned()), c.signedBytes) << c.in;
    }
    EXPECT_EQ(hexOf(BigInteger(0x12345678)), "12345678");
    EXPECT_EQ(hexOf(BigInteger(0xFF)), "ff");
}

TEST(BigInteger, Comparisons) {
    // Order follows the value, not the input's byte count: 00ff equals ff, and 0100 (256) exceeds
    // ff (255).
    EXPECT_TRUE(number("0100") >= number("ff"));
    EXPECT_FALSE(number("0100") == number("ff"));
    EXPECT_FALSE(number("ff") >= number("0100"));
    EXPECT_TRUE(number("00ff") == number("ff"));
    EXPECT_TRUE(number("ff") >= number("ff"));
}

// A 2048-bit modulus in its usual DER form carries a leading zero byte.
TEST(BigInteger, LeadingZeroByteVanishes) {
    // 257 bytes, the first zero and the rest 0xA7, so the value has 256 significant bytes.
    ByteArray withZero(257, 0xA7);
    withZero[0] = 0;
    const ByteArray without(withZero.begin() + 1, withZero.end());
    const BigInteger a = BigInteger::fromBytes(withZero);
    const BigInteger b = BigInteger::fromBytes(without);
    EXPECT_TRUE(a == b);
    EXPECT_EQ(a.toBytes(), without);
}

TEST(BigInteger, ModularOperations) {
    // Worked: 0x11 is 17, and 17 mod 5 = 2; 2^10 = 1024, which mod 1000 (0x3e8) is 24, or 0x18; 7
    // + 5 = 12 and 7 * 5 = 35 give 2 and 5 mod 10; any power mod 1 is zero, the empty string.
    EXPECT_EQ(hexOf(number("11").mod(number("05"))), "02");
    EXPECT_EQ(hexOf(number("05").mod(number("05"))), "");
    EXPECT_EQ(hexOf(number("03").mod(number("05"))), "03");
    EXPECT_EQ(hexOf(number("02").modExp(number("0a"), number("03e8"))), "18");
    EXPECT_EQ(hexOf(number("07").modAdd(number("05"), number("0a"))), "02");
    EXPECT_EQ(hexOf(number("07").modMul(number("05"), number("0a"))), "05");
    EXPECT_EQ(hexOf(number("09").modExp(BigInteger(0), number("01"))), "");
}

TEST(BigInteger, OperandsAreNotChanged) {
    const BigInteger a = number("0123456789abcdef");
    const BigInteger copy = a;
    const BigInteger m = number("fedcba987654321f");
    // The results are dropped; only a and m are checked afterwards, including after modMul with a
    // as both operands.
    a.modExp(number("03"), m);
    a.modMul(a, m);
    a.mod(number("07"));
    EXPECT_EQ(hexOf(a), "0123456789abcdef");
    EXPECT_TRUE(copy == a);
    EXPECT_EQ(hexOf(m), "fedcba987654321f");
}

TEST(BigInteger, ZeroModulusRaisesMapException) {
    const BigInteger zero;
    const BigInteger seven(7);
    struct Case {
        const char* text;
        std::function<void()> call;
    };
    // Each text is the exception's message, naming the map routine that refused the zero modulus.
    const Case cases[] = {
        {"map_fulldiv failed", [&] { seven.mod(zero); }},
        {"map_exp failed", [&] { seven.modExp(seven, zero); }},
        {"map_madd failed", [&] { seven.modAdd(seven, zero); }},
        {"map_mmul failed", [&] { seven.modMul(seven, zero); }},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            // Reached only when no exception was thrown.
            ADD_FAILURE() << c.text;
        } catch (const MapException& e) {
            EXPECT_STREQ(e.what(), c.text);
            EXPECT_EQ(e.code, halcrin::HALCRIN_DIV_ZERO);
        }
    }
}

// Memory next to a number was overwritten: the release must stop the process, not throw from a destructor.
TEST(BigIntegerDeathTest, DamagedGuardIsFatal) {
    // n adopts p and clears it, so raw keeps the address; flipping one bit of the guard after
    // adoption makes n's release at the end of the block stop the child process with that message.
    EXPECT_DEATH(
        {
            uint32_t* p = halcrin::map_alloc(2);
            p[0] = 1;
            p[1] = 5;
            uint32_t* const raw = p;
            const BigInteger n(p);
            raw[2] ^= 1; // the guard word behind the two words
        },
        "map_free: damaged guard word of a number block");
}

// Random operands of every size against OpenSSL: the result arrays sized from byte lengths must hold every
// result (an overrun would damage a guard word and stop the test).
TEST(BigInteger, AgreesWithOpenSsl) {
    // The fixed seed gives the same 150 rounds on every run.
    std::mt19937_64 rng(4);
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* r = BN_new();
    auto randomBytes = [&](uint32_t maxBytes) {
        // Lengths run from 0 to maxBytes inclusive, so zero operands and operands of every byte
        // count arise.
        ByteArray out(static_cast<uint32_t>(rng() % (maxBytes + 1)));
        for (uint32_t i = 0; i < out.size(); ++i) {
            out[i] = static_cast<byte>(rng());
        }
        return out;
    };
    auto bn = [](const ByteArray& bytes) { return BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr); };
    auto hexOfBn = [](const BIGNUM* n) {
        ByteArray out(static_cast<uint32_t>(BN_num_bytes(n)));
        BN_bn2bin(n, out.data());
        return toHex(out);
    };
    for (int round = 0; round < 150; ++round) {
        const ByteArray ab = randomBytes(140);
        const ByteArray bb = randomBytes(140);
        ByteArray mb = randomBytes(140);
        // The appended byte is the least significant one; setting its low bit makes the modulus
        // odd and never zero, so no call reaches the zero-modulus exception.
        mb.append(static_cast<byte>(rng() | 1));
        BIGNUM* a = bn(ab);
        BIGNUM* b = bn(bb);
        BIGNUM* m = bn(mb);
        const BigInteger x = BigInteger::fromBytes(ab);
        const BigInteger y = BigInteger::fromBytes(bb);
        const BigInteger n = BigInteger::fromBytes(mb);
        const std::string what = toHex(ab) + " " + toHex(bb) + " " + toHex(mb);

        // BN_nnmod gives the non-negative remainder, which is what mod is compared with.
        BN_nnmod(r, a, m, ctx);
        EXPECT_EQ(hexOf(x.mod(n)), hexOfBn(r)) << what;
        BN_mod_exp(r, a, b, m, ctx);
        EXPECT_EQ(hexOf(x.modExp(y, n)), hexOfBn(r)) << what;
        BN_mod_mul(r, a, b, m, ctx);
        EXPECT_EQ(hexOf(x.modMul(y, n)), hexOfBn(r)) << what;
        BN_mod_add(r, a, b, m, ctx);
        // modAdd is checked with operands reduced first and, on the next line, with raw operands
        // that can exceed the modulus; both must match BN_mod_add.
        EXPECT_EQ(hexOf(x.mod(n).modAdd(y.mod(n), n)), hexOfBn(r)) << what;
        EXPECT_EQ(hexOf(x.modAdd(y, n)), hexOfBn(r)) << what;
        EXPECT_EQ(x >= y, BN_cmp(a, b) >= 0) << what;
        EXPECT_EQ(x == y, BN_cmp(a, b) == 0) << what;
        // Operands are freed every round, while r and ctx are reused across rounds and freed after
        // the loop.
        BN_free(a);
        BN_free(b);
        BN_free(m);
    }
    BN_free(r);
    BN_CTX_free(ctx);
}

} // namespace
