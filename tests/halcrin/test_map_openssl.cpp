// The number functions against OpenSSL's BN on the same operands: random numbers of 0 to 2100 bits, written
// with and without leading zero bytes, and the moduli and exponents that select each path of the
// exponentiation.

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <openssl/bn.h>

#include <gtest/gtest.h>

#include "halcrin/map.h"
#include "tests/halcrin/numbers.h"

using namespace halcrin;
using numtest::Bytes;
using numtest::Num;

namespace {

// Deleter for Bn: BN_clear_free wipes the digits before freeing them, for named BIGNUMs and bn()
// temporaries alike.
struct BnFree {
    void operator()(BIGNUM* p) const { BN_clear_free(p); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// Deleter that releases the fixture's BN_CTX along with the fixture.
struct CtxFree {
    void operator()(BN_CTX* p) const { BN_CTX_free(p); }
};

// BN_bin2bn reads big-endian bytes by value, so leading zero bytes are ignored and empty input
// gives zero. A temporary such as bn(a).get() lives to the end of the full expression, which
// covers the OpenSSL call that uses it.
Bn bn(const Bytes& bytes) {
    return Bn(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
}

// OpenSSL's shortest big-endian form, which is empty for zero because BN_num_bytes is then 0.
// Every comparison expects the map side's bytes() in this form, so 00 00 01 02 must come back as
// 01 02.
Bytes minimal(const BIGNUM* n) {
    Bytes out(static_cast<size_t>(BN_num_bytes(n)));
    BN_bn2bin(n, out.data());
    return out;
}

std::string hex(const Bytes& bytes) {
    return numtest::hexOfBytes(bytes);
}

// Each TEST_F gets a fresh fixture, so every test restarts the generator from the seed and draws
// the same operands on every run.
class MapVersusOpenSsl : public ::testing::Test {
protected:
    // A fixed seed keeps failures reproducible; the operands are printed with every failure.
    std::mt19937_64 rng{20261212};
    std::unique_ptr<BN_CTX, CtxFree> ctx{BN_CTX_new()};

    // Reduces one 64-bit draw into [0, n). n must be nonzero, and every call passes a positive
    // constant or maxBits + 1.
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(rng() % n); }

    // A number of exactly the given bit length, big-endian, with leadingZeros zero bytes in front.
    Bytes ofBits(uint32_t bits, uint32_t leadingZeros = 0) {
        // Room for the padding plus the value's whole bytes: 13 bits need (13 + 7) / 8 = 2 bytes,
        // and 0 bits leave only the zero padding, which is a value of zero.
        Bytes out(leadingZeros + (bits + 7) / 8);
        for (size_t i = leadingZeros; i < out.size(); ++i) {
            out[i] = static_cast<uint8_t>(rng());
        }
        if (bits > 0) {
            // The top value byte keeps topBits bits with the highest of them forced on, which
            // fixes the length exactly. For 13 bits, topBits is 12 % 8 + 1 = 5, the mask is 0x1F
            // and the set bit is 0x10; for 16 bits, only 0x80 is forced.
            const uint32_t topBits = (bits - 1) % 8 + 1;
            out[leadingZeros] &= static_cast<uint8_t>((1u << topBits) - 1);
            out[leadingZeros] |= static_cast<uint8_t>(1u << (topBits - 1));
        }
        return out;
    }

    // Random bit length up to maxBits, sometimes with leading zero bytes.
    Bytes randomNumber(uint32_t maxBits) { return ofBits(below(maxBits + 1), below(4) == 0 ? below(6) : 0); }

    // Bit 0 of the last byte is the least significant in big-endian order. Empty input is returned
    // as is, and clearing turns the one-bit number 1 into 0.
    Bytes withLowBit(Bytes bytes, bool odd) {
        if (!bytes.empty()) {
            bytes.back() = static_cast<uint8_t>(odd ? bytes.back() | 1 : bytes.back() & 0xFE);
        }
        return bytes;
    }

    // Quotient and remainder by both libraries, into outputs of the documented sizes.
    void checkDivision(const Bytes& a, const Bytes& d) {
        const Num na = Num::ofBytes(a);
        const Num nd = Num::ofBytes(d);
        // The quotient gets five digits beyond the dividend's count and the remainder one beyond
        // the divisor's. d must be nonzero, or BN_div fails and the ASSERT below ends the helper.
        Num nq(na.count() + 5);
        Num nr(nd.count() + 1);
        ASSERT_EQ(map_fulldiv(na, nd, nq, nr), 0);
        Bn q(BN_new());
        Bn r(BN_new());
        ASSERT_EQ(BN_div(q.get(), r.get(), bn(a).get(), bn(d).get(), ctx.get()), 1);
        EXPECT_EQ(hex(nq.bytes()), hex(minimal(q.get()))) << hex(a) << " / " << hex(d);
        EXPECT_EQ(hex(nr.bytes()), hex(minimal(r.get()))) << hex(a) << " % " << hex(d);
        EXPECT_TRUE(nq.trimmed() && nr.trimmed());
    }

    // x^e mod m by both libraries; the sizes of the output array are the documented ones.
    void checkExp(const Bytes& x, const Bytes& e, const Bytes& m) {
        const Num nx = Num::ofBytes(x);
        const Num ne = Num::ofBytes(e);
        const Num nm = Num::ofBytes(m);
        Num out(nm.count() + 2);
        const int code = map_exp(nx, ne, nm, out);
        Bn r(BN_new());
        const bool ok = BN_mod_exp(r.get(), bn(x).get(), bn(e).get(), bn(m).get(), ctx.get()) == 1;
        const std::string what = "x=" + hex(x) + " e=" + hex(e) + " m=" + hex(m);
        // Both libraries must agree on whether the call fails. Values are compared only after a
        // success, and the operand string goes with every failure so the case can be rerun.
        ASSERT_EQ(code == 0, ok) << what << " code " << code;
        if (ok) {
            EXPECT_EQ(hex(out.bytes()), hex(minimal(r.get()))) << what;
            EXPECT_TRUE(out.trimmed()) << what;
        }
    }
};

// A quarter of the values carry zero to five leading zero bytes, and zero itself may occur. For
// zero, BN_num_bits is 0, so map_topbit must give -1 and map_bytelen 0.
TEST_F(MapVersusOpenSsl, BytesRoundTrip) {
    for (int round = 0; round < 300; ++round) {
        const Bytes bytes = randomNumber(2100);
        const Num n = Num::ofBytes(bytes);
        const Bn reference = bn(bytes);
        EXPECT_EQ(hex(n.bytes()), hex(minimal(reference.get())));
        EXPECT_EQ(map_bytelen(n), BN_num_bytes(reference.get()));
        EXPECT_EQ(map_topbit(n), BN_num_bits(reference.get()) - 1);
        EXPECT_TRUE(n.trimmed());

        // Room for up to eight bytes beyond the minimal length, plus one 0xEE byte that neither
        // call is told about, so comparing whole buffers also checks that nothing lands past
        // padded. With MAP_ALIGN_END the value is right-aligned behind zeros as in BN_bn2binpad,
        // so 0x0102 at padded 4 gives 00 00 01 02 EE.
        const uint32_t padded = static_cast<uint32_t>(BN_num_bytes(reference.get())) + below(9);
        Bytes ours(padded + 1, 0xEE);
        Bytes theirs(padded + 1, 0xEE);
        uint32_t len = padded;
        ASSERT_EQ(map_to_bytes(MAP_BIG_ENDIAN, ours.data(), n, &len, MAP_ALIGN_END), 0);
        ASSERT_EQ(BN_bn2binpad(reference.get(), theirs.data(), static_cast<int>(padded)), static_cast<int>(padded));
        EXPECT_EQ(hex(ours), hex(theirs)) << hex(bytes);
        EXPECT_EQ(len, static_cast<uint32_t>(BN_num_bytes(reference.get())));
    }
}

TEST_F(MapVersusOpenSsl, Division) {
    for (int round = 0; round < 400; ++round) {
        const Bytes a = randomNumber(2100);
        // One round in four divides by 1 to 64 bits. Otherwise both sizes are drawn independently,
        // so the dividend is often the smaller and the quotient zero.
        Bytes d = round % 4 == 0 ? ofBits(1 + below(64)) : randomNumber(2100);
        // BN_div rejects a zero divisor, so a drawn zero becomes 1.
        if (BN_is_zero(bn(d).get())) {
            d = {1};
        }
        checkDivision(a, d);
    }
}

// Divisors whose top digits force the quotient estimate to be corrected, and the rare add-back step.
TEST_F(MapVersusOpenSsl, DivisionCorrections) {
    const char* divisors[] = {"800000000000000000000001",         "80000000ffffffff", "ffffffff00000000ffffffff",
                              "7fffffff800000010000000000000000", "100000000",        "ffffffffffffffff"};
    for (const char* hexDivisor : divisors) {
        const Bytes d = numtest::bytesOfHex(hexDivisor);
        for (int round = 0; round < 50; ++round) {
            // The dividend has at least the divisor's byte length in bits, plus up to 199 more.
            // The overwrites below may zero the top byte, so dividends shorter than the divisor
            // occur too.
            Bytes a = ofBits(static_cast<uint32_t>(d.size() * 8) + below(200));
            // Runs of all-ones and all-zeros digits provoke the over-estimates.
            for (size_t i = 0; i < a.size(); ++i) {
                if (below(3) == 0) {
                    a[i] = below(2) == 0 ? 0xFF : 0x00;
                }
            }
            checkDivision(a, d);
        }
    }
}

// Operands and modulus are drawn independently, so product and square see operands both below and
// far above m. A zero modulus becomes 7, since OpenSSL rejects zero.
TEST_F(MapVersusOpenSsl, ModularProductSquareAndSum) {
    Bn r(BN_new());
    for (int round = 0; round < 300; ++round) {
        Bytes m = randomNumber(2100);
        if (BN_is_zero(bn(m).get())) {
            m = {7};
        }
        const Bn bm = bn(m);
        // Any operands for the product and the square; operands below m for the sum.
        const Bytes a = randomNumber(2100);
        const Bytes b = randomNumber(2100);
        const Num na = Num::ofBytes(a);
        const Num nb = Num::ofBytes(b);
        const Num nm = Num::ofBytes(m);
        const std::string what = "a=" + hex(a) + " b=" + hex(b) + " m=" + hex(m);

        Num product(nm.count() + 1);
        ASSERT_EQ(map_mmul(na, nb, product, nm), 0);
        ASSERT_EQ(BN_mod_mul(r.get(), bn(a).get(), bn(b).get(), bm.get(), ctx.get()), 1);
        EXPECT_EQ(hex(product.bytes()), hex(minimal(r.get()))) << what;

        Num square(nm.count() + 1);
        ASSERT_EQ(map_msqr(na, square, nm), 0);
        ASSERT_EQ(BN_mod_sqr(r.get(), bn(a).get(), bm.get(), ctx.get()), 1);
        EXPECT_EQ(hex(square.bytes()), hex(minimal(r.get()))) << what;

        // Reduced operands, then the same unreduced: both give the residue.
        Bn ra(BN_new());
        Bn rb(BN_new());
        // BN_nnmod gives residues in [0, m). r then holds (a + b) mod m, the value both sums below
        // must reach, the unreduced one from operands as long as 2100 bits.
        BN_nnmod(ra.get(), bn(a).get(), bm.get(), ctx.get());
        BN_nnmod(rb.get(), bn(b).get(), bm.get(), ctx.get());
        ASSERT_EQ(BN_mod_add(r.get(), ra.get(), rb.get(), bm.get(), ctx.get()), 1);
        const Num nra = Num::ofBytes(minimal(ra.get()));
        const Num nrb = Num::ofBytes(minimal(rb.get()));
        Num sum(std::max(nra.count(), nrb.count()) + 2);
        ASSERT_EQ(map_madd(nra, nrb, sum, nm), 0);
        EXPECT_EQ(hex(sum.bytes()), hex(minimal(r.get()))) << what;

        Num unreduced(std::max(na.count(), nb.count()) + 2);
        ASSERT_EQ(map_madd(na, nb, unreduced, nm), 0);
        EXPECT_EQ(hex(unreduced.bytes()), hex(minimal(r.get()))) << what;
    }
}

// m - 1 plus 1 wraps to zero, for moduli of every shape.
TEST_F(MapVersusOpenSsl, SumWrapsAtTheModulus) {
    // Odd bit lengths get odd moduli and even ones even. For 1 bit, m is 1, a is 0 and the sum is
    // 0 mod 1; for 2 bits, m is 2, a is 1, and 1 + 1 must wrap to 0 with no digits left.
    for (uint32_t bits : {1u, 2u, 31u, 32u, 33u, 64u, 1024u, 2048u}) {
        const Bytes m = withLowBit(ofBits(bits), bits % 2 == 1);
        Bn mMinusOne = bn(m);
        // Works in place; m is at least 1, so m - 1 is never negative.
        BN_sub_word(mMinusOne.get(), 1);
        const Num a = Num::ofBytes(minimal(mMinusOne.get()));
        const Num one = Num::ofHex("01");
        const Num nm = Num::ofBytes(m);
        Num out(a.count() + 2);
        ASSERT_EQ(map_madd(a, one, out, nm), 0);
        EXPECT_EQ(out.count(), 0u) << hex(m);
    }
}

// Each path of the dispatch and each window width with its boundaries, on odd and even moduli whose top digit
// has bit 30 or 31 set, and on moduli of an odd and an even digit count.
TEST_F(MapVersusOpenSsl, ExponentiationPaths) {
    std::vector<Bytes> moduli;
    // An odd and an even modulus of each exact length, on both sides of 32, 64 and 96 bits and at
    // larger sizes.
    for (uint32_t bits : {31u, 32u, 63u, 64u, 95u, 96u, 510u, 1023u, 1024u, 1056u}) {
        moduli.push_back(withLowBit(ofBits(bits), true));
        moduli.push_back(withLowBit(ofBits(bits), false));
    }
    // {0, 3} and {0, 0, 1, 0, 1} equal {3} and {1, 0, 1} in value, so leading zero bytes in an
    // exponent must not change the result.
    std::vector<Bytes> exponents = {{1}, {2}, {3}, {0, 3}, {1, 0, 1}, {0, 0, 1, 0, 1}, {4}, {0xFF, 0xFF}};
    // ofBits(topBit + 1) has its highest set bit at topBit, so each pair falls on both sides of
    // 20, 100, 256 and 700.
    for (uint32_t topBit : {19u, 20u, 99u, 100u, 255u, 256u, 699u, 700u}) {
        exponents.push_back(ofBits(topBit + 1));
    }
    for (const Bytes& m : moduli) {
        for (const Bytes& e : exponents) {
            // A base drawn up to the modulus's byte length in bits may exceed m and may carry
            // leading zero bytes. Each modulus meets all 16 exponents.
            checkExp(randomNumber(static_cast<uint32_t>(m.size() * 8)), e, m);
        }
    }
}

TEST_F(MapVersusOpenSsl, ExponentiationBases) {
    // Odd 1024-bit, even 1000-bit and one-byte moduli, with bases 1, m - 1, m, m + 1, 2m, one 300
    // bits past m's byte length, and 5 behind three zero bytes.
    for (const Bytes& m : {withLowBit(ofBits(1024), true), withLowBit(ofBits(1000), false), Bytes{0x0b}}) {
        Bn mMinusOne = bn(m);
        BN_sub_word(mMinusOne.get(), 1);
        Bn mPlusOne = bn(m);
        BN_add_word(mPlusOne.get(), 1);
        Bn twoM(BN_new());
        // Bases m and 2m must give 0, m + 1 gives 1, and m - 1 gives m - 1 for odd exponents. With
        // m = 11 and e = 3, 10^3 = 1000 = 90 * 11 + 10, so the power is 0x0a.
        BN_lshift1(twoM.get(), bn(m).get());
        const std::vector<Bytes> bases = {{1},
                                          minimal(mMinusOne.get()),
                                          m,
                                          minimal(mPlusOne.get()),
                                          minimal(twoM.get()),
                                          ofBits(static_cast<uint32_t>(m.size() * 8 + 300)),
                                          Bytes{0, 0, 0, 5}};
        for (const Bytes& x : bases) {
            for (const Bytes& e : {Bytes{3}, Bytes{1, 0, 1}, ofBits(256), ofBits(30)}) {
                checkExp(x, e, m);
            }
        }
    }
}

TEST_F(MapVersusOpenSsl, ExponentiationSmallModuli) {
    // Moduli of one to eight bytes, among them 1, for which every power must come back as zero
    // with no digits, against bases of up to 100 bits.
    for (const Bytes& m : {Bytes{1}, Bytes{2}, Bytes{3}, Bytes{0xff, 0xff, 0xff, 0xff}, Bytes{1, 0, 0, 0, 1},
                           Bytes{1, 0, 0, 0, 0}, Bytes{0x80, 0, 0, 0, 0, 0, 0, 1}}) {
        for (const Bytes& e : {Bytes{1}, Bytes{3}, Bytes{1, 0, 1}, ofBits(40), ofBits(200)}) {
            checkExp(randomNumber(100), e, m);
        }
    }
}

TEST_F(MapVersusOpenSsl, ExponentiationRandom) {
    for (int round = 0; round < 60; ++round) {
        // A zero modulus becomes 5 so that every round compares values. The exponent reaches 2100
        // bits in one round of three and 300 bits otherwise.
        Bytes m = randomNumber(2100);
        if (BN_is_zero(bn(m).get())) {
            m = {5};
        }
        checkExp(randomNumber(2100), randomNumber(round % 3 == 0 ? 2100 : 300), m);
    }
}

// Every entry point reads an operand written with leading zero digits (as a caller may build one) by its value.
// Each row pads one or more operands; among them bases with fewer significant digits than the modulus,
// padded past the modulus's size, on both exponentiation paths. Outputs are sized by the values, the least a
// caller can pass.
TEST_F(MapVersusOpenSsl, UntrimmedOperands) {
    // Each row is one operand set. The Zeros fields count the zero digits Num::untrimmed puts in
    // front of each operand, and mOdd sets the modulus's parity through withLowBit.
    struct Row {
        uint32_t xBits; // the base, and the first operand of the other functions
        uint32_t xZeros;
        const char* e; // the exponent, and the second operand of the other functions
        uint32_t eZeros;
        uint32_t mBits;
        bool mOdd;
        uint32_t mZeros;
    };
    // The row with an empty exponent passes zero as two zero digits, so every power must be 1. The
    // row with xBits 0 passes a zero base as three zero digits.
    const Row rows[] = {
        {20, 12, "05", 0, 64, false, 0},
        {20, 12, "05", 0, 64, true, 0},
        {20, 40, "0a1b2c3d", 0, 96, false, 0},
        {20, 40, "0a1b2c3d", 0, 96, true, 0},
        {40, 8, "010001", 0, 64, false, 0},
        {40, 8, "010001", 0, 64, true, 0},
        {300, 30, "8000000000000000000000000000000000000000000000000000000000000001", 0, 1024, false, 0},
        {300, 30, "8000000000000000000000000000000000000000000000000000000000000001", 0, 1024, true, 0},
        {20, 2, "03", 0, 64, false, 0},
        {0, 3, "05", 0, 64, false, 0},
        {100, 0, "05", 3, 64, false, 0},
        {100, 0, "03", 2, 64, true, 0},
        {100, 0, "010001", 2, 64, true, 0},
        {100, 0, "", 2, 64, true, 0},
        {100, 0, "0123", 0, 64, false, 3},
        {100, 0, "0123", 0, 64, true, 3},
        {100, 0, "0123", 0, 32, false, 2},
        {20, 6, "0123", 1, 64, false, 4},
    };
    Bn r(BN_new());
    for (const Row& row : rows) {
        const Bytes x = ofBits(row.xBits);
        const Bytes e = numtest::bytesOfHex(row.e);
        const Bytes m = withLowBit(ofBits(row.mBits), row.mOdd);
        // Only the map calls see these padded arrays; the bn values and the digit counts come from
        // the unpadded bytes.
        const Num nx = Num::untrimmed(x, row.xZeros);
        const Num ne = Num::untrimmed(e, row.eZeros);
        const Num nm = Num::untrimmed(m, row.mZeros);
        const uint32_t xDigits = Num::ofBytes(x).count();
        const uint32_t eDigits = Num::ofBytes(e).count();
        const uint32_t mDigits = Num::ofBytes(m).count();
        const Bn bx = bn(x);
        const Bn be = bn(e);
        const Bn bm = bn(m);
        const std::string what = "x=" + hex(x) + "+" + std::to_string(row.xZeros) + " e=" + hex(e) + "+" +
                                 std::to_string(row.eZeros) + " m=" + hex(m) + "+" + std::to_string(row.mZeros);

        Num power(mDigits + 2);
        ASSERT_EQ(map_exp(nx, ne, nm, power), 0) << what;
        ASSERT_EQ(BN_mod_exp(r.get(), bx.get(), be.get(), bm.get(), ctx.get()), 1);
        EXPECT_EQ(hex(power.bytes()), hex(minimal(r.get()))) << "exp " << what;

        Num product(mDigits + 1);
        ASSERT_EQ(map_mmul(nx, ne, product, nm), 0) << what;
        ASSERT_EQ(BN_mod_mul(r.get(), bx.get(), be.get(), bm.get(), ctx.get()), 1);
        EXPECT_EQ(hex(product.bytes()), hex(minimal(r.get()))) << "mmul " << what;

        Num square(mDigits + 1);
        ASSERT_EQ(map_msqr(nx, square, nm), 0) << what;
        ASSERT_EQ(BN_mod_sqr(r.get(), bx.get(), bm.get(), ctx.get()), 1);
        EXPECT_EQ(hex(square.bytes()), hex(minimal(r.get()))) << "msqr " << what;

        Num sum(std::max(xDigits, eDigits) + 2);
        ASSERT_EQ(map_madd(nx, ne, sum, nm), 0) << what;
        ASSERT_EQ(BN_mod_add(r.get(), bx.get(), be.get(), bm.get(), ctx.get()), 1);
        EXPECT_EQ(hex(sum.bytes()), hex(minimal(r.get()))) << "madd " << what;

        Num q(xDigits + 5);
        Num rem(mDigits + 1);
        ASSERT_EQ(map_fulldiv(nx, nm, q, rem), 0) << what;
        Bn bq(BN_new());
        ASSERT_EQ(BN_div(bq.get(), r.get(), bx.get(), bm.get(), ctx.get()), 1);
        EXPECT_EQ(hex(q.bytes()), hex(minimal(bq.get()))) << "quotient " << what;
        EXPECT_EQ(hex(rem.bytes()), hex(minimal(r.get()))) << "remainder " << what;

        for (const Num* out : {&power, &product, &square, &sum, &q, &rem}) {
            EXPECT_TRUE(out->trimmed()) << what;
        }
    }
}

// Every function with its output in the array of one of its inputs, and with one array for two inputs, gives the
// number that OpenSSL gives with arrays of their own, and leaves an input that no output shares as it was. Each
// row names the arguments that share one array, which has the room of the largest of them.
TEST_F(MapVersusOpenSsl, ArgumentsSharingOneArray) {
    // function names the call under test; shared lists the argument names, outputs included, that
    // are given one array.
    struct Row {
        std::string function;
        std::set<std::string> shared;
    };
    const Row rows[] = {
        {"exp", {"out", "x"}},   {"exp", {"out", "e"}},       {"exp", {"out", "m"}},      {"exp", {"x", "e"}},
        {"exp", {"x", "m"}},     {"exp", {"e", "m"}},         {"exp", {"out", "x", "e"}}, {"madd", {"out", "a"}},
        {"madd", {"out", "b"}},  {"madd", {"out", "m"}},      {"madd", {"a", "b"}},       {"madd", {"out", "a", "b"}},
        {"madd", {"a", "m"}},    {"mmul", {"out", "a"}},      {"mmul", {"out", "b"}},     {"mmul", {"out", "m"}},
        {"mmul", {"a", "b"}},    {"mmul", {"out", "a", "b"}}, {"mmul", {"a", "m"}},       {"msqr", {"out", "a"}},
        {"msqr", {"out", "m"}},  {"msqr", {"a", "m"}},        {"fulldiv", {"q", "a"}},    {"fulldiv", {"q", "d"}},
        {"fulldiv", {"r", "a"}}, {"fulldiv", {"r", "d"}},     {"fulldiv", {"a", "d"}},    {"fulldiv", {"q", "a", "d"}},
    };
    // A one-digit modulus, odd and even digit counts, odd and even moduli, and the SRP and RSA sizes.
    const std::pair<uint32_t, bool> moduli[] = {{4, true},   {32, true},   {33, false},   {64, true},
                                                {95, false}, {1024, true}, {1024, false}, {2048, true}};
    const Bytes exponents[] = {{3}, {1, 0, 1}, ofBits(30), ofBits(256)};
    Bn r(BN_new());
    Bn q(BN_new());
    // round runs on across rows and moduli, which varies the operand lengths and the exponent
    // picked by round % 4.
    uint32_t round = 0;
    for (const Row& row : rows) {
        const std::string& f = row.function;
        const auto isShared = [&row](const std::string& name) { return row.shared.count(name) != 0; };
        for (const auto& [mBits, mOdd] : moduli) {
            // Three trials per modulus, each with a fresh modulus. In the third (k == 2), the sum
            // takes unreduced operands.
            for (int k = 0; k < 3; ++k, ++round) {
                const Bytes m = withLowBit(ofBits(mBits), mOdd);
                // Operands of the modulus's size or larger; those of the sum below m in two rounds of three.
                const auto operand = [&] {
                    // Even rounds draw up to the modulus's bit length, odd rounds up to 300 bits
                    // more.
                    const Bytes any = randomNumber(mBits + (round % 2 == 0 ? 0 : 300));
                    if (f != "madd" || k == 2) {
                        return any;
                    }
                    BN_nnmod(r.get(), bn(any).get(), bn(m).get(), ctx.get());
                    return minimal(r.get());
                };
                std::map<std::string, Bytes> in;
                if (f == "exp") {
                    in = {{"x", operand()}, {"e", exponents[round % 4]}, {"m", m}};
                } else if (f == "msqr") {
                    in = {{"a", operand()}, {"m", m}};
                } else if (f == "fulldiv") {
                    in = {{"a", randomNumber(2 * mBits + 40)}, {"d", m}};
                } else {
                    in = {{"a", operand()}, {"b", operand()}, {"m", m}};
                }
                // Shared inputs hold one number: the modulus's or divisor's when it is among them.
                for (const char* source : {"m", "d", "a", "x"}) {
                    // The first shared name among m, d, a, x gives its value to every shared
                    // input. Putting m and d first keeps the modulus or divisor as the nonzero
                    // number drawn above. With {x, e} the exponent becomes the base; with {out, e}
                    // no input changes.
                    if (isShared(source)) {
                        const Bytes value = in.at(source);
                        for (auto& [name, bytes] : in) {
                            bytes = isShared(name) ? value : bytes;
                        }
                        break;
                    }
                }
                const auto digits = [&](const char* name) { return Num::ofBytes(in.at(name)).count(); };

                // The outputs at their documented sizes.
                std::map<std::string, uint32_t> outputs;
                if (f == "exp") {
                    outputs["out"] = digits("m") + 2;
                } else if (f == "madd") {
                    outputs["out"] = std::max(digits("a"), digits("b")) + 2;
                } else if (f == "fulldiv") {
                    outputs["q"] = digits("a") + 5;
                    outputs["r"] = digits("d") + 1;
                } else {
                    outputs["out"] = digits("m") + 1;
                }
                std::map<std::string, Num> own;
                // sharedWords ends as the most room any shared input or output needs, and the
                // shared array starts with the common input value at that size.
                uint32_t sharedWords = 0;
                Bytes sharedValue;
                for (const auto& [name, value] : in) {
                    if (isShared(name)) {
                        sharedWords = std::max(sharedWords, Num::ofBytes(value).words());
                        sharedValue = value;
                    } else {
                        own.emplace(name, Num::ofBytes(value));
                    }
                }
                // Set when a result is written into the shared array, which decides below whether
                // the shared inputs must still read as before.
                bool outputShared = false;
                for (const auto& [name, words] : outputs) {
                    if (isShared(name)) {
                        sharedWords = std::max(sharedWords, words);
                        outputShared = true;
                    } else {
                        own.emplace(name, Num(words));
                    }
                }
                const Num shared = Num::copyOf(Num::ofBytes(sharedValue), sharedWords);
                // Every shared name resolves to the same Num, so one array goes to several
                // argument positions.
                const auto array = [&](const std::string& name) -> const Num& {
                    return isShared(name) ? shared : own.at(name);
                };
                const auto arg = [&](const std::string& name) { return array(name).get(); };
                std::string what = f + " sharing";
                for (const std::string& name : row.shared) {
                    what += " " + name;
                }
                for (const auto& [name, value] : in) {
                    what += " " + name + "=" + hex(value);
                }

                std::map<std::string, Bytes> expected;
                int code = -1;
                const auto ref = [&](const char* name) { return bn(in.at(name)); };
                if (f == "exp") {
                    // OpenSSL works on separate BIGNUMs made from in, so its expected values do
                    // not depend on the sharing.
                    ASSERT_EQ(BN_mod_exp(r.get(), ref("x").get(), ref("e").get(), ref("m").get(), ctx.get()), 1);
                    expected["out"] = minimal(r.get());
                    code = map_exp(arg("x"), arg("e"), arg("m"), arg("out"));
                } else if (f == "madd") {
                    ASSERT_EQ(BN_mod_add(r.get(), ref("a").get(), ref("b").get(), ref("m").get(), ctx.get()), 1);
                    expected["out"] = minimal(r.get());
                    code = map_madd(arg("a"), arg("b"), arg("out"), arg("m"));
                } else if (f == "mmul") {
                    ASSERT_EQ(BN_mod_mul(r.get(), ref("a").get(), ref("b").get(), ref("m").get(), ctx.get()), 1);
                    expected["out"] = minimal(r.get());
                    code = map_mmul(arg("a"), arg("b"), arg("out"), arg("m"));
                } else if (f == "msqr") {
                    ASSERT_EQ(BN_mod_sqr(r.get(), ref("a").get(), ref("m").get(), ctx.get()), 1);
                    expected["out"] = minimal(r.get());
                    code = map_msqr(arg("a"), arg("out"), arg("m"));
                } else {
                    ASSERT_EQ(BN_div(q.get(), r.get(), ref("a").get(), ref("d").get(), ctx.get()), 1);
                    expected["q"] = minimal(q.get());
                    expected["r"] = minimal(r.get());
                    code = map_fulldiv(arg("a"), arg("d"), arg("q"), arg("r"));
                }
                ASSERT_EQ(code, 0) << what;
                for (const auto& [name, value] : expected) {
                    EXPECT_EQ(hex(array(name).bytes()), hex(value)) << name << " of " << what;
                    EXPECT_TRUE(array(name).trimmed()) << name << " of " << what;
                }
                for (const auto& [name, value] : in) {
                    // Unshared inputs must keep their values. Shared ones are checked only when no
                    // output writes to their array, since that array then holds a result.
                    if (!isShared(name) || !outputShared) {
                        EXPECT_EQ(hex(array(name).bytes()), hex(minimal(bn(value).get()))) << name << " of " << what;
                    }
                }
            }
        }
    }
}

// The sizes the login works at: the SRP group's 1024-bit modulus with a 256-bit exponent, and the RSA public
// operation on a 2048-bit modulus.
TEST_F(MapVersusOpenSsl, ExponentiationAtWorkingSizes) {
    for (int round = 0; round < 5; ++round) {
        // Each of the five rounds draws fresh odd moduli, with a 256-bit exponent on 1024 bits and
        // 0x010001 on 2048 bits.
        const Bytes srpModulus = withLowBit(ofBits(1024), true);
        checkExp(randomNumber(1024), ofBits(256), srpModulus);
        const Bytes rsaModulus = withLowBit(ofBits(2048), true);
        checkExp(randomNumber(2048), {1, 0, 1}, rsaModulus);
    }
}

} // namespace
