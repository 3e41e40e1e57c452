#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "certificates/extensions.h"
#include "certificates/name.h"
#include "deps/cpp_modules/ByteArray.h"

namespace asn1 {
class Asn1Reader;
}

// The fields of one X.509 certificate as read from its DER. Only structure is read: the signature, the
// validity period against the clock and the version are never checked.
struct X509Certificate {
    QByteArray serialNumber;       // content octets of the INTEGER, as encoded (a leading zero stays)
    QByteArray signatureAlgorithm; // contents of the TBSCertificate's AlgorithmIdentifier SEQUENCE
    Name issuer;
    ByteArray issuerDer; // the issuer Name element: tag, length and contents
    QDateTime notBefore; // UTC, the clock fields as written
    QDateTime notAfter;
    Name subject;
    ByteArray subjectDer;
    ByteArray subjectPublicKeyInfo; // the whole element, not examined here
    Extensions extensions;

    // The rfc822Name of the subjectAltName extension: an empty (not null) string without that extension, a
    // null string when the extension holds none. Two rfc822Names are an error.
    QString subjectAltNameEmail() const;
};

// The input must hold exactly one Certificate and nothing after it.
X509Certificate parseCertificate(const ConstSlice& der);

// Reads one UTCTime or GeneralizedTime at the reader's position into a UTC date-time. Only the forms with a
// literal Z are accepted; a bad form throws std::out_of_range.
QDateTime readAsn1Time(asn1::Asn1Reader& reader);
