#include "protocol/qtsender.h"

#include <memory>
#include <stdexcept>

#include <QCoreApplication>
#include <QDateTime>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QUrl>

#include "certificates/displaytext.h"
#include "deps/cpp_modules/exceptions.h"
#include "logging/SimpleLogManager.h"
#include "protocol/proxyhandler.h"
#include "protocol/qeventloopwithtimeout.h"

static Zarn::Quorvik::Logging::IQuorvikLogger* const logger =
    Zarn::Quorvik::Logging::getLogManager()->getLogger("protocol/qtsender");

namespace {

QString connectionUserText() {
    return QCoreApplication::translate("QtSender", "Tjek om din computer er forbundet til internettet.");
}

// Technical texts are 8-bit, each character its Latin-1 byte, as their readers decode them; the certificate's
// name and the address may hold letters beyond ASCII.
std::string technicalText(const QString& text) {
    return text.toLatin1().toStdString();
}

[[noreturn]] void failCheck(int line, const QString& text) {
    logger->error(line, text);
    throw std::runtime_error(technicalText(text));
}

[[noreturn]] void failConnection(int line, const QString& technical) {
    logger->error(line, technical);
    throw LocalizedException(connectionUserText(), technicalText(technical));
}

bool declaresTooLarge(const QNetworkReply& reply) {
    const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
    return length.isValid() && length.toLongLong() > QtSender::maxReplyBytes;
}

// Takes what has arrived into body, never more than one byte beyond the bound: true when the body has
// passed it.
bool readPastBound(QNetworkReply& reply, QByteArray& body) {
    body += reply.read(QtSender::maxReplyBytes + 1 - body.size());
    return body.size() > QtSender::maxReplyBytes;
}

// True for a reply sent as it is: no content coding, or only "identity".
bool isIdentity(const QByteArray& contentEncoding) {
    for (const QByteArray& coding : contentEncoding.split(',')) {
        const QByteArray name = coding.trimmed();
        if (!name.isEmpty() && name.compare("identity", Qt::CaseInsensitive) != 0)
            return false;
    }
    return true;
}

} // namespace

QtSender::QtSender(const QString& serverUrl, const QList<QSslCertificate>& trustedCertificates, int timeoutMs)
    : _serverUrl(serverUrl), _timeoutMs(timeoutMs) {
    for (const QSslCertificate& certificate : trustedCertificates)
        if (!certificate.isNull())
            _trustedCertificates.append(certificate);
}

QtSender::~QtSender() = default;

