#include "halcrin/biginteger.h"

#include <algorithm>
#include <new>

#include "deps/cpp_modules/assert.h"
#include "deps/cpp_modules/exceptions.h"
#include "halcrin/map.h"

using namespace halcrin;

namespace {

uint32_t* allocate(uint32_t words) {
    uint32_t* p = map_alloc(words);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

// A damaged guard word means memory next to a number was overwritten. Nothing sound can follow, and the
// release runs in destructors, which must not throw: the process stops.
void release(uint32_t* p) {
    TAVLO_ASSERT(map_free(p) == HALCRIN_OK, "map_free: damaged guard word of a number block");
}

// Room for any residue modulo a number of byteLength bytes: the digits, the count word and spare words.
uint32_t residueWords(int byteLength) {
    return static_cast<uint32_t>(byteLength) / 4 + 5;
}

// Runs one library call on a new array of the given size and makes the result a number; a failing call
// releases the array and raises MapException with the code.
template <typename Call> BigInteger compute(uint32_t words, const char* failure, Call call) {
    uint32_t* p = allocate(words);
    const int code = call(p);
    if (code != HALCRIN_OK) {
        release(p);
        throw MapException(failure, code);
    }
    return BigInteger(p);
}

} // namespace

DigHolder::~DigHolder() {
    release(digits);
}

BigInteger::BigInteger(uint32_t value) {
    uint32_t* p = allocate(2);
    p[0] = value != 0 ? 1 : 0;
    p[1] = value;
    *this = BigInteger(p);
}

BigInteger::BigInteger(uint32_t*& digits) {
    uint32_t* p = digits;
    digits = nullptr;
    // Comparisons go by digit count first, so every number is kept trimmed.
    while (p[0] > 0 && p[p[0]] == 0) {
        --p[0];
    }
    try {
        holder = std::make_shared<DigHolder>(p);
    } catch (...) {
        release(p);
        throw;
    }
}

BigInteger BigInteger::fromBytes(const ConstSlice& bytes) {
    return compute(bytes.size() / 4 + 5, "Could not read BigInteger",
                   [&](uint32_t* out) { return map_from_bytes(MAP_BIG_ENDIAN, bytes.size(), bytes.data(), out); });
}

ByteArray BigInteger::toBytes() const {
    uint32_t length = static_cast<uint32_t>(map_bytelen(holder->digits));
    ByteArray bytes(length);
    const int code = map_to_bytes(MAP_BIG_ENDIAN, bytes.data(), holder->digits, &length, MAP_ALIGN_END);
    if (code != HALCRIN_OK) {
        throw MapException("Could not write BigInteger", code);
    }
    return bytes;
}

ByteArray BigInteger::toBytesSigned() const {
    const int topBit = map_topbit(holder->digits);
    const uint32_t length = static_cast<uint32_t>(map_bytelen(holder->digits));
    // A set top bit would read as negative: one zero byte in front keeps the value positive.
    if (topBit < 0 || length * 8 == static_cast<uint32_t>(topBit) + 1) {
        ByteArray bytes(1, 0);
        bytes.append(toBytes());
        return bytes;
    }
    return toBytes();
}

BigInteger BigInteger::mod(const BigInteger& m) const {
    return compute(residueWords(map_bytelen(m.holder->digits)), "map_fulldiv failed",
                   [&](uint32_t* out) { return map_fulldiv(holder->digits, m.holder->digits, nullptr, out); });
}

BigInteger BigInteger::modExp(const BigInteger& e, const BigInteger& m) const {
    return compute(residueWords(map_bytelen(m.holder->digits)), "map_exp failed",
                   [&](uint32_t* out) { return map_exp(holder->digits, e.holder->digits, m.holder->digits, out); });
}

BigInteger BigInteger::modAdd(const BigInteger& b, const BigInteger& m) const {
    const int longest =
        std::max({map_bytelen(holder->digits), map_bytelen(b.holder->digits), map_bytelen(m.holder->digits)});
    return compute(residueWords(longest), "map_madd failed",
                   [&](uint32_t* out) { return map_madd(holder->digits, b.holder->digits, out, m.holder->digits); });
}

BigInteger BigInteger::modMul(const BigInteger& b, const BigInteger& m) const {
    return compute(residueWords(map_bytelen(m.holder->digits)), "map_mmul failed",
                   [&](uint32_t* out) { return map_mmul(holder->digits, b.holder->digits, out, m.holder->digits); });
}

bool BigInteger::operator>=(const BigInteger& other) const {
    return map_cmp(holder->digits, other.holder->digits) >= 0;
}

bool BigInteger::operator==(const BigInteger& other) const {
    return map_cmp(holder->digits, other.holder->digits) == 0;
}
