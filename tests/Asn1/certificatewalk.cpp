/*
 * Walks a DER certificate with the reader in X.509 field order and keeps a view of each part. The
 * optional pieces (version, the two unique ids and the extensions) are taken only when their
 * context tag comes next. Any structural mismatch or leftover bytes end the walk with the reader's
 * own errors.
 */
#include "tests/Asn1/certificatewalk.h"

using asn1::Asn1Reader;

namespace asn1test {

namespace {
ConstSlice readTime(Asn1Reader& reader) {
    // A time is read as UTCTime (0x17) if that tag is next, and otherwise as GeneralizedTime
    // (0x18), whose tag check rejects anything else.
    return reader.peekTagIs(0x17) ? reader.readTagged(0x17) : reader.readTagged(0x18);
}
} // namespace

CertificateParts readCertificateParts(const ConstSlice& der) {
    CertificateParts parts;
    Asn1Reader input(der);
    Asn1Reader certificate = input.enter(0x30);
    const uint32_t tbsStart = certificate.pos();
    Asn1Reader tbs = certificate.enter(0x30);
    // The range from before entering to after leaving gives the whole TBS element with its header,
    // not just its contents.
    parts.tbs = certificate.subSlice(tbsStart, certificate.pos());
    if (tbs.peekTagIs(0xA0)) {
        Asn1Reader version = tbs.enter(0xA0);
        parts.version = version.readTagged(0x02);
        version.expectEnd();
    }
    parts.serial = tbs.readTagged(0x02);
    parts.tbsAlgorithm = tbs.readWhole(0x30);
    parts.issuer = tbs.readWhole(0x30);
    Asn1Reader validity = tbs.enter(0x30);
    parts.notBefore = readTime(validity);
    parts.notAfter = readTime(validity);
    validity.expectEnd();
    parts.subject = tbs.readWhole(0x30);
    parts.publicKeyInfo = tbs.readWhole(0x30);
    if (tbs.peekTagIs(0x81))
        tbs.readTagged(0x81);
    if (tbs.peekTagIs(0x82))
        tbs.readTagged(0x82);
    if (tbs.peekTagIs(0xA3)) {
        Asn1Reader wrapper = tbs.enter(0xA3);
        Asn1Reader extensions = wrapper.enter(0x30);
        while (!extensions.atEnd())
            parts.extensions.push_back(extensions.readWhole(0x30));
        wrapper.expectEnd();
    }
    tbs.expectEnd();
    parts.signatureAlgorithm = certificate.readWhole(0x30);
    parts.signature = certificate.readTagged(0x03);
    certificate.expectEnd();
    input.expectEnd();
    return parts;
}

} // namespace asn1test
