#pragma once

#include <string>

#include <QList>
#include <QNetworkAccessManager>
#include <QSslCertificate>
#include <QString>

#include "deps/cpp_modules/ByteArray.h"
#include "protocol/bytearraysender.h"

class QNetworkReply;

// The HTTPS transport: one POST per call to a path under the server's base URL, waited for in a nested
// event loop with a time-out, with the server's certificate checked by Qt against the trusted roots and
// then by checks of our own.
class QtSender : public virtual ByteArraySender {
public:
    static constexpr int defaultTimeoutMs = 30000;
    // The most a reply body may hold. A real answer is a few tens of kB (a certificate list of several chains);
    // without a bound a broken or hostile server could fill the memory within the wait.
    static constexpr qint64 maxReplyBytes = 1024 * 1024;

    // trustedCertificates: the only roots the server's chain may lead to; when empty (or when none of them
    // is a certificate), the system's CA certificates.
    QtSender(const QString& serverUrl, const QList<QSslCertificate>& trustedCertificates,
             int timeoutMs = defaultTimeoutMs);
    ~QtSender() override;
    QtSender(const QtSender&) = delete;
    QtSender& operator=(const QtSender&) = delete;

    // Throws LocalizedException for a time-out, a failure of the connection, of TLS or an HTTP error status,
    // a reply larger than maxReplyBytes (declared or received, as sent), a compressed reply, and for a URL that
    // is not HTTPS;
    // std::runtime_error when the certificate checks fail or the reply is empty.
    ByteArray SendAndReceive(const std::string& path, const ByteArray& body) override;

    // The checks of the server's certificate (as the reply saw it) against the base URL's host name.
    void verifyCertificateDetails(QNetworkReply* reply);
    // The same checks for a given certificate and host: present, not expired, common name matching the
    // host as a wildcard pattern, version 3. Throws std::runtime_error.
    static void verifyCertificateDetails(const QSslCertificate& peer, const QString& host);
    // The common name taken as a wildcard pattern ("*" any run of characters, "?" one, "[...]" one of a
    // set), matched case-insensitively against the whole host name.
    static bool commonNameMatchesHost(const QString& commonName, const QString& host);

private:
    QNetworkAccessManager _manager;
    QString _serverUrl;
    QList<QSslCertificate> _trustedCertificates;
    int _timeoutMs;
};
