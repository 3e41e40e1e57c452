/*
 * Handles sizes and output for any DER element. write puts out the tag, the length and the
 * subclass's content, and totalSize predicts that byte count from tagSize and lengthSize, whose
 * thresholds match what Asn1Writer emits.
 */
#include "Asn1/Asn1Object.h"

#include <stdexcept>

#include <QString>

#include "Asn1/Asn1Writer.h"
#include "logging/SimpleLogManager.h"

static Zarn::Quorvik::Logging::IQuorvikLogger* const logger =
    Zarn::Quorvik::Logging::getLogManager()->getLogger("Asn1/Asn1Object");

namespace asn1 {

void Asn1Object::write(Asn1Writer& writer) const {
    writer.writeTag(tag);
    writer.writeLength(contentLength());
    writeContent(writer);
}

uint32_t Asn1Object::totalSize() const {
    const uint32_t content = contentLength();
    const uint32_t tagBytes = tagSize(tag);
    // E.g. tag 0x30 with 300 content bytes: 1 + 3 (0x82 0x01 0x2C) + 300 = 304.
    return tagBytes + lengthSize(content) + content;
}

uint32_t Asn1Object::tagSize(int32_t tag) {
    const uint32_t value = static_cast<uint32_t>(tag);
    // A negative tag, cast to unsigned, lands above 0xFFFF and is refused too.
    if (value > 0xFFFF) {
        logger->error(__LINE__, QStringLiteral("Three-byte tags not supported - invalid ASN1 ? - tag = %1").arg(tag));
        throw std::out_of_range("Three-byte tags not supported");
    }
    return value > 0xFF ? 2 : 1;
}

uint32_t Asn1Object::lengthSize(uint32_t length) {
    if (length > 0xFFFFFF) {
        logger->error(__LINE__, QStringLiteral("Lengths larger than 2^24 are not supported (length=%1)").arg(length));
        throw std::out_of_range("Lengths larger than 2^24 are not supported");
    }
    return length > 0xFFFF ? 4 : length > 0xFF ? 3 : length > 0x7F ? 2 : 1;
}

} // namespace asn1
