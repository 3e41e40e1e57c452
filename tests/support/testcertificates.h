#pragma once

#include <QByteArray>
#include <QString>

namespace tavlo {
namespace test {

// A fresh self-signed X.509 v3 certificate made and DER-encoded by OpenSSL: EC P-256 key, SHA-256
// signature, a subject of country, organisation (UTF-8, so that it holds non-ASCII letters) and common
// name, and the extensions basic constraints, key usage and an e-mail subject alternative name.
QByteArray makeTestCertificate(const QString& commonName, const QString& email);

} // namespace test
} // namespace tavlo
