// Modular exponentiation: the dispatch on exponent and modulus, the sliding window, and Montgomery arithmetic
// for odd moduli.

#include <algorithm>
#include <cstring>

#include "halcrin/internal/mapinternal.h"
#include "halcrin/map.h"

namespace halcrin {

using namespace mapinternal;

namespace {

using u128 = unsigned __int128;

// The column loops are unrolled by GCC as asked. Clang honours the same pragma but warns for every loop whose
// trip count it cannot know, so it is left to unroll them by its own measure.
#if defined(__clang__)
#define UNROLL(count)
#else
#define UNROLL_PRAGMA(text) _Pragma(#text)
#define UNROLL(count) UNROLL_PRAGMA(GCC unroll count)
#endif

// Window width by the exponent's top-bit index: wider windows pay for their larger table only on longer
// exponents.
int windowWidth(int topBit) {
    if (topBit < 20) {
        return 1;
    }
    if (topBit < 100) {
        return 3;
    }
    if (topBit < 256) {
        return 4;
    }
    if (topBit < 700) {
        return 5;
    }
    return 6;
}

bool isWord(const u32* a, u32 w) {
    return digitCount(a) == 1 && a[1] == w;
}

// The w bits of e from bit i down to bit i - w + 1.
u32 windowValue(const u32* e, int i, int w) {
    u32 v = 0;
    for (int k = i; k > i - w; --k) {
        v = (v << 1) | (testBit(e, static_cast<u32>(k)) ? 1 : 0);
    }
    return v;
}

// Left-to-right sliding window over e (non-zero). table has room for 2^(w-1) values; it receives the powers
// x^(2^(w-1)) to x^(2^w - 1), the ones a window that starts at a set bit can ask for. The running value starts
// as the first window's table entry.
template <typename Arith, typename Value>
void slidingWindow(Arith& ar, const u32* e, const Value& x, Value* table, Value& acc) {
    const int t = map_topbit(e);
    const int w = windowWidth(t);
    const u32 half = u32{1} << (w - 1);
    ar.copy(table[0], x);
    for (int i = 1; i < w; ++i) {
        ar.sqr(table[0], table[0]);
    }
    for (u32 k = 1; k < half; ++k) {
        ar.mul(table[k], table[k - 1], x);
    }
    int i = t;
    if (t + 1 >= w) {
        ar.copy(acc, table[windowValue(e, i, w) - half]);
        i -= w;
    } else {
        ar.copy(acc, x);
        i -= 1;
    }
    while (i >= 0) {
        if (!testBit(e, static_cast<u32>(i))) {
            ar.sqr(acc, acc);
            i -= 1;
        } else if (i + 1 >= w) {
            for (int k = 0; k < w; ++k) {
                ar.sqr(acc, acc);
            }
            ar.mul(acc, acc, table[windowValue(e, i, w) - half]);
            i -= w;
        } else {
            ar.sqr(acc, acc);
            ar.mul(acc, acc, x);
            i -= 1;
        }
    }
}

// ---- Montgomery arithmetic in 64-bit limbs ----
//
// Values are L-limb residues in Montgomery form a·R mod m with R = 2^(64 L). Products are formed column by
// column (product scanning) in a three-word accumulator, the multiples of m that clear the low words chosen
// as the columns go; every result is brought below m by at most one subtraction, so operands always stay
// below m. The work is done in 64-bit limbs: a quarter of the word products of 32-bit digits.

struct Accumulator {
    u128 low = 0; // the two lower words
    u64 high = 0; // the third word

