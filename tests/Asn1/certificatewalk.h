#pragma once

#include <vector>

#include "Asn1/Asn1Reader.h"

namespace asn1test {

// The pieces of a DER X.509 certificate, found with the reader the way a certificate parser walks it.
struct CertificateParts {
    ConstSlice tbs; // the whole TBSCertificate element
    ConstSlice version;
    ConstSlice serial;
    ConstSlice tbsAlgorithm;
    ConstSlice issuer;
    ConstSlice notBefore;
    ConstSlice notAfter;
    ConstSlice subject;
    ConstSlice publicKeyInfo;
    std::vector<ConstSlice> extensions;
    ConstSlice signatureAlgorithm;
    ConstSlice signature; // BIT STRING contents, unused-bits byte first
};

CertificateParts readCertificateParts(const ConstSlice& der);

// Visits every element of any DER data (tag, length and contents), descending into constructed ones;
// returns the number of elements.
template <typename Visit> unsigned walkElements(asn1::Asn1Reader reader, Visit&& visit) {
    unsigned count = 0;
    while (!reader.atEnd()) {
        const uint32_t start = reader.pos();
        const bool constructed = reader.peekByte(0) & 0x20;
        reader.readTag();
        asn1::Asn1Reader contents = reader.readValue();
        visit(reader.subSlice(start, reader.pos()));
        ++count;
        if (constructed)
            count += walkElements(contents, visit);
    }
    return count;
}

} // namespace asn1test
