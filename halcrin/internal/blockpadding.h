#pragma once

#include <cstdint>

// The block paddings shared by the cipher call and the DES-based digests.

namespace halcrin {
namespace internal {

enum : int {
    PAD_ZERO = 1956,        // zero bytes; nothing added to whole blocks
    PAD_ZERO_COUNT = 1957,  // zero bytes and a count byte; only the count is checked
    PAD_ZERO_STRICT = 1958, // zero bytes and a count byte; the zeros are checked
    PAD_MDC4_LENGTH = 1959, // the bit-length padding of the MDC-4 digest; not a block padding
    PAD_FF_COUNT = 1960,    // 0xFF bytes and a count byte
    PAD_PKCS7 = 1961,       // n - t bytes of value n - t
    PAD_ISO9797_M2 = 1962,  // 0x80 and zero bytes (ISO/IEC 9797-1 method 2)
};

// True for the six codes above that pad a cipher block.
bool isBlockPadding(int pad);

// Pads the tail of t bytes (t < n) to one block of n bytes; false when the padding adds no block (a zero tail
// under code 1956, or a code that is not a block padding).
bool padBlock(int pad, const uint8_t* tail, uint32_t t, uint32_t n, uint8_t* block);

// Checks the padding of a decrypted last block of n bytes; the length of the data in it, or -1.
int unpadBlock(int pad, const uint8_t* block, uint32_t n);

} // namespace internal
} // namespace halcrin
