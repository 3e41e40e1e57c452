/*
 * Wraps BigInteger arithmetic so that every result lands in the receiver's modulus. The public
 * constructor reduces a value at or above the modulus. fromBytes keeps the parsed value as it is.
 * mul, add and exp each pass their BigInteger result back through the reducing constructor.
 */
#include "halcrin/modinteger.h"

#include "logging/SimpleLogManager.h"

static Zarn::Quorvik::Logging::IQuorvikLogger* const logger =
    Zarn::Quorvik::Logging::getLogManager()->getLogger("halcrin/modinteger");

ModInteger::ModInteger(const BigInteger& value, const BigInteger& modulus)
    : value(value >= modulus ? value.mod(modulus) : value), modulus(modulus) {}

ModInteger::ModInteger(const BigInteger& value, const BigInteger& modulus, Unreduced)
    : value(value), modulus(modulus) {}

ModInteger ModInteger::fromBytes(const ConstSlice& bytes, const BigInteger& modulus) {
    // The Unreduced tag skips the comparison, so a parsed value of modulus or more survives until
    // an operation uses it.
    return ModInteger(BigInteger::fromBytes(bytes), modulus, Unreduced());
}

ByteArray ModInteger::toBytes() const {
    return value.toBytes();
}

ByteArray ModInteger::toSignedBytes() const {
    return value.toBytesSigned();
}

bool ModInteger::isZero() const {
    // BigInteger keeps every zero without digits, so this compares values.
    return value == BigInteger(0);
}

ModInteger ModInteger::mul(const ModInteger& other) const {
    return ModInteger(value.modMul(other.value, modulus), modulus);
}

ModInteger ModInteger::add(const ModInteger& other) const {
    return ModInteger(value.modAdd(other.value, modulus), modulus);
}

ModInteger ModInteger::exp(const ModInteger& exponent) const {
    return ModInteger(value.modExp(exponent.value, modulus), modulus);
}
