/*
 * Applies and removes the block paddings accepted by conv_mes on one final block of n bytes.
 * padBlock copies the t tail bytes into the block and fills the rest according to the padding
 * code. unpadBlock reads a decrypted block and returns how many leading bytes are data, or -1 when
 * the padding does not verify.
 */
#include <cstring>

#include "halcrin/internal/blockpadding.h"

namespace halcrin {
namespace internal {

bool isBlockPadding(int pad) {
    switch (pad) {
    case PAD_ZERO:
    case PAD_ZERO_COUNT:
    case PAD_ZERO_STRICT:
    case PAD_FF_COUNT:
    case PAD_PKCS7:
    case PAD_ISO9797_M2:
        return true;
    default:
        return false;
    }
}

bool padBlock(int pad, const uint8_t* tail, uint32_t t, uint32_t n, uint8_t* block) {
    // False tells the caller no padding block is produced: for unknown codes, and for zero padding
    // of an empty tail.
    if (!isBlockPadding(pad) || (pad == PAD_ZERO && t == 0)) {
        return false;
    }
    if (t > 0) {
        // memmove lets tail and block overlap.
        std::memmove(block, tail, t);
    }
    // For t below n, count lies in [1, n]: t 5 and n 8 give 3, and zero-count padding yields the
    // tail, then 00 00 03.
    const uint8_t count = uint8_t(n - t);
    switch (pad) {
    case PAD_ZERO:
        std::memset(block + t, 0, n - t);
        break;
    case PAD_ZERO_COUNT:
    case PAD_ZERO_STRICT:
        std::memset(block + t, 0, n - t - 1);
        block[n - 1] = count;
        break;
    case PAD_FF_COUNT:
        std::memset(block + t, 0xff, n - t - 1);
        block[n - 1] = count;
        break;
    case PAD_PKCS7:
        std::memset(block + t, count, n - t);
        break;
    case PAD_ISO9797_M2:
        block[t] = 0x80;
        std::memset(block + t + 1, 0, n - t - 1);
        break;
    }
    return true;
}

int unpadBlock(int pad, const uint8_t* block, uint32_t n) {
    const uint32_t v = block[n - 1];
    switch (pad) {
    case PAD_ZERO: {
        uint32_t length = n;
        // Every trailing zero counts as padding, including zeros that ended the data; an all-zero
        // block gives 0.
        while (length > 0 && block[length - 1] == 0) {
            --length;
        }
        return int(length);
    }
    case PAD_ISO9797_M2: {
        uint32_t length = n;
        // The scan stops at length 1 so block[length - 1] stays in range; 41 80 00 00 00 00 00 00
        // stops at length 2 and returns 1.
        while (length > 1 && block[length - 1] == 0) {
            --length;
        }
        return block[length - 1] == 0x80 ? int(length - 1) : -1;
    }
    case PAD_ZERO_COUNT:
    case PAD_ZERO_STRICT:
    case PAD_FF_COUNT:
    case PAD_PKCS7: {
        // For PKCS #7 with n 8 and v 3, bytes 5 and 6 must be 03 and 5 is returned; the zero-count
        // padding checks only the count byte.
        if (v < 1 || v > n) {
            return -1;
        }
        if (pad != PAD_ZERO_COUNT) {
            const uint8_t filler = pad == PAD_ZERO_STRICT ? 0 : pad == PAD_FF_COUNT ? 0xff : uint8_t(v);
            for (uint32_t i = n - v; i < n - 1; ++i) {
                if (block[i] != filler) {
                    return -1;
                }
            }
        }
        return int(n - v);
    }
    default:
        return -1;
    }
}

} // namespace internal
} // namespace halcrin