    void mac(u64 x, u64 y) { high += __builtin_add_overflow(low, u128{x} * y, &low); }
    void add(const Accumulator& other) { high += other.high + __builtin_add_overflow(low, other.low, &low); }
    void addWord(u64 w) { high += __builtin_add_overflow(low, u128{w}, &low); }
    void doubleIt() {
        high = (high << 1) | static_cast<u64>(low >> 127);
        low <<= 1;
    }
    u64 word() const { return static_cast<u64>(low); }
    void shift() {
        low = (low >> 64) | (u128{high} << 64);
        high = 0;
    }
};

// kLimbs fixes the limb count at compile time, so that the column loops of the size the SRP group uses
// unroll completely (a third faster there); 0 takes it from the constructor.
template <u32 kLimbs> class Montgomery {
public:
    // scratch holds 3 L limbs.
    Montgomery(const u64* m, u32 limbs, u64* scratch) : m_(m), L_(limbs), u_(scratch), t_(scratch + limbs) {
        // -m^-1 mod 2^64 by Newton's iteration; m0 is its own inverse modulo 8, each step doubles the bits.
        const u64 m0 = m[0];
        u64 inv = m0;
        for (int i = 0; i < 5; ++i) {
            inv *= 2 - m0 * inv;
        }
        mInv_ = 0 - inv;
    }

    u32 limbs() const { return kLimbs != 0 ? kLimbs : L_; }

    // r = a·b·R^-1 mod m. r may be a or b: each column reads only limbs above the ones already written.
    void mul(u64* r, const u64* a, const u64* b) const {
        const u32 L = limbs();
        Accumulator acc;
        for (u32 i = 0; i < L; ++i) {
            // Two accumulators give the processor two independent carry chains.
            Accumulator red;
            const u64* pa = a;
            const u64* pb = b + i;
            const u64* pu = u_;
            const u64* pm = m_ + i;
            UNROLL(16)
            for (u32 k = i; k > 0; --k) {
                acc.mac(*pa++, *pb--);
                red.mac(*pu++, *pm--);
            }
            acc.mac(*pa, *pb);
            acc.add(red);
            reduceColumn(acc, i);
        }
        for (u32 i = L; i < 2 * L - 1; ++i) {
            Accumulator red;
            const u64* pa = a + (i - L + 1);
            const u64* pb = b + (L - 1);
            const u64* pu = u_ + (i - L + 1);
            const u64* pm = m_ + (L - 1);
            UNROLL(16)
            for (u32 k = 2 * L - 1 - i; k > 0; --k) {
                acc.mac(*pa++, *pb--);
                red.mac(*pu++, *pm--);
            }
            acc.add(red);
            r[i - L] = acc.word();
            acc.shift();
        }
        r[L - 1] = acc.word();
        acc.shift();
        finish(r, acc.word());
    }

    // r = a²·R^-1 mod m: the square first, each cross product once and doubled, then the reduction.
    void sqr(u64* r, const u64* a) const {
        const u32 L = limbs();
        Accumulator acc;
        UNROLL(64)
        for (u32 i = 0; i < 2 * L - 1; ++i) {
            const u32 lo = i < L ? 0 : i - L + 1;
            Accumulator cross;
            const u64* pa = a + lo;
            const u64* pb = a + (i - lo);
            UNROLL(16)
            for (u32 k = (i + 1) / 2 - lo; k > 0; --k) {
                cross.mac(*pa++, *pb--);
            }
            cross.doubleIt();
            if (i % 2 == 0) {
                cross.mac(a[i / 2], a[i / 2]);
            }
            acc.add(cross);
            t_[i] = acc.word();
            acc.shift();
        }
        t_[2 * L - 1] = acc.word();
        reduce(r);
    }

private:
    // r = t·R^-1 mod m for the 2 L-limb t_.
    void reduce(u64* r) const {
        const u32 L = limbs();
        Accumulator acc;
        UNROLL(64)
        for (u32 i = 0; i < L; ++i) {
            Accumulator red;
            const u64* pu = u_;
            const u64* pm = m_ + i;
            UNROLL(16)
            for (u32 k = i; k > 0; --k) {
                red.mac(*pu++, *pm--);
            }
            acc.add(red);
            acc.addWord(t_[i]);
            reduceColumn(acc, i);
        }
        UNROLL(64)
        for (u32 i = L; i < 2 * L; ++i) {
            Accumulator red;
            const u64* pu = u_ + (i - L + 1);
            const u64* pm = m_ + (L - 1);
            UNROLL(16)
            for (u32 k = 2 * L - 1 - i; k > 0; --k) {
                red.mac(*pu++, *pm--);
            }
            acc.add(red);
            acc.addWord(t_[i]);
            r[i - L] = acc.word();
            acc.shift();
        }
        finish(r, acc.word());
    }

    // Chooses the multiple of m that clears the column's low word, then moves to the next column.
    void reduceColumn(Accumulator& acc, u32 i) const {
        const u64 ui = acc.word() * mInv_;
        u_[i] = ui;
        acc.mac(ui, m_[0]);
        acc.shift();
    }

    // The result is below 2m; one conditional subtraction brings it below m.
    void finish(u64* r, u64 carry) const {
        const u32 L = limbs();
        if (carry == 0) {
            for (u32 i = L; i-- > 0;) {
                if (r[i] != m_[i]) {
                    if (r[i] < m_[i]) {
                        return;
                    }
                    break;
                }
            }
        }
        u64 borrow = 0;
        for (u32 i = 0; i < L; ++i) {
            const u128 t = u128{r[i]} - m_[i] - borrow;
            r[i] = static_cast<u64>(t);
            borrow = static_cast<u64>(t >> 64) & 1;
        }
    }

    const u64* m_;
    u32 L_;
    u64* u_; // the multiples of m, one per column
    u64* t_; // the square before its reduction
    u64 mInv_ = 0;
};

template <u32 kLimbs> struct MontgomeryArith {
    const Montgomery<kLimbs>& mont;

    void sqr(u64* r, const u64* a) const { mont.sqr(r, a); }
    void mul(u64* r, const u64* a, const u64* b) const { mont.mul(r, a, b); }
    void copy(u64* dst, const u64* src) const { std::memcpy(dst, src, mont.limbs() * sizeof(u64)); }
};

void toLimbs(u64* dst, u32 limbs, const u32* a) {
    const u32 n = a[0];
    for (u32 k = 0; k < limbs; ++k) {
        const u64 lo = 2 * k + 1 <= n ? a[2 * k + 1] : 0;
        const u64 hi = 2 * k + 2 <= n ? a[2 * k + 2] : 0;
        dst[k] = lo | (hi << 32);
    }
}

// out receives 2 L digits (it holds n_m + 2 words) and is trimmed.
void fromLimbs(u32* out, const u64* src, u32 limbs) {
    for (u32 k = 0; k < limbs; ++k) {
        out[2 * k + 1] = static_cast<u32>(src[k]);
        out[2 * k + 2] = static_cast<u32>(src[k] >> 32);
    }
    out[0] = 2 * limbs;
    trim(out);
}

// The limbs of one Montgomery exponentiation, carved from one guarded block.
struct MontgomeryLimbs {
    u64* m;       // the modulus
    u64* x;       // the base in Montgomery form
    u64* acc;     // the running value
    u64* one;     // the plain number 1, to leave Montgomery form
    u64* scratch; // 3 L limbs for the arithmetic
    u64* table;   // the window table

