/*
 * Tests the halcrin big-number routines on small hand-checked cases: allocation with a guard word,
 * bit and byte length, conversion from and to bytes, comparison, full division, and modular
 * exponent, addition, multiplication and squaring. A number is an array whose first word is the
 * digit count, followed by 32-bit digits with the least significant first. Freshly made Num arrays
 * read as 0xA5A5A5A5, so failed calls are checked to leave outputs at that pattern. The modular
 * cases also run with the result written over one of the arguments.
 */
#include <algorithm>
#include <climits>
#include <cstring>

#include <gtest/gtest.h>

#include "halcrin/map.h"
#include "tests/halcrin/numbers.h"

using namespace halcrin;
using numtest::Bytes;
using numtest::Num;

namespace {

TEST(MapBlocks, FreeAcceptsNull) {
    EXPECT_EQ(map_free(nullptr), 0);
}

TEST(MapBlocks, RefusesSizesThatCannotBeAddressed) {
    // Both zero words and UINT32_MAX words are refused with nullptr.
    EXPECT_EQ(map_alloc(0), nullptr);
    EXPECT_EQ(map_alloc(UINT32_MAX), nullptr);
}

TEST(MapBlocks, DamagedGuardIsReportedAndTheBlockKept) {
    uint32_t* p = map_alloc(3);
    ASSERT_NE(p, nullptr);
    // The guard word sits right after the three requested words. Flipping one of its bits must
    // make map_free report HALCRIN_BAD_GUARD.
    const uint32_t guard = p[3];
    p[3] = guard ^ 1; // one word past the array
    EXPECT_EQ(map_free(p), HALCRIN_BAD_GUARD);
    // Still allocated and intact: it can be repaired and released (a release would also leak-check clean).
    p[0] = 2;
    p[3] = guard;
    EXPECT_EQ(map_free(p), 0);
}

TEST(MapBits, ByteLengthAndTopBit) {
    struct Case {
        Num number;
        int topBit;
        int byteLength;
    };
    // Across these cases, topBit is the index of the highest set bit (-1 for zero) and byteLength
    // is topBit / 8 + 1 (0 for zero). For example, {0, 1} is 2^32, which gives bit 32 and 5 bytes.
    Case cases[] = {
        {Num::ofDigits({}), -1, 0},
        {Num::ofDigits({0}), -1, 0},
        {Num::ofDigits({1}), 0, 1},
        {Num::ofDigits({0x80}), 7, 1},
        {Num::ofDigits({0x100}), 8, 2},
        {Num::ofDigits({0xFFFFFFFF}), 31, 4},
        {Num::ofDigits({0, 1}), 32, 5},
        {Num::ofDigits({0, 0x80000000}), 63, 8},
        // Untrimmed: the leading zero digits do not count.
        {Num::ofDigits({5, 0, 0}), 2, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(map_topbit(c.number), c.topBit) << c.number.hex();
        EXPECT_EQ(map_bytelen(c.number), c.byteLength) << c.number.hex();
    }
}

TEST(MapFromBytes, ReadsTrimmedNumbers) {
    struct Case {
        int order;
        Bytes bytes;
        std::vector<uint32_t> array; // count word and digits
    };
    // Read big-endian, {1, 2, 3, 4, 5} is 0x0102030405, giving count 2, low digit 0x02030405 and
    // high digit 0x01. Leading zero bytes are trimmed, so an all-zero input gives count 0.
    const Case cases[] = {
        {MAP_BIG_ENDIAN, {}, {0}},
        {MAP_BIG_ENDIAN, {0, 0, 1}, {1, 1}},
        {MAP_BIG_ENDIAN, {0, 0, 0, 0, 0}, {0}},
        {MAP_BIG_ENDIAN, {1, 2, 3, 4, 5}, {2, 0x02030405, 0x01}},
        {MAP_LITTLE_ENDIAN, {1, 2, 3, 4, 5}, {2, 0x04030201, 0x05}},
        {MAP_LITTLE_ENDIAN, {7, 0, 0, 0, 0, 0}, {1, 7}},
        {MAP_BIG_ENDIAN, {0x80, 0, 0, 0, 0, 0, 0, 0}, {2, 0, 0x80000000}},
    };
    for (const Case& c : cases) {
        // The array has one word per four bytes, rounded up, plus the count word.
        Num out(static_cast<uint32_t>((c.bytes.size() + 3) / 4 + 1));
        ASSERT_EQ(map_from_bytes(c.order, static_cast<uint32_t>(c.bytes.size()), c.bytes.data(), out), 0);
        // The comparison covers the count word and exactly count digits.
        EXPECT_EQ(std::vector<uint32_t>(out.get(), out.get() + out.count() + 1), c.array)
            << numtest::hexOfBytes(c.bytes);
    }
}

TEST(MapFromBytes, UnknownOrderWritesNothing) {
    const uint8_t bytes[] = {1, 2};
    Num out(2);
    // None of these values is one of the two known orders, so both words must keep the fill
    // pattern.
    for (int order : {-1, 2, 1957}) {
        EXPECT_EQ(map_from_bytes(order, 2, bytes, out), HALCRIN_BAD_PARAM);
        EXPECT_EQ(out.get()[0], 0xA5A5A5A5u);
        EXPECT_EQ(out.get()[1], 0xA5A5A5A5u);
    }
}

TEST(MapToBytes, PlacesTheNumberInTheBuffer) {
    struct Case {
        std::string number;
        int order;
        int align;
        uint32_t len;
        int code;
        std::string buffer; // the whole buffer afterwards, "ee" marking bytes that were not written
        uint32_t lenAfter;
    };
    // With len 0, exactly the number's bytes are written. A larger len zero-fills the start for
    // MAP_ALIGN_END or the end for MAP_ALIGN_START. On success, len comes back as the number's
    // byte length; for example, 8 becomes 3. A len too small for the number, or an unknown order
    // or alignment, writes nothing and leaves len as given.
    const Case cases[] = {
        {"", MAP_BIG_ENDIAN, MAP_ALIGN_END, 0, 0, "eeeeeeee", 0},
        {"", MAP_BIG_ENDIAN, MAP_ALIGN_END, 4, 0, "00000000eeee", 0},
        {"abcdef", MAP_BIG_ENDIAN, MAP_ALIGN_END, 0, 0, "abcdefeeeeee", 3},
        {"abcdef", MAP_BIG_ENDIAN, MAP_ALIGN_END, 8, 0, "0000000000abcdefeeee", 3},
        {"abcdef", MAP_BIG_ENDIAN, MAP_ALIGN_START, 8, 0, "abcdef0000000000eeee", 3},
        {"abcdef", MAP_LITTLE_ENDIAN, MAP_ALIGN_START, 5, 0, "efcdab0000eeee", 3},
        {"abcdef", MAP_LITTLE_ENDIAN, MAP_ALIGN_END, 5, 0, "0000efcdabeeee", 3},
        {"abcdef", MAP_BIG_ENDIAN, MAP_ALIGN_END, 3, 0, "abcdefeeee", 3},
        {"abcdef", MAP_BIG_ENDIAN, MAP_ALIGN_END, 2, HALCRIN_NO_MEMORY, "eeeeeeee", 2},
        {"0102030405", MAP_BIG_ENDIAN, MAP_ALIGN_END, 6, 0, "000102030405ee", 5},
        {"abcdef", 2, MAP_ALIGN_END, 8, HALCRIN_BAD_PARAM, "eeeeeeee", 8},
        {"abcdef", MAP_BIG_ENDIAN, 2, 8, HALCRIN_BAD_PARAM, "eeeeeeee", 8},
    };
    for (const Case& c : cases) {
        const Num number = Num::ofHex(c.number);
        // The buffer is sized from the expected hex, so trailing ee bytes also show that nothing
        // is written past len.
        Bytes buffer(c.buffer.size() / 2, 0xee);
        uint32_t len = c.len;
        EXPECT_EQ(map_to_bytes(c.order, buffer.data(), number, &len, c.align), c.code) << c.number;
        EXPECT_EQ(numtest::hexOfBytes(buffer), c.buffer) << c.number << " into " << c.len;
        EXPECT_EQ(len, c.lenAfter) << c.number << " into " << c.len;
    }
}

TEST(MapCompare, CountsDecideFirst) {
    struct Case {
        Num a;
        Num b;
        int result;
    };
    // A larger count wins before any digit is read, so an untrimmed zero {0} ranks above the empty
    // number. Equal counts compare from the most significant digit: {1, 2} beats {0xFFFFFFFF, 1}
    // on the digit 2.
    Case cases[] = {
        {Num::ofDigits({}), Num::ofDigits({}), 0},
        {Num::ofDigits({0}), Num::ofDigits({}), 1},
        {Num::ofDigits({}), Num::ofDigits({0}), -1},
        {Num::ofDigits({5}), Num::ofDigits({5}), 0},
        {Num::ofDigits({5}), Num::ofDigits({6}), -1},
        {Num::ofDigits({0xFFFFFFFF}), Num::ofDigits({0, 1}), -1},
        {Num::ofDigits({1, 2}), Num::ofDigits({0xFFFFFFFF, 1}), 1},
        {Num::ofDigits({0x80000000}), Num::ofDigits({0x7FFFFFFF}), 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(map_cmp(c.a, c.b), c.result) << c.a.hex() << " vs " << c.b.hex();
    }
}

TEST(MapFullDiv, QuotientAndRemainder) {
    struct Case {
        Num a;
        Num d;
        std::string q;
        std::string r;
    };
    // Worked example: 2^80 divided by 2^32 - 1. Since (2^32 - 1)(2^48 + 2^16) = 2^80 - 2^16, q is
    // 2^48 + 2^16 and r is 2^16. The last case is 2^64 / 3, with quotient 0x5555555555555555 and
    // remainder 1.
    Case cases[] = {
        {Num::ofHex("07"), Num::ofHex("02"), "03", "01"},
        {Num::ofHex("02"), Num::ofHex("07"), "", "02"},
        {Num::ofHex("07"), Num::ofHex("07"), "01", ""},
        {Num::ofHex(""), Num::ofHex("07"), "", ""},
        {Num::ofHex("0100000000000000000000"), Num::ofHex("ffffffff"), "01000000010000", "010000"},
        // An untrimmed divisor divides by its value, not by its count.
        {Num::ofDigits({7}), Num::ofDigits({5, 0}), "01", "02"},
        {Num::ofDigits({0, 0, 1, 0}), Num::ofDigits({3, 0, 0}), "5555555555555555", "01"},
    };
    for (const Case& c : cases) {
        Num q(c.a.count() + 5);
        Num r(c.d.count() + 1);
        EXPECT_EQ(map_fulldiv(c.a, c.d, q, r), 0);
        EXPECT_EQ(q.hex(), c.q) << c.a.hex() << " / " << c.d.hex();
        EXPECT_EQ(r.hex(), c.r) << c.a.hex() << " % " << c.d.hex();
        // Both outputs must come back trimmed even when the operands were not.
        EXPECT_TRUE(q.trimmed() && r.trimmed());
    }
}

TEST(MapFullDiv, EitherOutputMayBeOmitted) {
    const Num a = Num::ofHex("0123456789abcdef0123");
    const Num d = Num::ofHex("fedcba98");
    Num q(a.count() + 5);
    Num r(d.count() + 1);
    // Either output may be nullptr. The q and r checked below come from the second and third
    // calls, and a and d stay as given.
    EXPECT_EQ(map_fulldiv(a, d, nullptr, nullptr), 0);
    EXPECT_EQ(map_fulldiv(a, d, q, nullptr), 0);
    EXPECT_EQ(map_fulldiv(a, d, nullptr, r), 0);
    EXPECT_EQ(q.hex(), "01249249251a");
    EXPECT_EQ(r.hex(), "1f3415b3");
    EXPECT_EQ(a.hex(), "0123456789abcdef0123"); // operands unchanged
    EXPECT_EQ(d.hex(), "fedcba98");
}

TEST(MapFullDiv, ZeroDivisorWritesNothing) {
    const Num a = Num::ofHex("07");
    // The empty number and an untrimmed two-digit zero are both zero divisors.
    for (const Num& zero : {Num::ofDigits({}), Num::ofDigits({0, 0})}) {
        Num q(a.count() + 5);
        Num r(zero.count() + 1);
        EXPECT_EQ(map_fulldiv(a, zero, q, r), HALCRIN_DIV_ZERO);
        EXPECT_EQ(q.get()[0], 0xA5A5A5A5u);
        EXPECT_EQ(r.get()[0], 0xA5A5A5A5u);
        EXPECT_EQ(map_fulldiv(a, zero, nullptr, nullptr), HALCRIN_DIV_ZERO);
    }
}

// A count word too large to allocate a working copy for: the call reports exhausted memory (after releasing the
// copy it did get) and reads no digit.
TEST(MapFullDiv, WorkingCopyThatCannotBeAllocated) {
    const Num small = Num::ofHex("07");
    // The array holds only the count word, so the call must fail before it reads any digit.
    const uint32_t huge[1] = {UINT32_MAX - 2};
    Num r(8);
    EXPECT_EQ(map_fulldiv(small, huge, nullptr, r), HALCRIN_NO_MEMORY);
    EXPECT_EQ(map_fulldiv(huge, small, nullptr, r), HALCRIN_NO_MEMORY);
    EXPECT_EQ(r.get()[0], 0xA5A5A5A5u);
}

TEST(MapModular, SmallCases) {
    struct Case {
        const char* op;
        std::string a;
        std::string b; // exponent for exp
        std::string m;
        int code;
        std::string result;
        // The argument whose array also receives the result: "a", "b" (the exponent of exp) or "m".
        std::string over = "";
    };
    // Worked examples: 2^10 = 1024 and 1024 mod 1000 = 24 = 0x18. Any value mod 1 is 0, even with
    // exponent 0, while 0^0 mod 5 is 1. 2^32 * 2^32 mod 2^32 + 1 is 1 because 2^32 is -1 there.
    // Adding (2^32 + 1) mod 7 gives 5.
    const Case cases[] = {
        {"exp", "02", "0a", "03e8", 0, "18"},
        {"exp", "07", "", "05", 0, "01"},
        {"exp", "07", "", "01", 0, ""},
        {"exp", "", "", "05", 0, "01"},
        {"exp", "", "05", "05", 0, ""},
        {"exp", "09", "03", "01", 0, ""},
        {"exp", "09", "010001", "01", 0, ""},
        {"exp", "09", "05", "01", 0, ""},
        {"exp", "09", "05", "02", 0, "01"},
        {"exp", "", "05", "", HALCRIN_DIV_ZERO, ""},
        {"exp", "07", "", "", HALCRIN_DIV_ZERO, ""},
        {"exp", "07", "03", "", HALCRIN_DIV_ZERO, ""},
        {"exp", "07", "010001", "", HALCRIN_DIV_ZERO, ""},
        {"exp", "07", "05", "", HALCRIN_DIV_ZERO, ""},
        {"add", "04", "01", "05", 0, ""},
        {"add", "03", "01", "05", 0, "04"},
        {"add", "", "", "05", 0, ""},
        {"add", "0d", "07", "05", 0, ""},
        {"add", "ffffffffffffffff", "ffffffffffffffff", "03", 0, ""},
        {"add", "0100000000", "01", "07", 0, "05"},
        {"add", "01", "01", "", HALCRIN_DIV_ZERO, ""},
        {"mul", "07", "05", "0a", 0, "05"},
        {"mul", "", "05", "0a", 0, ""},
        {"mul", "0100000000", "0100000000", "0100000001", 0, "01"},
        {"mul", "07", "05", "", HALCRIN_DIV_ZERO, ""},
        {"sqr", "07", "", "0a", 0, "09"},
        {"sqr", "ffffffffffffffffffff", "", "010000000000000000", 0, "01"},
        {"sqr", "07", "", "", HALCRIN_DIV_ZERO, ""},
        // The result written over an argument is the same number as in an array of its own.
        {"add", "03", "04", "0b", 0, "07", "m"},
        {"add", "0a", "0a", "0b", 0, "09", "m"},
        {"add", "ffffffff", "01", "0100000001", 0, "0100000000", "m"},
        {"add", "0a", "0a", "0b", 0, "09", "a"},
        {"add", "03", "0a", "0b", 0, "02", "b"},
        {"add", "0d", "07", "05", 0, "", "m"},
        {"add", "01", "01", "", HALCRIN_DIV_ZERO, "", "m"},
        {"mul", "07", "05", "0b", 0, "02", "m"},
        {"mul", "07", "05", "0b", 0, "02", "a"},
        {"sqr", "07", "", "0b", 0, "05", "m"},
        {"exp", "02", "0a", "03e9", 0, "17", "m"},
        {"exp", "02", "0a", "03e9", 0, "17", "b"},
        {"exp", "03", "03", "0b", 0, "05", "a"},
    };
    for (const Case& c : cases) {
        const Num a = Num::ofHex(c.a);
        const Num b = Num::ofHex(c.b);
        const Num m = Num::ofHex(c.m);
        const std::string op = c.op;
        int code = -1;
        uint32_t words = 0;
        if (op == "exp") {
            words = m.count() + 2;
        } else if (op == "add") {
            words = std::max(a.count(), b.count()) + 2;
        } else {
            words = m.count() + 1;
        }
        // Over an argument, the output is that argument's value in an array with the output's room.
        const Num* const shared = c.over == "a" ? &a : c.over == "b" ? &b : c.over == "m" ? &m : nullptr;
        // copyOf keeps the shared argument's value but gives the array at least the output's room.
        // The const original stays as it was for the failure check.
        Num out = shared != nullptr ? Num::copyOf(*shared, std::max(words, shared->words())) : Num(words);
        // The shared argument is passed as the output array itself, so the routine reads that
        // argument from the array it writes.
        uint32_t* const pa = c.over == "a" ? out.get() : a.get();
        uint32_t* const pb = c.over == "b" ? out.get() : b.get();
        uint32_t* const pm = c.over == "m" ? out.get() : m.get();
        // map_exp takes the output last, while map_madd, map_mmul and map_msqr take it before the
        // modulus.
        if (op == "exp") {
            code = map_exp(pa, pb, pm, out);
        } else if (op == "add") {
            code = map_madd(pa, pb, out, pm);
        } else if (op == "mul") {
            code = map_mmul(pa, pb, out, pm);
        } else {
            code = map_msqr(pa, out, pm);
        }
        const std::string what =
            op + "(" + c.a + ", " + c.b + ") mod " + c.m + (c.over.empty() ? "" : " over " + c.over);
        EXPECT_EQ(code, c.code) << what;
        if (c.code == 0) {
            EXPECT_EQ(out.hex(), c.result) << what;
            EXPECT_TRUE(out.trimmed()) << what;
        } else if (shared == nullptr) {
            EXPECT_EQ(out.get()[0], 0xA5A5A5A5u) << what;
        } else {
            EXPECT_EQ(out.hex(), shared->hex()) << what; // the argument is left as it was
        }
    }
}

// Zero written with a digit (as a caller may build it) is a zero modulus all the same.
TEST(MapModular, UntrimmedZeroModulus) {
    const Num x = Num::ofHex("07");
    const Num m = Num::ofDigits({0, 0});
    Num out(8);
    // Each of the four routines must treat {0, 0} as zero rather than as a two-digit modulus.
    EXPECT_EQ(map_exp(x, x, m, out), HALCRIN_DIV_ZERO);
    EXPECT_EQ(map_madd(x, x, out, m), HALCRIN_DIV_ZERO);
    EXPECT_EQ(map_mmul(x, x, out, m), HALCRIN_DIV_ZERO);
    EXPECT_EQ(map_msqr(x, out, m), HALCRIN_DIV_ZERO);
}

} // namespace
