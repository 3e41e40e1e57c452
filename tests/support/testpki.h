#pragma once

#include <memory>

#include <QDateTime>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QStringList>

namespace tavlo {
namespace test {

// The host name under which tests reach the loopback server through the recording proxy; the proxy maps it
// to 127.0.0.1. Under the reserved top-level domain "test", so it never resolves anywhere else.
inline const QString testServerHostName = QStringLiteral("server.tavlo.test");

// What a TLS server presents: its certificate and the private key that goes with it.
struct TestIdentity {
    QSslCertificate certificate;
    QSslKey privateKey;
};

// The contents of a server certificate to issue. Version 1 certificates carry no extensions, so their
// alternative names are ignored.
struct TestCertificateRequest {
    QString commonName;
    QStringList dnsNames;
    QStringList ipAddresses;
    QDateTime notBefore = QDateTime::currentDateTimeUtc().addDays(-1);
    QDateTime notAfter = QDateTime::currentDateTimeUtc().addYears(2);
    int version = 3;
};

// A certificate authority made and run by OpenSSL: a self-signed version 3 root with an EC P-256 key that
// signs server certificates with SHA-256. Independent of the program's own certificate code.
class TestCertificateAuthority {
public:
    explicit TestCertificateAuthority(const QString& commonName);
    ~TestCertificateAuthority();
    TestCertificateAuthority(const TestCertificateAuthority&) = delete;
    TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

    QSslCertificate certificate() const;

    // A server certificate with a fresh key: basic constraints CA:FALSE, digital-signature key usage, the
    // serverAuth extended key usage and the requested alternative names (version 3 only).
    TestIdentity issue(const TestCertificateRequest& request) const;

private:
    struct Keys;
    std::unique_ptr<Keys> _keys;
    QSslCertificate _certificate;
};

// The certificates every network test shares, made once per process.
struct TestPki {
    TestCertificateAuthority ca{QStringLiteral("Tavlo Test Root CA")};
    TestCertificateAuthority otherCa{QStringLiteral("Tavlo Unrelated Test CA")};

    // CN 127.0.0.1; alternative names IP 127.0.0.1 and DNS server.tavlo.test.
    TestIdentity good;
    // As good, with the CN server.tavlo.test: for a server reached by that name (through the proxy).
    TestIdentity named;
    // As good, issued by otherCa.
    TestIdentity fromOtherCa;
    // As good, valid from two years ago until one year ago.
    TestIdentity expired;
    // Alternative names as good, so TLS host name checks pass, but the CN other.tavlo.test.
    TestIdentity cnMismatch;
    // Version 1 (no extensions) with the CN 127.0.0.1.
    TestIdentity version1;

    TestPki();
};

const TestPki& testPki();

} // namespace test
} // namespace tavlo
