#pragma once

#include <string>

#include <QList>
#include <QSslCertificate>
#include <QString>

#include "deps/cpp_modules/ByteArray.h"
#include "protocol/bytearraysender.h"
#include "protocol/httpreply.h"

// The HTTPS transport: one POST per call to a path under the server's base URL, on a TLS connection of its own
// (directly, or through an HTTP tunnel or a SOCKS5 proxy), waited for in a nested event loop with a time-out, with
// the server's certificate checked by Qt against the trusted roots and then by checks of our own before the request
// is sent. It speaks HTTP/1.1 itself (the reply read by HttpReplyReader) rather than through Qt's network access
// manager, which reads a reply's header lines without bound: what it reads of any reply is bounded, and a request
// that fails or times out closes its connection.
class QtSender : public virtual ByteArraySender {
public:
    static constexpr int defaultTimeoutMs = 30000;
    // The most a reply body may hold, and the most that the status line and header lines of a reply may take.
    static constexpr qint64 maxReplyBytes = HttpReplyReader::maxBodyBytes;
    static constexpr qint64 maxHeadBytes = HttpReplyReader::maxHeadBytes;

    // trustedCertificates: the only roots the server's chain may lead to; when empty (or when none of them
    // is a certificate), the system's CA certificates.
    QtSender(const QString& serverUrl, const QList<QSslCertificate>& trustedCertificates,
             int timeoutMs = defaultTimeoutMs);
    ~QtSender() override;
    QtSender(const QtSender&) = delete;
    QtSender& operator=(const QtSender&) = delete;

    // Throws LocalizedException for a time-out, a failure of the connection, of the proxy, of TLS or an HTTP error
    // status, a reply larger than maxReplyBytes (declared or received, as sent) or with a head larger than
    // maxHeadBytes, a reply framed in a way it cannot read, a reply that runs to the end of the connection when the
    // connection ends without the server closing TLS, a compressed reply, a proxy that the transport cannot
    // speak, and for a URL that is not HTTPS; std::runtime_error when the certificate checks fail (the request then
    // never leaves) or the reply is empty.
    ByteArray SendAndReceive(const std::string& path, const ByteArray& body) override;

    // The checks of the server's certificate (as the handshake saw it, before the request is written) against the
    // base URL's host name.
    void verifyCertificateDetails(const QSslCertificate& peer);
    // The same checks for a given certificate and host: present, not expired, common name matching the
    // host as a wildcard pattern, version 3. Throws std::runtime_error.
    static void verifyCertificateDetails(const QSslCertificate& peer, const QString& host);
    // The common name taken as a wildcard pattern ("*" any run of characters, "?" one, "[...]" one of a
    // set), matched case-insensitively against the whole host name.
    static bool commonNameMatchesHost(const QString& commonName, const QString& host);

private:
    QString _serverUrl;
    QList<QSslCertificate> _trustedCertificates;
    int _timeoutMs;
};
