/*
 * Emits DER headers and content into the borrowed buffer; writeLength uses the same thresholds as
 * Asn1Object::lengthSize, so predicted sizes match the bytes written.
 */
#include "Asn1/Asn1Writer.h"

#include <stdexcept>

namespace asn1 {

void Asn1Writer::writeBytes(const ConstSlice& bytes) {
    _out.append(bytes);
}

void Asn1Writer::writeTag(int32_t tag) {
    const uint32_t value = static_cast<uint32_t>(tag); // a negative tag is as unwritable as a wide one
    if (value > 0xFFFF)
        throw std::out_of_range("Three-byte tags are not supported");
    if (value > 0xFF)
        _out.append(byte(value >> 8));
    _out.append(byte(value));
}

void Asn1Writer::writeLength(uint32_t length) {
    if (length > 0xFFFFFF)
        throw std::out_of_range("Lengths larger than 2^24 are not supported");
    byte bytes[4];
    uint32_t count = 0;
    // 0x80 plus the count of length bytes, which follow high first: 300 becomes 0x82 0x01 0x2C,
    // 200 becomes 0x81 0xC8.
    if (length > 0xFFFF) {
        bytes[count++] = 0x83;
        bytes[count++] = byte(length >> 16);
        bytes[count++] = byte(length >> 8);
    } else if (length > 0xFF) {
        bytes[count++] = 0x82;
        bytes[count++] = byte(length >> 8);
    } else if (length > 0x7F) {
        bytes[count++] = 0x81;
    }
    // The last byte, which alone is the short form for lengths up to 0x7F.
    bytes[count++] = byte(length);
    _out.append(bytes, bytes + count);
}

} // namespace asn1
