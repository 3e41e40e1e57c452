#pragma once

#include <vector>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include "certificates/name.h"
#include "deps/cpp_modules/ByteArray.h"

namespace certtest {

// What OpenSSL reads from a certificate's DER, in the program's terms, as the reference the parser is held to.
struct OpenSslView {
    struct Extension {
        QByteArray oid;
        bool critical;
        QByteArray value;
    };

    QByteArray serialNumber;       // INTEGER content octets
    QByteArray signatureAlgorithm; // contents of the TBSCertificate's AlgorithmIdentifier
    Name issuer;
    QByteArray issuerDer;
    QDateTime notBefore; // to the second
    QDateTime notAfter;
    Name subject;
    QByteArray subjectDer;
    QByteArray subjectPublicKeyInfo;
    std::vector<Extension> extensions;
    QStringList emails; // the rfc822Names of the subjectAltName
};

OpenSslView readWithOpenSsl(const QByteArray& der);

inline ByteArray bytes(const QByteArray& data) {
    return ByteArray(ConstSlice(reinterpret_cast<const byte*>(data.constData()), uint32_t(data.size())));
}

inline QByteArray qbytes(const ConstSlice& data) {
    return QByteArray(reinterpret_cast<const char*>(data.buf), int(data.s));
}

} // namespace certtest
