// Schoolbook arithmetic, long division and the modular sum, product and square.

#include <algorithm>

#include "halcrin/internal/mapinternal.h"
#include "halcrin/map.h"

namespace halcrin {

using namespace mapinternal;

namespace {

// Knuth's algorithm D in base 2^32 (TAOCP vol. 2, 4.3.1). u holds nu + 1 digits, the top one the extra digit
// of the normalised dividend; v holds nv >= 2 digits with the top bit of v[nv - 1] set. The quotient's
// nu - nv + 1 digits go to q unless it is null; the normalised remainder is left in u[0 .. nv - 1].
void divideDigits(u32* u, u32 nu, const u32* v, u32 nv, u32* q) {
    constexpr u64 kBase = u64{1} << 32;
    const u64 vTop = v[nv - 1];
    const u64 vNext = v[nv - 2];
    for (u32 j = nu - nv + 1; j-- > 0;) {
        // The estimate from the top two words, corrected with the second divisor digit, is at most one too
        // large afterwards.
        const u64 top = (u64{u[j + nv]} << 32) | u[j + nv - 1];
        u64 qhat = top / vTop;
        u64 rhat = top % vTop;
        while (qhat >= kBase || qhat * vNext > ((rhat << 32) | u[j + nv - 2])) {
            --qhat;
            rhat += vTop;
            if (rhat >= kBase) {
                break;
            }
        }
        u64 carry = 0;
        u64 borrow = 0;
        for (u32 i = 0; i < nv; ++i) {
            const u64 p = qhat * v[i] + carry;
            carry = p >> 32;
            const u64 t = u64{u[i + j]} - static_cast<u32>(p) - borrow;
            u[i + j] = static_cast<u32>(t);
            borrow = t >> 63;
        }
        const u64 t = u64{u[j + nv]} - carry - borrow;
        u[j + nv] = static_cast<u32>(t);
        if ((t >> 63) != 0) {
            // The estimate was one too large: add the divisor back once.
            --qhat;
            u64 c = 0;
            for (u32 i = 0; i < nv; ++i) {
                c += u64{u[i + j]} + v[i];
                u[i + j] = static_cast<u32>(c);
                c >>= 32;
            }
            u[j + nv] += static_cast<u32>(c);
        }
        if (q != nullptr) {
            q[j] = static_cast<u32>(qhat);
        }
    }
}

// dst[0 .. n] = src[0 .. n - 1] << s, 0 <= s < 32; the digit shifted out on top lands in dst[n].
void shiftLeftDigits(u32* dst, const u32* src, u32 n, u32 s) {
    if (s == 0) {
        dst[n] = 0;
        for (u32 i = n; i-- > 0;) {
            dst[i] = src[i];
        }
        return;
    }
    dst[n] = src[n - 1] >> (32 - s);
    for (u32 i = n - 1; i > 0; --i) {
        dst[i] = (src[i] << s) | (src[i - 1] >> (32 - s));
    }
    dst[0] = src[0] << s;
}

// The number array out = src[0 .. n - 1] >> s, trimmed; 0 <= s < 32.
void shiftRightToNumber(u32* out, const u32* src, u32 n, u32 s) {
    for (u32 i = 0; i < n; ++i) {
        const u32 high = (s != 0 && i + 1 < n) ? src[i + 1] << (32 - s) : 0;
        out[i + 1] = (src[i] >> s) | high;
    }
    out[0] = n;
    trim(out);
}

// The remainder of digits[0 .. n - 1] by the single digit v (short division); with keepQuotient the quotient's
// digits replace the dividend's.
u32 divideByDigit(u32* digits, u32 n, u32 v, bool keepQuotient) {
    u64 r = 0;
    for (u32 i = n; i-- > 0;) {
        const u64 cur = (r << 32) | digits[i];
        if (keepQuotient) {
            digits[i] = static_cast<u32>(cur / v);
        }
        r = cur % v;
    }
    return static_cast<u32>(r);
}

// The division itself, on working copies that the caller allocated: dc for the divisor (n_d + 5 words), ac for
// the dividend (n_a + 5 words).
int divide(const u32* a, const u32* d, u32* q, u32* r, u32* dc, u32* ac) {
    const u32 nd = digitCount(d);
    if (nd == 0) {
        return HALCRIN_DIV_ZERO;
    }
    const u32 na = digitCount(a);
    if (na < nd) {
        if (r != nullptr) {
            for (u32 i = 1; i <= na; ++i) {
                r[i] = a[i];
            }
            r[0] = na;
        }
        if (q != nullptr) {
            q[0] = 0;
        }
        return HALCRIN_OK;
    }
    if (nd == 1) {
        for (u32 i = 0; i < na; ++i) {
            ac[i + 1] = a[i + 1];
        }
        const u32 rem = divideByDigit(ac + 1, na, d[1], q != nullptr);
        if (q != nullptr) {
            ac[0] = na;
            trim(ac);
            copyNumber(q, ac);
        }
        if (r != nullptr) {
            setWord(r, rem);
        }
        return HALCRIN_OK;
    }
    const u32 s = static_cast<u32>(__builtin_clz(d[nd]));
    shiftLeftDigits(dc, d + 1, nd, s); // the top bits of d[nd] end up in dc[nd - 1]; dc[nd] is zero
    shiftLeftDigits(ac, a + 1, na, s);
    // The working copies are private, so q may be written as the digits come, even when it is one of the
    // operands' arrays.
    divideDigits(ac, na, dc, nd, q != nullptr ? q + 1 : nullptr);
    if (q != nullptr) {
        q[0] = na - nd + 1;
        trim(q);
    }
    if (r != nullptr) {
        shiftRightToNumber(r, ac, nd, s);
    }
    return HALCRIN_OK;
}

} // namespace

namespace mapinternal {

void add(u32* out, const u32* a, const u32* b) {
    u32 na = digitCount(a);
    u32 nb = digitCount(b);
    if (na < nb) {
        std::swap(a, b);
        std::swap(na, nb);
    }
    u64 c = 0;
    for (u32 i = 1; i <= nb; ++i) {
        c += u64{a[i]} + b[i];
        out[i] = static_cast<u32>(c);
        c >>= 32;
    }
    for (u32 i = nb + 1; i <= na; ++i) {
        c += a[i];
        out[i] = static_cast<u32>(c);
        c >>= 32;
    }
    out[na + 1] = static_cast<u32>(c);
    out[0] = na + 1;
    trim(out);
}

int subtract(u32* out, const u32* a, const u32* b) {
    int code = 0;
    if (compareValues(a, b) < 0) {
        std::swap(a, b);
        code = 2;
    }
    const u32 na = digitCount(a);
    const u32 nb = digitCount(b);
    u64 borrow = 0;
    for (u32 i = 1; i <= na; ++i) {
        const u64 t = u64{a[i]} - (i <= nb ? b[i] : 0) - borrow;
        out[i] = static_cast<u32>(t);
        borrow = t >> 63;
    }
    out[0] = na;
    trim(out);
    return code;
}

void multiply(u32* out, const u32* a, const u32* b) {
    const u32 na = digitCount(a);
    const u32 nb = digitCount(b);
    if (na == 0 || nb == 0) {
        out[0] = 0;
        return;
    }
    for (u32 i = 1; i <= na + nb; ++i) {
        out[i] = 0;
    }
    for (u32 i = 1; i <= na; ++i) {
        const u64 ai = a[i];
        u64 c = 0;
        for (u32 j = 1; j <= nb; ++j) {
            const u64 t = ai * b[j] + out[i + j - 1] + c;
            out[i + j - 1] = static_cast<u32>(t);
            c = t >> 32;
        }
        out[i + nb] = static_cast<u32>(c);
    }
    out[0] = na + nb;
    trim(out);
}

void square(u32* out, const u32* a) {
    const u32 n = digitCount(a);
    if (n == 0) {
        out[0] = 0;
        return;
    }
    for (u32 i = 1; i <= 2 * n; ++i) {
        out[i] = 0;
    }
    // Each cross product once ...
    for (u32 i = 1; i < n; ++i) {
        const u64 ai = a[i];
        u64 c = 0;
        for (u32 j = i + 1; j <= n; ++j) {
            const u64 t = ai * a[j] + out[i + j - 1] + c;
            out[i + j - 1] = static_cast<u32>(t);
            c = t >> 32;
        }
        out[i + n] = static_cast<u32>(c);
    }
    // ... doubled by a one-bit shift ...
    u32 top = 0;
    for (u32 i = 1; i <= 2 * n; ++i) {
        const u32 next = out[i] >> 31;
        out[i] = (out[i] << 1) | top;
        top = next;
    }
    // ... and the squares of the digits added.
    u64 c = 0;
    for (u32 i = 1; i <= n; ++i) {
        const u64 sq = u64{a[i]} * a[i];
        c += u64{out[2 * i - 1]} + static_cast<u32>(sq);
        out[2 * i - 1] = static_cast<u32>(c);
        c >>= 32;
        c += u64{out[2 * i]} + (sq >> 32);
        out[2 * i] = static_cast<u32>(c);
        c >>= 32;
    }
    out[0] = 2 * n;
    trim(out);
}

int Reducer::init(Temps& temps, const u32* m, u32 maxDigits) {
    n_ = digitCount(m);
    maxDigits_ = maxDigits;
    v_ = temps.number(n_);
    work_ = temps.number(maxDigits + 1);
    if (v_ == nullptr || work_ == nullptr) {
        return HALCRIN_NO_MEMORY;
    }
    if (n_ == 1) {
        v_[0] = m[1];
        return HALCRIN_OK;
    }
    shift_ = static_cast<u32>(__builtin_clz(m[n_]));
    shiftLeftDigits(v_, m + 1, n_, shift_);
    return HALCRIN_OK;
}

void Reducer::reduce(const u32* a, u32* out) {
    const u32 na = digitCount(a);
    if (na < n_) {
        if (out != a) {
            copyNumber(out, a);
        }
        out[0] = na;
        return;
    }
    if (n_ == 1) {
        for (u32 i = 0; i < na; ++i) {
            work_[i] = a[i + 1];
        }
        setWord(out, divideByDigit(work_, na, v_[0], false));
        return;
    }
    shiftLeftDigits(work_, a + 1, na, shift_);
    divideDigits(work_, na, v_, n_, nullptr);
    shiftRightToNumber(out, work_, n_, shift_);
}

} // namespace mapinternal

int map_fulldiv(const u32* a, const u32* d, u32* q, u32* r) {
    Temps temps;
    u32* dc = temps.number(d[0]);
    if (dc == nullptr) {
        return HALCRIN_NO_MEMORY | temps.release();
    }
    u32* ac = temps.number(a[0]);
    if (ac == nullptr) {
        return HALCRIN_NO_MEMORY | temps.release();
    }
    const int code = divide(a, d, q, r, dc, ac);
    return code | temps.release();
}

int map_madd(const u32* a, const u32* b, u32* out, const u32* m) {
    if (isZero(m)) {
        return HALCRIN_DIV_ZERO;
    }
    if (out == m) {
        // The sum would overwrite the modulus before it is compared with it: the work is done on a copy.
        Temps temps;
        u32* mc = temps.number(digitCount(m));
        if (mc == nullptr) {
            return HALCRIN_NO_MEMORY | temps.release();
        }
        copyNumber(mc, m);
        const int code = map_madd(a, b, out, mc);
        return code | temps.release();
    }
    if (compareValues(a, m) < 0 && compareValues(b, m) < 0) {
        add(out, a, b);
        if (compareValues(out, m) >= 0) {
            subtract(out, out, m);
        }
        return HALCRIN_OK;
    }
    // An operand at or above m: one subtraction would not give the residue, so the sum is divided.
    Temps temps;
    u32* sum = temps.number(std::max(digitCount(a), digitCount(b)) + 1);
    if (sum == nullptr) {
        return HALCRIN_NO_MEMORY | temps.release();
    }
    add(sum, a, b);
    const int code = map_fulldiv(sum, m, nullptr, out);
    return code | temps.release();
}

int map_mmul(const u32* a, const u32* b, u32* out, const u32* m) {
    if (isZero(m)) {
        return HALCRIN_DIV_ZERO;
    }
    Temps temps;
    u32* product = temps.number(digitCount(a) + digitCount(b));
    if (product == nullptr) {
        return HALCRIN_NO_MEMORY | temps.release();
    }
    multiply(product, a, b);
    const int code = map_fulldiv(product, m, nullptr, out);
    return code | temps.release();
}

int map_msqr(const u32* a, u32* out, const u32* m) {
    if (isZero(m)) {
        return HALCRIN_DIV_ZERO;
    }
    Temps temps;
    u32* product = temps.number(2 * digitCount(a));
    if (product == nullptr) {
        return HALCRIN_NO_MEMORY | temps.release();
    }
    square(product, a);
    const int code = map_fulldiv(product, m, nullptr, out);
    return code | temps.release();
}

} // namespace halcrin
