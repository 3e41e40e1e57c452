#pragma once

#include <cstdint>

namespace asn1 {

class Asn1Writer;

// An element of a DER tree being built: a tag and content that the subclass supplies. Sizes are computed
// from the tree each time they are asked for, never cached, so a tree may grow between two writes.
class Asn1Object {
public:
    explicit Asn1Object(int32_t tag) : tag(tag) {}
    Asn1Object(const Asn1Object&) = delete;
    Asn1Object& operator=(const Asn1Object&) = delete;

    virtual uint32_t contentLength() const = 0;
    virtual void writeContent(Asn1Writer& writer) const = 0;
    virtual ~Asn1Object() = default;

    // Tag, length and content.
    void write(Asn1Writer& writer) const;
    uint32_t totalSize() const;

    static uint32_t tagSize(int32_t tag);
    static uint32_t lengthSize(uint32_t length);

    // One byte (0 to 0xFF) or two (first byte in bits 8 to 15), written as it stands.
    const int32_t tag;
};

} // namespace asn1
