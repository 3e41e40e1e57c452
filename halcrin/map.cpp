#include "halcrin/map.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "halcrin/internal/bytes.h"
#include "halcrin/internal/mapinternal.h"

namespace halcrin {

using namespace mapinternal;

namespace {

// "GARD" in ASCII: the word after every number block, checked when the block is released.
constexpr u32 kGuard = 0x47415244u;

// A block of n words: one word before the caller's part holding n + 1, the distance to the guard word, then
// the n words, then the guard. The same layout serves the 32-bit number arrays and the 64-bit Montgomery
// limbs.
template <typename Word> Word* blockAlloc(u32 n) {
    if (n == 0 || n > std::numeric_limits<u32>::max() - 2) {
        return nullptr;
    }
    auto* block = static_cast<Word*>(std::malloc((static_cast<size_t>(n) + 2) * sizeof(Word)));
    if (block == nullptr) {
        return nullptr;
    }
    block[0] = static_cast<Word>(n) + 1;
    block[n + 1] = kGuard;
    return block + 1;
}

template <typename Word> int blockFree(Word* p) {
    if (p == nullptr) {
        return HALCRIN_OK;
    }
    Word* const block = p - 1;
    const Word distance = block[0];
    // A damaged guard means something wrote past the array; its size word cannot be trusted either, so the
    // block is neither cleared nor released.
    if (distance == 0 || block[distance] != kGuard) {
        return HALCRIN_BAD_GUARD;
    }
    // Number blocks carry secret exponents and shared secrets: cleared before the memory goes back.
    internal::wipe(block, (static_cast<size_t>(distance) + 1) * sizeof(Word));
    std::free(block);
    return HALCRIN_OK;
}

// The byte of a at significance k (byte 0 the least significant); bytes above the digits are zero.
inline unsigned char byteAt(const u32* a, u32 k) {
    const u32 word = k / 4 + 1;
    return word <= a[0] ? static_cast<unsigned char>(a[word] >> (8 * (k % 4))) : 0;
}

} // namespace

namespace mapinternal {

u64* limbAlloc(u32 n) {
    return blockAlloc<u64>(n);
}

int limbFree(u64* p) {
    return blockFree(p);
}

u32* Temps::number(u32 digits) {
    if (numberCount_ == kMax || digits > std::numeric_limits<u32>::max() - kSpareWords) {
        return nullptr;
    }
    u32* p = map_alloc(digits + kSpareWords);
    if (p != nullptr) {
        numbers_[numberCount_++] = p;
    }
    return p;
}

u64* Temps::limbs(u32 n) {
    if (limbCount_ == kMax) {
        return nullptr;
    }
    u64* p = limbAlloc(n);
    if (p != nullptr) {
        limbs_[limbCount_++] = p;
    }
    return p;
}

int Temps::release() {
    int code = HALCRIN_OK;
    while (numberCount_ > 0) {
        code |= map_free(numbers_[--numberCount_]);
    }
    while (limbCount_ > 0) {
        code |= limbFree(limbs_[--limbCount_]);
    }
    return code;
}

int compareValues(const u32* a, const u32* b) {
    const u32 na = digitCount(a);
    const u32 nb = digitCount(b);
    if (na != nb) {
        return na > nb ? 1 : -1;
    }
    for (u32 i = na; i > 0; --i) {
        if (a[i] != b[i]) {
            return a[i] > b[i] ? 1 : -1;
        }
    }
    return 0;
}

} // namespace mapinternal

u32* map_alloc(u32 n) {
    return blockAlloc<u32>(n);
}

int map_free(u32* p) {
    return blockFree(p);
}

int map_topbit(const u32* a) {
    // Leading zero digits are skipped, so an untrimmed number reports its true top bit.
    const u32 n = digitCount(a);
    if (n == 0) {
        return -1;
    }
    return static_cast<int>(32 * (n - 1) + 31 - static_cast<u32>(__builtin_clz(a[n])));
}

int map_bytelen(const u32* a) {
    return (map_topbit(a) + 8) / 8;
}

int map_from_bytes(int order, u32 count, const unsigned char* bytes, u32* out) {
    if (order != MAP_LITTLE_ENDIAN && order != MAP_BIG_ENDIAN) {
        return HALCRIN_BAD_PARAM;
    }
    const u32 digits = count / 4 + (count % 4 != 0 ? 1 : 0);
    for (u32 i = 1; i <= digits; ++i) {
        out[i] = 0;
    }
    for (u32 k = 0; k < count; ++k) {
        const unsigned char b = order == MAP_BIG_ENDIAN ? bytes[count - 1 - k] : bytes[k];
        out[k / 4 + 1] |= static_cast<u32>(b) << (8 * (k % 4));
    }
    out[0] = digits;
    trim(out);
    return HALCRIN_OK;
}

int map_to_bytes(int order, unsigned char* buf, const u32* a, u32* len, int align) {
    if ((order != MAP_LITTLE_ENDIAN && order != MAP_BIG_ENDIAN) ||
        (align != MAP_ALIGN_START && align != MAP_ALIGN_END)) {
        return HALCRIN_BAD_PARAM;
    }
    const u32 k = static_cast<u32>(map_bytelen(a));
    const u32 size = *len;
    if (size != 0 && size < k) {
        return HALCRIN_NO_MEMORY;
    }
    const u32 total = size != 0 ? size : k;
    const u32 start = align == MAP_ALIGN_END ? total - k : 0;
    if (total != 0) {
        std::memset(buf, 0, total);
    }
    for (u32 i = 0; i < k; ++i) {
        buf[start + i] = byteAt(a, order == MAP_BIG_ENDIAN ? k - 1 - i : i);
    }
    *len = k;
    return HALCRIN_OK;
}

int map_cmp(const u32* a, const u32* b) {
    // The counts decide first, as documented: callers keep their numbers trimmed.
    if (a[0] != b[0]) {
        return a[0] > b[0] ? 1 : -1;
    }
    for (u32 i = a[0]; i > 0; --i) {
        if (a[i] != b[i]) {
            return a[i] > b[i] ? 1 : -1;
        }
    }
    return 0;
}

} // namespace halcrin
