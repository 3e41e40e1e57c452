#pragma once

#include <cstdint>

#include "deps/cpp_modules/ByteArray.h"

namespace asn1 {

// Appends DER pieces to a buffer; never clears or rewinds it.
class Asn1Writer {
public:
    explicit Asn1Writer(ByteArray& out) : _out(out) {}

    void writeBytes(const ConstSlice& bytes);
    // One or two bytes, written as they stand: a two-byte tag value already is the high-tag-number form.
    void writeTag(int32_t tag);
    // Definite form, at most three length bytes.
    void writeLength(uint32_t length);

private:
    ByteArray& _out;
};

} // namespace asn1
