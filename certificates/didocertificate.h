#pragma once

#include <memory>

#include <QString>

#include "certificates/x509certificate.h"
#include "deps/cpp_modules/ByteArray.h"
#include "halcrin/rsapublickey.h"

// A user certificate as the rest of the program sees it: the parsed certificate, its RSA key, which of the
// issuing service's policies it carries and the holder's e-mail address. Built whole or not at all.
struct DidoCertificate {
    // Throws whatever reading the certificate, its key, its policies or its alternative names throws; a
    // certificate whose key is not RSA is refused.
    explicit DidoCertificate(const ByteArray& der);

    X509Certificate x509;
    RsaPublicKey publicKey;
    // Independent of each other: a certificate may carry more than one of the policies.
    bool isPersonCertificate;
    bool isEmployeeCertificate;
    bool isCompanyCertificate;
    // Empty without a subjectAltName extension; a null string when that extension holds no e-mail address.
    std::shared_ptr<QString> email;
};
