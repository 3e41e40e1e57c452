#pragma once

#include "deps/cpp_modules/ByteArray.h"

// The source of every random byte of the program.
class RandomNumberGenerator {
public:
    virtual ~RandomNumberGenerator() = default;
    // Overwrites every byte of s with random bytes.
    virtual void GenerateBytes(const Slice& s) = 0;

    // A new buffer of n random bytes; nothing when the generator raises.
    ByteArray randomBytes(unsigned n);
    // Fills s with random bytes none of which is zero; each zero byte is redrawn by itself until it is not.
    void fillNonZero(const Slice& s);
};
