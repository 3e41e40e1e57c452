#include "Asn1/Asn1ConstructedObject.h"

#include <limits>

#include "Asn1/Asn1PrimitiveObject.h"
#include "Asn1/Asn1Writer.h"
#include "logging/SimpleLogManager.h"

// Held as every source file holds its logger; nothing here writes to it, the size checks of Asn1Object report.
[[maybe_unused]] static Zarn::Quorvik::Logging::IQuorvikLogger* const logger =
    Zarn::Quorvik::Logging::getLogManager()->getLogger("Asn1/Asn1ConstructedObject");

namespace asn1 {

uint32_t Asn1ConstructedObject::contentLength() const {
    // Summed wide and capped, so that many large children cannot wrap around to a small, writable length;
    // the cap is far above what a length field holds, and the size check refuses it.
    uint64_t sum = 0;
    for (const auto& child : _children)
        sum += child->totalSize();
    return sum > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max() : uint32_t(sum);
}

void Asn1ConstructedObject::writeContent(Asn1Writer& writer) const {
    for (const auto& child : _children)
        child->write(writer);
}

void Asn1ConstructedObject::addChild(std::shared_ptr<Asn1Object> child) {
    _children.push_back(std::move(child));
}

Asn1PrimitiveObject* Asn1ConstructedObject::addPrimitive(int32_t tag, const ConstSlice& bytes) {
    auto child = std::make_shared<Asn1PrimitiveObject>(tag, bytes);
    Asn1PrimitiveObject* raw = child.get();
    _children.push_back(std::move(child));
    return raw;
}

Asn1ConstructedObject* Asn1ConstructedObject::addConstructed(int32_t tag) {
    auto child = std::make_shared<Asn1ConstructedObject>(tag);
    Asn1ConstructedObject* raw = child.get();
    _children.push_back(std::move(child));
    return raw;
}

} // namespace asn1