    static u32 size(u32 limbs, u32 tableSize) { return limbs * (7 + tableSize); }
    MontgomeryLimbs(u64* block, u32 limbs)
        : m(block), x(m + limbs), acc(x + limbs), one(acc + limbs), scratch(one + limbs), table(scratch + 3 * limbs) {}
};

// The power in Montgomery form, left in v.acc in plain form below m.
template <u32 kLimbs> void montgomeryPower(const MontgomeryLimbs& v, u32 limbs, const u32* e, bool f4) {
    const Montgomery<kLimbs> mont(v.m, limbs, v.scratch);
    if (f4) {
        std::memcpy(v.acc, v.x, limbs * sizeof(u64));
        for (int i = 0; i < 16; ++i) {
            mont.sqr(v.acc, v.acc);
        }
        mont.mul(v.acc, v.acc, v.x);
    } else {
        u64* entries[32];
        const u32 tableSize = u32{1} << (windowWidth(map_topbit(e)) - 1);
        for (u32 k = 0; k < tableSize; ++k) {
            entries[k] = v.table + k * limbs;
        }
        const MontgomeryArith<kLimbs> ar{mont};
        u64* running = v.acc;
        slidingWindow(ar, e, v.x, entries, running);
    }
    // Leaving Montgomery form is one more product, with the plain 1.
    mont.mul(v.acc, v.acc, v.one);
}

// x^e mod m for odd m > 0, e > 0, x > 0. With f4 the exponent is 65537: sixteen squarings and one product.
int montgomeryExp(const u32* x, const u32* e, const u32* m, u32* out, bool f4) {
    const u32 nm = digitCount(m);
    const u32 limbs = (nm + 1) / 2;
    const u32 nx = digitCount(x);
    const u32 tableSize = f4 ? 0 : u32{1} << (windowWidth(map_topbit(e)) - 1);

    Temps temps;
    Reducer reducer;
    u32* shifted = temps.number(nx + 2 * limbs);
    u32* xr = temps.number(nm);
    u64* block = temps.limbs(MontgomeryLimbs::size(limbs, tableSize));
    if (shifted == nullptr || xr == nullptr || block == nullptr ||
        reducer.init(temps, m, nx + 2 * limbs) != HALCRIN_OK) {
        return HALCRIN_NO_MEMORY | temps.release();
    }

    // x·R mod m: x shifted up by R's words, then divided by m.
    for (u32 i = 1; i <= 2 * limbs; ++i) {
        shifted[i] = 0;
    }
    for (u32 i = 1; i <= nx; ++i) {
        shifted[2 * limbs + i] = x[i];
    }
    shifted[0] = nx + 2 * limbs;
    reducer.reduce(shifted, xr);

    const MontgomeryLimbs v(block, limbs);
    toLimbs(v.m, limbs, m);
    toLimbs(v.x, limbs, xr);
    std::memset(v.one, 0, limbs * sizeof(u64));
    v.one[0] = 1;
    // A 1024-bit modulus (the SRP group) gets the unrolled arithmetic.
    if (limbs == 16) {
        montgomeryPower<16>(v, limbs, e, f4);
    } else {
        montgomeryPower<0>(v, limbs, e, f4);
    }
    fromLimbs(out, v.acc, limbs);
    return temps.release();
}

// ---- Division-based arithmetic for even moduli ----

struct DivisionArith {
    Reducer& reducer;
    u32* product; // holds 2 n_m digits

