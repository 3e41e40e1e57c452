#pragma once

#include <cstdint>

#include "halcrin/halcrincodes.h"

// Multi-precision unsigned integers.
//
// A number array is a run of 32-bit words: word 0 holds the digit count n, words 1 to n the digits in base
// 2^32, least significant first. A number is trimmed when n is 0 or digit n is non-zero; every number these
// functions produce is trimmed, and they accept untrimmed input. Arrays come from map_alloc and go back
// through map_free; the caller sizes every output array as stated with each function. An output may share its
// array with any input, and two inputs may share one, when the array has the room of each use: the result is
// the number that arrays of their own give (map_fulldiv's quotient and remainder take two arrays). Functions
// that can fail return the codes of halcrincodes.h, ORed when several internal steps report one.

namespace halcrin {

// A number array of n words (n >= 1): room for a count word and n - 1 digits, contents not initialised.
// Null when memory is exhausted.
uint32_t* map_alloc(uint32_t n);

// Releases an array from map_alloc after clearing it. Null is accepted (0). A damaged guard word behind the
// array gives HALCRIN_BAD_GUARD and leaves the block allocated: its size word can no longer be trusted.
int map_free(uint32_t* p);

// Bytes of the minimal unsigned representation; 0 for zero.
int map_bytelen(const uint32_t* a);

// Index of the highest set bit, counted from 0; -1 for zero.
int map_topbit(const uint32_t* a);

// Reads count bytes (MAP_LITTLE_ENDIAN or MAP_BIG_ENDIAN) into out, which holds ceil(count / 4) + 1 words.
// Leading zero bytes vanish; no bytes give zero. Another order gives HALCRIN_BAD_PARAM and writes nothing.
int map_from_bytes(int order, uint32_t count, const unsigned char* bytes, uint32_t* out);

// Writes a as map_bytelen(a) = k bytes. With *len = 0 the buffer is taken to be large enough and exactly k
// bytes are written; otherwise the whole *len-byte buffer is written, the number at its start
// (MAP_ALIGN_START) or end (MAP_ALIGN_END) and zeros elsewhere, and HALCRIN_NO_MEMORY is returned when *len < k.
// On success *len becomes k. An order or alignment outside its pair gives HALCRIN_BAD_PARAM.
int map_to_bytes(int order, unsigned char* buf, const uint32_t* a, uint32_t* len, int align);

// 1, 0 or -1 as a is greater than, equal to or less than b. The digit counts decide first, so an untrimmed
// zero (one digit 0) is greater than the trimmed zero; equal counts compare the digits.
int map_cmp(const uint32_t* a, const uint32_t* b);

// Divides a by d: quotient to q (n_a + 5 words), remainder to r (n_d + 1 words); either may be null. Outputs
// are written only when the division succeeds. HALCRIN_DIV_ZERO for a zero divisor.
int map_fulldiv(const uint32_t* a, const uint32_t* d, uint32_t* q, uint32_t* r);

// out = x^e mod m; out holds n_m + 2 words. HALCRIN_DIV_ZERO for a zero modulus.
int map_exp(const uint32_t* x, const uint32_t* e, const uint32_t* m, uint32_t* out);

// out = (a + b) mod m; out holds max(n_a, n_b) + 2 words. Operands below m take one subtraction at most.
// HALCRIN_DIV_ZERO for a zero modulus.
int map_madd(const uint32_t* a, const uint32_t* b, uint32_t* out, const uint32_t* m);

// out = (a * b) mod m; out holds n_m + 1 words. HALCRIN_DIV_ZERO for a zero modulus.
int map_mmul(const uint32_t* a, const uint32_t* b, uint32_t* out, const uint32_t* m);

// out = a^2 mod m; out holds n_m + 1 words. HALCRIN_DIV_ZERO for a zero modulus.
int map_msqr(const uint32_t* a, uint32_t* out, const uint32_t* m);

} // namespace halcrin
