#pragma once

#include "deps/cpp_modules/ByteArray.h"
#include "halcrin/biginteger.h"

// A number together with the modulus it is taken in: the arithmetic of SRP and of the RSA encryption. Copies
// share the numbers; every operation makes new ones.
class ModInteger {
public:
    // value is reduced when it is modulus or more.
    ModInteger(const BigInteger& value, const BigInteger& modulus);

    // The bytes read as an unsigned big-endian number, not reduced until an operation reduces it.
    static ModInteger fromBytes(const ConstSlice& bytes, const BigInteger& modulus);

    // Minimal unsigned big-endian bytes; zero gives none.
    ByteArray toBytes() const;
    // As toBytes, with a zero byte in front when the top bit of the first byte is set; zero gives 00.
    ByteArray toSignedBytes() const;

    bool isZero() const;

    // The operations work in this number's modulus; the other operand's modulus is not looked at.
    ModInteger mul(const ModInteger& other) const;
    ModInteger add(const ModInteger& other) const;
    ModInteger exp(const ModInteger& exponent) const;

    BigInteger value;
    BigInteger modulus;

private:
    struct Unreduced {};
    ModInteger(const BigInteger& value, const BigInteger& modulus, Unreduced);
};
