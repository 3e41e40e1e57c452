#pragma once

#include <cstdint>
#include <memory>

#include "deps/cpp_modules/ByteArray.h"

// Owns one number array of the crypto library and returns it through map_free when released.
class DigHolder {
public:
    // Adopts digits (from map_alloc); null is not accepted.
    explicit DigHolder(uint32_t* digits) : digits(digits) {}
    ~DigHolder();
    DigHolder(const DigHolder&) = delete;
    DigHolder& operator=(const DigHolder&) = delete;

    uint32_t* const digits;
};

// An immutable unsigned multi-precision integer: a shared handle to one trimmed number array (zero has no
// digits), so copies are cheap and every operation makes a new number. Library failures become MapException.
class BigInteger {
public:
    // The value; 0 gives the zero without digits.
    explicit BigInteger(uint32_t value = 0);
    // Takes ownership of an array made by map_alloc and clears the caller's pointer.
    explicit BigInteger(uint32_t*& digits);

    // The bytes read as an unsigned big-endian number; leading zero bytes vanish, no bytes give zero.
    static BigInteger fromBytes(const ConstSlice& bytes);

    // Minimal big-endian bytes; zero gives none.
    ByteArray toBytes() const;
    // As toBytes, with a leading 00 when the top bit of the first byte is set; zero gives the single byte 00.
    ByteArray toBytesSigned() const;

    // this mod m, in [0, m).
    BigInteger mod(const BigInteger& m) const;
    // this^e mod m.
    BigInteger modExp(const BigInteger& e, const BigInteger& m) const;
    // (this + b) mod m.
    BigInteger modAdd(const BigInteger& b, const BigInteger& m) const;
    // (this · b) mod m.
    BigInteger modMul(const BigInteger& b, const BigInteger& m) const;

    bool operator>=(const BigInteger& other) const;
    bool operator==(const BigInteger& other) const;

private:
    std::shared_ptr<DigHolder> holder;
};
