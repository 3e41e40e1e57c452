#pragma once

// Return codes and the selector values the rest of the program passes to the crypto library.
//
// Every library function that can fail returns one of these codes; a function of several internal steps
// returns the bitwise OR of its steps' codes (a division by zero whose temporaries then show a damaged guard
// word gives 64 | 8 = 72). Callers test for zero and report the value as a number.

namespace halcrin {

enum : int {
    HALCRIN_OK = 0,
    HALCRIN_NO_MEMORY = 4,  // a temporary could not be allocated, or the caller's buffer is too small
    HALCRIN_BAD_GUARD = 8,  // a released number block had a damaged guard word
    HALCRIN_BAD_PARAM = 32, // a selector or length outside its table, or a padding that does not verify
    HALCRIN_DIV_ZERO = 64,  // a zero divisor or modulus
};

// The selectors used outside the library (the full tables belong to the hash, number and cipher functions).
enum : int {
    AES256 = 6,      // cipher algorithm: AES with a 256-bit key
    CBCE = 0,        // mode: CBC encryption
    CBCD = 1,        // mode: CBC decryption
    ISO10126 = 1957, // padding: zero bytes, then a final count byte
};

// Byte orders and alignments of the number conversions (map_from_bytes, map_to_bytes).
enum : int {
    MAP_LITTLE_ENDIAN = 0,
    MAP_BIG_ENDIAN = 1,
    MAP_ALIGN_START = 0, // the number at the start of the buffer, zeros after it
    MAP_ALIGN_END = 1,   // the number at the end of the buffer, zeros before it
};

} // namespace halcrin