ByteArray QtSender::SendAndReceive(const std::string& path, const ByteArray& body) {
    logger->trace(__LINE__, QStringLiteral("%1 enter").arg(QString::fromStdString(path)));

    const QUrl url = QUrl(_serverUrl).resolved(QUrl(QString::fromStdString(path)));
    const QString urlText = url.toString();
    logger->info(__LINE__, QStringLiteral("connecting to url: ") + urlText);

    // Requests leave only over TLS: the login secrets and the server's answers are never sent in the clear.
    if (url.scheme() != QLatin1String("https"))
        failConnection(__LINE__, QStringLiteral("Refusing to post to a URL that is not HTTPS: ") + urlText);

    QNetworkRequest request(url);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!_trustedCertificates.isEmpty()) {
        tls.setCaCertificates(_trustedCertificates);
    } else {
        logger->info(__LINE__, "No trusted root certificates configured; verifying the server against the "
                               "system's CA certificates.");
    }
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    request.setSslConfiguration(tls);
    // A redirect answer is the reply itself: the body goes nowhere but to the configured server.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    const QByteArray data = toQByteArray(body);

    ProxyHandler proxyHandler;
    proxyHandler.setupProxy(url, &_manager);

    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
    // Asked for as it is, Qt neither offers compressed codings nor inflates the reply ahead of us, so the bound
    // counts the bytes that arrive. The answers are encrypted frames, which compression cannot shrink anyway.
    request.setRawHeader("Accept-Encoding", "identity");

    const std::unique_ptr<QNetworkReply> reply(_manager.post(request, data));

    // The body is taken as it arrives, so that a reply that passes the bound, by its declared length or by what
    // it sends, is cut off at once instead of being buffered whole.
    QByteArray replyBody;
    bool tooLarge = false;
    QEventLoopWithTimeout loop(_timeoutMs);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoopWithTimeout::quit);
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] {
        if (!tooLarge && declaresTooLarge(*reply)) {
            tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, [&] {
        if (!tooLarge && readPastBound(*reply, replyBody)) {
            tooLarge = true;
            reply->abort();
        }
    });
    // A reply that has already finished would never signal again: the wait would end only by the time-out.
    if (!reply->isFinished())
        loop.exec();
    logger->trace(__LINE__, "Reply returned");

    if (loop.timedOut()) {
        reply->abort();
        reply->close();
        failConnection(__LINE__, QStringLiteral("Timed out while posting to ") + urlText);
    }

    // Whatever came with the end of the reply counts as well.
    if (!tooLarge)
        tooLarge = declaresTooLarge(*reply) || readPastBound(*reply, replyBody);
    if (tooLarge) {
        reply->abort();
        reply->close();
        failConnection(__LINE__, QStringLiteral("Could not post to ") + urlText +
                                     QStringLiteral(": the reply is larger than %1 bytes").arg(maxReplyBytes));
    }

    if (reply->error() != QNetworkReply::NoError) {
        reply->close();
        failConnection(__LINE__,
                       QStringLiteral("Could not post to ") + urlText + QStringLiteral(": ") + reply->errorString());
    }

    try {
        verifyCertificateDetails(reply.get());
    } catch (const std::runtime_error&) {
        reply->close();
        throw;
    }

    // A server or proxy that compresses all the same sends bytes that no answer is made of.
    const QByteArray coding = reply->rawHeader("Content-Encoding");
    if (!isIdentity(coding)) {
        reply->close();
        failConnection(
            __LINE__,
            QStringLiteral("Could not post to ") + urlText +
                QStringLiteral(": the reply is compressed (Content-Encoding: %1)").arg(QString::fromLatin1(coding)));
    }

    if (replyBody.isEmpty()) {
        logger->error(__LINE__, "Empty reply received from server!");
        reply->close();
        throw std::runtime_error("Empty reply received from server!");
    }

    reply->close();
    ByteArray result(sliceOf(replyBody));
    logger->trace(__LINE__, QStringLiteral("Send and receive complete, deleting reply: %1")
                                .arg(reply ? QStringLiteral("Instance") : QStringLiteral("Null")));
    return result;
}

void QtSender::verifyCertificateDetails(QNetworkReply* reply) {
    logger->trace(__LINE__, QStringLiteral("%1 enter").arg(QStringLiteral("QtSender::verifyCertificateDetails")));
    verifyCertificateDetails(reply->sslConfiguration().peerCertificate(), QUrl(_serverUrl).host());
}

void QtSender::verifyCertificateDetails(const QSslCertificate& peer, const QString& host) {
    if (peer.isNull())
        failCheck(__LINE__, QStringLiteral("No peer SSL certificate is available."));

    const QDateTime now = QDateTime::currentDateTime();
    if (peer.expiryDate() < now) {
        logger->error(__LINE__, "Peer SSL certificate has expired.");
        logger->info(__LINE__, QStringLiteral("Certificate time: ") + peer.expiryDate().toString() +
                                   QStringLiteral(" current time: ") + now.toString());
        throw std::runtime_error("Peer SSL certificate has expired.");
    }

    const QStringList commonNames = peer.subjectInfo(QSslCertificate::CommonName);
    const QString commonName = commonNames.isEmpty() ? QString() : commonNames.first();
    if (!commonNameMatchesHost(commonName, host))
        // The name is the server certificate's own text; it reaches the log and the error box's details.
        failCheck(__LINE__, QStringLiteral("Peer SSL certificate common name '") + certificateDisplayText(commonName) +
                                QStringLiteral("' does not match hostname '") + host + QStringLiteral("'."));

    if (peer.version() != "3")
        throw std::runtime_error("Server did not present a v3 certificate");
}

bool QtSender::commonNameMatchesHost(const QString& commonName, const QString& host) {
    const QRegularExpression pattern(QRegularExpression::wildcardToRegularExpression(commonName),
                                     QRegularExpression::CaseInsensitiveOption);
    return pattern.isValid() && pattern.match(host).hasMatch();
}
