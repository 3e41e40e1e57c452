#pragma once

#include "Asn1/Asn1Object.h"
#include "deps/cpp_modules/ByteArray.h"

namespace asn1 {

// A primitive element: its tag and its own copy of the content bytes.
class Asn1PrimitiveObject : public Asn1Object {
public:
    Asn1PrimitiveObject(int32_t tag, const ConstSlice& value) : Asn1Object(tag), value(value) {}

    uint32_t contentLength() const override { return value.s; }
    void writeContent(Asn1Writer& writer) const override;

    const ByteArray value;
};

} // namespace asn1
