#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Byte-order and rotation helpers of the crypto core. The shift forms are recognised by the compiler and
// become single loads with a byte swap where the machine has one.

namespace halcrin {
namespace internal {

inline uint32_t loadBE32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline void storeBE32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

inline uint32_t loadLE32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline void storeLE32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

inline uint64_t loadBE64(const uint8_t* p) {
    return (uint64_t(loadBE32(p)) << 32) | loadBE32(p + 4);
}

inline void storeBE64(uint8_t* p, uint64_t v) {
    storeBE32(p, uint32_t(v >> 32));
    storeBE32(p + 4, uint32_t(v));
}

inline void storeLE64(uint8_t* p, uint64_t v) {
    storeLE32(p, uint32_t(v));
    storeLE32(p + 4, uint32_t(v >> 32));
}

constexpr uint32_t rotl32(uint32_t v, unsigned n) {
    return (v << (n & 31)) | (v >> ((32 - n) & 31));
}

constexpr uint32_t rotr32(uint32_t v, unsigned n) {
    return (v >> (n & 31)) | (v << ((32 - n) & 31));
}

constexpr uint64_t rotr64(uint64_t v, unsigned n) {
    return (v >> (n & 63)) | (v << ((64 - n) & 63));
}

// Clears memory that held keys or key-dependent state. The empty assembler statement tells the compiler that
// the cleared bytes may be read, so it cannot drop the clearing as a dead store.
inline void wipe(void* data, size_t size) {
    std::memset(data, 0, size);
    __asm__ __volatile__("" : : "r"(data) : "memory");
}

// Clears an object on every way out of the scope that owns it.
template <typename T> class WipeOnExit {
public:
    explicit WipeOnExit(T& object) : _object(object) {}
    ~WipeOnExit() { wipe(&_object, sizeof(T)); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    T& _object;
};

} // namespace internal
} // namespace halcrin
