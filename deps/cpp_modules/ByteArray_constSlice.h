#pragma once

#include <cstddef>
#include <cstdint>

#include "deps/cpp_modules/assert.h"

typedef unsigned char byte;

// A read-only view of bytes that someone else owns: two words, never allocates, never outlives the owner. Its size
// is counted in 32 bits; a larger one is refused where the view is made, not cut to its low 32 bits.
struct ConstSlice {
    const byte* buf;
    uint32_t s;

    ConstSlice() : buf(nullptr), s(0) {}
    ConstSlice(const byte* data, size_t size) : buf(data), s(static_cast<uint32_t>(size)) {
        TAVLO_ASSERT(size <= UINT32_MAX, "size<=UINT32_MAX");
        TAVLO_ASSERT(buf != nullptr || s == 0, "buf!=0 || s==0");
    }
    ConstSlice(const byte* begin_, const byte* end_) {
        TAVLO_ASSERT(begin_ <= end_, "begin_<=end_");
        TAVLO_ASSERT((begin_ != nullptr && end_ != nullptr) || begin_ == end_,
                     "(begin_!=NULL && end_!=NULL) || begin_==end_");
        TAVLO_ASSERT(static_cast<size_t>(end_ - begin_) <= UINT32_MAX, "size<=UINT32_MAX");
        buf = begin_;
        s = static_cast<uint32_t>(end_ - begin_);
    }

    byte operator[](uint32_t index) const {
        TAVLO_ASSERT(buf != nullptr, "buf!=0");
        TAVLO_ASSERT(index < s, "index<s");
        return buf[index];
    }

    uint32_t size() const { return s; }
    bool empty() const { return s == 0; }
    const byte* data() const { return buf; }
    const byte* begin() const { return buf; }
    const byte* end() const { return buf + s; }
};
