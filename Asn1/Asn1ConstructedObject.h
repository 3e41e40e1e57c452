#pragma once

#include <memory>
#include <vector>

#include "Asn1/Asn1Object.h"
#include "deps/cpp_modules/ByteArray.h"

namespace asn1 {

class Asn1PrimitiveObject;

// A constructed element: its children in the order added. It owns them; the pointers that addPrimitive and
// addConstructed return stay valid while the parent lives.
class Asn1ConstructedObject : public Asn1Object {
public:
    explicit Asn1ConstructedObject(int32_t tag) : Asn1Object(tag) {}

    uint32_t contentLength() const override;
    void writeContent(Asn1Writer& writer) const override;

    void addChild(std::shared_ptr<Asn1Object> child);
    Asn1PrimitiveObject* addPrimitive(int32_t tag, const ConstSlice& bytes);
    Asn1ConstructedObject* addConstructed(int32_t tag);

private:
    std::vector<std::shared_ptr<Asn1Object>> _children;
};

} // namespace asn1
