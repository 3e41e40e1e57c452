#include "protocol/qtsender.h"

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QUrl>

#include "certificates/displaytext.h"
#include "deps/cpp_modules/exceptions.h"
#include "logging/SimpleLogManager.h"
#include "protocol/httpreply.h"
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

// A request that failed on its way or in its reply.
[[noreturn]] void failPost(int line, const QString& urlText, const QString& reason) {
    failConnection(line, QStringLiteral("Could not post to ") + urlText + QStringLiteral(": ") + reason);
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

// The host and port of a URL as a Host header or a tunnel request names them: ASCII, an IPv6 address in
// brackets, the port left out where the caller allows it for the default.
QByteArray authority(const QUrl& url, bool withDefaultPort) {
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    const int port = url.port(443);
    return (withDefaultPort || port != 443) ? host + ':' + QByteArray::number(port) : host;
}

// Qt's network access manager sent these with every request; the server keeps seeing the requests it always saw.
QByteArray acceptLanguage() {
    const QString locale = QLocale::system().name().replace(QLatin1Char('_'), QLatin1Char('-'));
    if (locale == QLatin1String("C"))
        return "en,*";
    if (locale.startsWith(QLatin1String("en-")))
        return (locale + QLatin1String(",*")).toLatin1();
    return (locale + QLatin1String(",en,*")).toLatin1();
}
const QByteArray userAgent = "Mozilla/5.0";

QByteArray postRequest(const QUrl& url, const QByteArray& body) {
    QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (target.isEmpty())
        target = "/";
    // Asked for as it is, the reply's bytes are the answer's bytes and the bound counts them as they arrive.
    // The answers are encrypted frames, which compression cannot shrink anyway.
    return "POST " + target + " HTTP/1.1\r\nHost: " + authority(url, false) +
           "\r\nContent-Type: application/octet-stream\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nAccept-Encoding: identity\r\nAccept-Language: " + acceptLanguage() + "\r\nUser-Agent: " + userAgent +
           "\r\nConnection: close\r\n\r\n" + body;
}

// One request on a connection of its own, driven by the socket's signals from the connection to the proxy or the
// server up to the reply's last byte. The socket code only moves bytes: the proxy's answer to the tunnel request
// and the reply are read by HttpReplyReader, which bounds all it keeps as it arrives. The server's certificate is
// checked as soon as the handshake ends, before a byte of the request leaves. Whatever the end, the connection is
// closed when run() returns, so nothing of the request is left open or reading.
class Exchange {
public:
    enum class Result {
        Done,
        Failed,   // failure() says what went wrong
        TooLarge, // the reply passed HttpReplyReader::maxBodyBytes
        TimedOut,
        Refused // the certificate checks refused the server; refusal() is what they threw
    };
    using CertificateCheck = std::function<void(const QSslCertificate&)>;

    Exchange(const QUrl& url, const QNetworkProxy& proxy, const QSslConfiguration& tls, QByteArray request,
             CertificateCheck checkCertificate)
        : _url(url), _proxy(proxy), _request(std::move(request)), _checkCertificate(std::move(checkCertificate)) {
        if (_proxy.type() == QNetworkProxy::Socks5Proxy) {
            // The socket's own SOCKS5 client reads the proxy's answers by their fixed sizes. The server's name
            // goes to the proxy, which looks it up: it is never looked up here, as someone who put a SOCKS proxy
            // between this machine and the world expects.
            QNetworkProxy socks = _proxy;
            socks.setCapabilities(socks.capabilities() | QNetworkProxy::HostNameLookupCapability);
            _socket.setProxy(socks);
        } else {
            // The HTTP tunnel is ours; Qt's own proxy lookup must not add another.
            _socket.setProxy(QNetworkProxy::NoProxy);
        }
        _socket.setSslConfiguration(tls);
        QObject::connect(&_socket, &QSslSocket::connected, &_context, [this] { connected(); });
        QObject::connect(&_socket, &QSslSocket::encrypted, &_context, [this] { encrypted(); });
        QObject::connect(&_socket, &QSslSocket::readyRead, &_context, [this] { advance(); });
        QObject::connect(&_socket, &QSslSocket::errorOccurred, &_context,
                         [this](QAbstractSocket::SocketError e) { closed(e); });
        QObject::connect(&_socket, &QSslSocket::disconnected, &_context,
                         [this] { closed(QAbstractSocket::RemoteHostClosedError); });
        QObject::connect(&_socket, &QSslSocket::alertReceived, &_context,
                         [this](QSsl::AlertLevel, QSsl::AlertType type, const QString&) {
                             if (type == QSsl::AlertType::CloseNotify)
                                 _serverClosedTls = true;
                         });
    }

    // Runs the exchange to its end or the time-out, then closes the connection.
    Result run(int timeoutMs) {
        QEventLoopWithTimeout loop(timeoutMs);
        _loop = &loop;
        // Through an HTTP proxy the socket is connected to the proxy, and the tunnel is asked for once it is; through
        // a SOCKS5 proxy the socket's proxy takes it to the server.
        if (_proxy.type() == QNetworkProxy::HttpProxy)
            _socket.connectToHost(_proxy.hostName(), _proxy.port());
        else
            _socket.connectToHost(_url.host(), quint16(_url.port(443)));
        // An end that came at once would never quit a loop that runs after it.
        if (!_result) {
            loop.exec();
            if (!_result && loop.timedOut())
                _result = Result::TimedOut;
        }
        // The end of the application quits every loop, this one too.
        if (!_result)
            fail(QStringLiteral("the wait for the reply was ended"));
        _loop = nullptr;
        QObject::disconnect(&_socket, nullptr, &_context, nullptr);
        _socket.abort();
        return *_result;
    }

    const QString& failure() const { return _failure; }
    std::exception_ptr refusal() const { return _refusal; }
    const HttpReplyReader& reply() const { return _reply; }

private:
    enum class Stage { Connecting, Tunnel, Handshake, Reply };

    void connected() {
        if (_proxy.type() == QNetworkProxy::HttpProxy) {
            const QByteArray target = authority(_url, true);
            _socket.write("CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\nUser-Agent: " + userAgent +
                          "\r\n\r\n");
            _stage = Stage::Tunnel;
        } else {
            startEncryption();
        }
    }

    void startEncryption() {
        _stage = Stage::Handshake;
        // Through a proxy the socket is connected to the proxy: the server's name is what TLS checks and asks for.
        _socket.setPeerVerifyName(_url.host());
        _socket.startClientEncryption();
    }

    void encrypted() {
        // The login goes only to a server that passes every check; no exception may travel through the event loop,
        // so a refusal waits for run() to end.
        try {
            _checkCertificate(_socket.peerCertificate());
        } catch (...) {
            _refusal = std::current_exception();
            finish(Result::Refused);
            return;
        }
        _socket.write(_request);
        _stage = Stage::Reply;
        advance();
    }

    void closed(QAbstractSocket::SocketError error) {
        if (_result)
            return;
        advance(); // what came before the end counts
        if (_result)
            return;
        const bool byPeer = error == QAbstractSocket::RemoteHostClosedError;
        if (byPeer && _stage == Stage::Reply) {
            _reply.connectionEnded();
            // Qt reports a reset, and a close without TLS's closing alert, as it reports a clean close. A reply that
            // runs to the end of the connection is whole only when the server closed TLS: otherwise the end may
            // have come anywhere in it.
            if (_reply.state() == HttpReplyReader::State::Done && !_serverClosedTls)
                fail(QStringLiteral("the connection ended without the server closing TLS; the reply may be cut off"));
            else
                settleReply();
            return;
        }
        if (_stage >= Stage::Handshake || _proxy.type() == QNetworkProxy::NoProxy) {
            fail(_socket.errorString());
        } else if (_proxy.type() == QNetworkProxy::Socks5Proxy && error == QAbstractSocket::ProxyProtocolError) {
            fail(QStringLiteral("the SOCKS5 proxy's answer is not SOCKS5"));
        } else if (_proxy.type() == QNetworkProxy::Socks5Proxy &&
                   error == QAbstractSocket::ProxyAuthenticationRequiredError) {
            fail(QStringLiteral("the SOCKS5 proxy wants an authentication"));
        } else {
            fail(
                QStringLiteral("proxy %1:%2: %3").arg(_proxy.hostName()).arg(_proxy.port()).arg(_socket.errorString()));
        }
    }

    // Hands what has arrived to the reader of the current stage, no more than it takes: what follows the proxy's
    // answer is TLS.
    void advance() {
        if (_result || (_stage != Stage::Tunnel && _stage != Stage::Reply))
            return;
        HttpReplyReader& reader = _stage == Stage::Tunnel ? _tunnel : _reply;
        while (!reader.ended()) {
            const QByteArray bytes = _socket.peek(pieceBytes);
            if (bytes.isEmpty())
                break;
            _socket.skip(reader.feed(bytes));
        }
        if (_stage == Stage::Reply)
            settleReply();
        else if (_tunnel.state() == HttpReplyReader::State::Done)
            startEncryption();
        else if (_tunnel.ended())
            fail(_tunnel.failure());
    }

    void settleReply() {
        switch (_reply.state()) {
        case HttpReplyReader::State::Reading:
            return;
        case HttpReplyReader::State::Done:
            return finish(Result::Done);
        case HttpReplyReader::State::TooLarge:
            return finish(Result::TooLarge);
        case HttpReplyReader::State::Failed:
            return fail(_reply.failure());
        }
    }

    void fail(const QString& failure) {
        _failure = failure;
        finish(Result::Failed);
    }

    void finish(Result result) {
        _result = result;
        if (_loop != nullptr)
            _loop->quit();
    }

    // What the socket is asked for at a time: a piece of what it holds, not all a server may have sent.
    static constexpr qint64 pieceBytes = 16 * 1024;

    // Declared first, so that the socket goes before it: connections to the socket end with the exchange.
    QObject _context;
    QSslSocket _socket;
    QUrl _url;
    QNetworkProxy _proxy;
    QByteArray _request;
    CertificateCheck _checkCertificate;
    QEventLoopWithTimeout* _loop = nullptr;

    std::optional<Result> _result;
    QString _failure;
    std::exception_ptr _refusal;
    Stage _stage = Stage::Connecting;
    bool _serverClosedTls = false; // the server sent TLS's closing alert (close_notify)
    HttpReplyReader _tunnel{HttpReplyReader::Kind::TunnelAnswer};
    HttpReplyReader _reply;
};

// The proxy that a request goes through, as the proxy handler chooses it.
QNetworkProxy proxyForRequest(const QUrl& url, const QString& urlText) {
    QNetworkProxy proxy;
    try {
        proxy = ProxyHandler().proxyFor(url);
    } catch (const std::invalid_argument& e) {
        failPost(__LINE__, urlText, QString::fromLocal8Bit(e.what()));
    }
    switch (proxy.type()) {
    case QNetworkProxy::NoProxy:
    case QNetworkProxy::HttpProxy:
    case QNetworkProxy::Socks5Proxy:
        return proxy;
    default:
        // Never around a proxy that was named: a request that cannot go through it does not go.
        failPost(
            __LINE__, urlText,
            QStringLiteral("the proxy %1:%2 is of a kind that cannot be used").arg(proxy.hostName()).arg(proxy.port()));
    }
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

    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!_trustedCertificates.isEmpty()) {
        tls.setCaCertificates(_trustedCertificates);
    } else {
        logger->info(__LINE__, "No trusted root certificates configured; verifying the server against the "
                               "system's CA certificates.");
    }
    tls.setProtocol(QSsl::TlsV1_2OrLater);

    const QNetworkProxy proxy = proxyForRequest(url, urlText);

    // A redirect answer is the reply itself: the body goes nowhere but to the configured server.
    Exchange exchange(url, proxy, tls, postRequest(url, toQByteArray(body)),
                      [this](const QSslCertificate& peer) { verifyCertificateDetails(peer); });
    const Exchange::Result result = exchange.run(_timeoutMs);
    logger->trace(__LINE__, "Reply returned");

    switch (result) {
    case Exchange::Result::TimedOut:
        failConnection(__LINE__, QStringLiteral("Timed out while posting to ") + urlText);
    case Exchange::Result::TooLarge:
        failPost(__LINE__, urlText, QStringLiteral("the reply is larger than %1 bytes").arg(maxReplyBytes));
    case Exchange::Result::Failed:
        failPost(__LINE__, urlText, exchange.failure());
    case Exchange::Result::Refused:
        std::rethrow_exception(exchange.refusal());
    case Exchange::Result::Done:
        break;
    }
    const HttpReplyReader& reply = exchange.reply();

    // A redirect is an answer like any other; an error status is a failed connection, as it always was.
    if (reply.status() < 200 || reply.status() >= 400)
        failPost(__LINE__, urlText,
                 QStringLiteral("Error transferring %1 - server replied: %2")
                     .arg(urlText, QString::fromLatin1(reply.reason())));

    // A server or proxy that compresses all the same sends bytes that no answer is made of.
    const QByteArray coding = reply.contentEncoding();
    if (!isIdentity(coding))
        failPost(__LINE__, urlText,
                 QStringLiteral("the reply is compressed (Content-Encoding: %1)").arg(QString::fromLatin1(coding)));

    if (reply.body().isEmpty()) {
        logger->error(__LINE__, "Empty reply received from server!");
        throw std::runtime_error("Empty reply received from server!");
    }

    ByteArray answer(sliceOf(reply.body()));
    logger->trace(__LINE__,
                  QStringLiteral("Send and receive complete, deleting reply: %1").arg(QStringLiteral("Instance")));
    return answer;
}

void QtSender::verifyCertificateDetails(const QSslCertificate& peer) {
    logger->trace(__LINE__, QStringLiteral("%1 enter").arg(QStringLiteral("QtSender::verifyCertificateDetails")));
    verifyCertificateDetails(peer, QUrl(_serverUrl).host());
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
