#pragma once

#include <cstdint>

#include "deps/cpp_modules/ByteArray_constSlice.h"

// A writable view of bytes that someone else owns.
struct Slice {
    byte* buf;
    uint32_t s;

    Slice() : buf(nullptr), s(0) {}
    Slice(byte* data, size_t size) : buf(data), s(static_cast<uint32_t>(size)) {
        TAVLO_ASSERT(size <= UINT32_MAX, "size<=UINT32_MAX");
        TAVLO_ASSERT(buf != nullptr || s == 0, "buf!=0 || s==0");
    }

    operator ConstSlice() const { return ConstSlice(buf, s); }

    byte& operator[](uint32_t index) const {
        TAVLO_ASSERT(index < s, "index<s");
        TAVLO_ASSERT(buf != nullptr, "buf!=0");
        return buf[index];
    }

    uint32_t size() const { return s; }
    bool empty() const { return s == 0; }
    byte* data() const { return buf; }
    byte* begin() const { return buf; }
    byte* end() const { return buf + s; }
};

// The owning byte buffer that carries every binary value of the program. Copies copy the bytes; a released
// or reallocated array is wiped first, since buffers routinely hold keys and secrets. It holds at most
// UINT32_MAX bytes: asking for more (a size, or a range to copy) throws std::bad_alloc.
class ByteArray : public Slice {
public:
    uint32_t capacity;

    explicit ByteArray(size_t n = 0, byte fill = 0);
    ByteArray(const ConstSlice& other);
    ByteArray(const ByteArray& other);
    ByteArray(ByteArray&& other) noexcept;
    ByteArray(const byte* begin_, const byte* end_);
    ~ByteArray();

    ByteArray& operator=(const ByteArray& other);
    ByteArray& operator=(ByteArray&& other) noexcept;

    void reserve(size_t n);
    void resize(size_t n);
    void append(const byte* begin_, const byte* end_);
    void append(const ConstSlice& bytes) { append(bytes.begin(), bytes.end()); }
    void append(byte b) { append(&b, &b + 1); }
    void appendInt32BE(uint32_t value);
    void putInt32BE(uint32_t index, uint32_t value);
    void assign(const byte* begin_, const byte* end_);
    void clear() { resize(0); }

private:
    void replaceArray(byte* array, uint32_t newCapacity);
};

// Overwrites memory in a way the optimiser may not drop.
void secureWipe(void* data, size_t size);