    void sqr(u32* r, const u32* a) const {
        square(product, a);
        reducer.reduce(product, r);
    }
    void mul(u32* r, const u32* a, const u32* b) const {
        multiply(product, a, b);
        reducer.reduce(product, r);
    }
    void copy(u32* dst, const u32* src) const { copyNumber(dst, src); }
};

int divisionExp(const u32* x, const u32* e, const u32* m, u32* out) {
    const u32 nm = digitCount(m);
    const u32 nx = digitCount(x);
    const u32 tableSize = u32{1} << (windowWidth(map_topbit(e)) - 1);
    const u32 stride = nm + 2; // one residue: count word and n_m digits, one word spare

    Temps temps;
    Reducer reducer;
    u32* product = temps.number(2 * nm);
    // The base reduced below m, the running value and the window table, side by side in one block.
    u32* values = temps.number(stride * (tableSize + 2));
    if (product == nullptr || values == nullptr || reducer.init(temps, m, std::max(nx, 2 * nm)) != HALCRIN_OK) {
        return HALCRIN_NO_MEMORY | temps.release();
    }
    u32* base = values;
    u32* acc = base + stride;
    u32* entries[32];
    for (u32 k = 0; k < tableSize; ++k) {
        entries[k] = acc + stride * (k + 1);
    }
    reducer.reduce(x, base);
    DivisionArith ar{reducer, product};
    u32* running = acc;
    slidingWindow(ar, e, static_cast<u32*>(base), entries, running);
    copyNumber(out, acc);
    return temps.release();
}

} // namespace

int map_exp(const u32* x, const u32* e, const u32* m, u32* out) {
    // No residue exists modulo zero, whatever the exponent.
    if (isZero(m)) {
        return HALCRIN_DIV_ZERO;
    }
    if (isZero(e)) {
        // x^0 = 1, which is 0 modulo 1.
        setWord(out, isWord(m, 1) ? 0 : 1);
        return HALCRIN_OK;
    }
    if (isZero(x)) {
        out[0] = 0;
        return HALCRIN_OK;
    }
    const bool oddModulus = (m[1] & 1) != 0;
    if (oddModulus && isWord(e, 65537)) {
        return montgomeryExp(x, e, m, out, true);
    }
    if (isWord(e, 3)) {
        const u32 nm = digitCount(m);
        u32* s = map_alloc(nm + kSpareWords);
        if (s == nullptr) {
            return HALCRIN_NO_MEMORY;
        }
        int code = map_msqr(x, s, m);
        if (code == HALCRIN_OK || code == HALCRIN_BAD_GUARD) {
            code |= map_mmul(x, s, out, m);
        }
        return code | map_free(s);
    }
    if (oddModulus) {
        return montgomeryExp(x, e, m, out, false);
    }
    return divisionExp(x, e, m, out);
}

} // namespace halcrin
