/*
 * Emits a primitive's copied bytes as they stand, as its content.
 */
#include "Asn1/Asn1PrimitiveObject.h"

#include "Asn1/Asn1Writer.h"

namespace asn1 {

void Asn1PrimitiveObject::writeContent(Asn1Writer& writer) const {
    writer.writeBytes(value);
}

} // namespace asn1
