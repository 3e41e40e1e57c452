#pragma once

// Helpers shared by the number functions. Nothing here is part of the library's interface.

#include <cstdint>

namespace halcrin {
namespace mapinternal {

using u32 = uint32_t;
using u64 = uint64_t;

// Temporaries get this many words beyond the digits they must hold (the count word included).
constexpr u32 kSpareWords = 5;

// Guarded blocks of 64-bit words for the Montgomery arithmetic, laid out and checked like map_alloc's
// blocks; limbFree returns 0 or HALCRIN_BAD_GUARD.
u64* limbAlloc(u32 n);
int limbFree(u64* p);

// Every temporary of one call, released together; release() returns the OR of the release codes. The
// destructor releases whatever is left, so an early return cannot leak a block.
class Temps {
public:
    Temps() = default;
    Temps(const Temps&) = delete;
    Temps& operator=(const Temps&) = delete;
    ~Temps() { release(); }

    // A number array with room for the given digit count plus the spare words; null when memory is exhausted.
    u32* number(u32 digits);
    u64* limbs(u32 n);
    int release();

private:
    static constexpr int kMax = 8;
    u32* numbers_[kMax] = {};
    u64* limbs_[kMax] = {};
    int numberCount_ = 0;
    int limbCount_ = 0;
};

// The digit count without leading zero digits.
inline u32 digitCount(const u32* a) {
    u32 n = a[0];
    while (n > 0 && a[n] == 0) {
        --n;
    }
    return n;
}

inline bool isZero(const u32* a) {
    return digitCount(a) == 0;
}

inline void trim(u32* a) {
    a[0] = digitCount(a);
}

// Copies the value: the significant digits only, so that an untrimmed source cannot overrun a destination
// sized for its value. The copy is trimmed.
inline void copyNumber(u32* dst, const u32* src) {
    const u32 n = digitCount(src);
    for (u32 i = 1; i <= n; ++i) {
        dst[i] = src[i];
    }
    dst[0] = n;
}

inline void setWord(u32* a, u32 w) {
    a[0] = w != 0 ? 1 : 0;
    a[1] = w;
}

inline bool testBit(const u32* a, u32 k) {
    const u32 word = k / 32 + 1;
    return word <= a[0] && ((a[word] >> (k % 32)) & 1) != 0;
}

// Compares values, whatever the counts of the two arrays: 1, 0 or -1.
int compareValues(const u32* a, const u32* b);

// Results are trimmed; out may be one of the operands unless stated.
void add(u32* out, const u32* a, const u32* b);      // out holds max(n_a, n_b) + 1 digits
int subtract(u32* out, const u32* a, const u32* b);  // |a - b|; 2 when b was the larger, else 0
void multiply(u32* out, const u32* a, const u32* b); // out holds n_a + n_b digits, distinct from a and b
void square(u32* out, const u32* a);                 // out holds 2 n_a digits, distinct from a

// Reduction by one fixed modulus, normalised once: for the many reductions of one exponentiation.
class Reducer {
public:
    // m non-zero; dividends have at most maxDigits digits. 0 or HALCRIN_NO_MEMORY.
    int init(Temps& temps, const u32* m, u32 maxDigits);
    // out = a mod m; out holds n_m + 1 words and may be a.
    void reduce(const u32* a, u32* out);

private:
    u32* v_ = nullptr; // the normalised divisor's digits (n_ of them)
    u32* work_ = nullptr;
    u32 n_ = 0;
    u32 shift_ = 0;
    u32 maxDigits_ = 0;
};

} // namespace mapinternal
} // namespace halcrin
