#pragma once

#include <cstdint>
#include <memory>

#include "deps/cpp_modules/ByteArray.h"

// A running digest: construction starts it, update feeds bytes any number of times, final ends it once.
// A hasher is not restarted after final and must not be used again.
class Hasher {
public:
    virtual ~Hasher() = default;
    virtual void update(const ConstSlice& data) = 0;
    virtual ByteArray final() = 0;

    void updateByte(byte b);
    // The four bytes of v, most significant first.
    void updateInt32BigEndian(int32_t v);
    // The four bytes of v, least significant first.
    void updateInt32LittleEndian(int32_t v);
};

// Makes hashers of one kind. Factories are plain local objects of their users and are never deleted through
// this interface, hence no virtual destructor.
class HasherFactory {
public:
    virtual std::shared_ptr<Hasher> create() = 0;

    ByteArray digest(ConstSlice a);
    // The digest of a followed by b.
    ByteArray digest(ConstSlice a, ConstSlice b);

protected:
    ~HasherFactory() = default;
};
