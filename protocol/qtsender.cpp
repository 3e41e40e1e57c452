#include "protocol/qtsender.h"

#include <stdexcept>
#include <utility>

#include <QCoreApplication>
#include <QDateTime>
#include <QHostAddress>
#include <QLocale>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>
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

// True for a reply sent as it is: no content coding, or only "identity".
bool isIdentity(const QByteArray& contentEncoding) {
    for (const QByteArray& coding : contentEncoding.split(',')) {
        const QByteArray name = coding.trimmed();
        if (!name.isEmpty() && name.compare("identity", Qt::CaseInsensitive) != 0)
            return false;
    }
    return true;
}

// True when the transfer codings are chunked alone (identity aside): the only one we decode. Any other one
// compresses, and a compressed reply is refused as a content coding is.
bool isChunkedOnly(const QByteArray& transferEncoding) {
    int chunked = 0;
    for (const QByteArray& coding : transferEncoding.split(',')) {
        const QByteArray name = coding.trimmed();
        if (name.compare("chunked", Qt::CaseInsensitive) == 0)
            ++chunked;
        else if (!name.isEmpty() && name.compare("identity", Qt::CaseInsensitive) != 0)
            return false;
    }
    return chunked == 1;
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

// "HTTP/1.x 200 OK": the status code and the reason phrase. False for anything else.
bool parseStatusLine(const QByteArray& line, int& status, QByteArray& reason) {
    static const QRegularExpression form(QStringLiteral("^HTTP/1\\.[0-9] ([0-9]{3})(?: (.*))?$"));
    const QRegularExpressionMatch match = form.match(QString::fromLatin1(line));
    if (!match.hasMatch())
        return false;
    status = match.captured(1).toInt();
    reason = match.captured(2).toLatin1();
    return true;
}

// A line without its end ("\r\n", or a bare "\n").
QByteArray chomped(QByteArray line) {
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

// One request on a connection of its own, driven by the socket's signals from the connection to the proxy or the
// server up to the reply's last byte. All it takes off the socket is bounded as it arrives: the proxy's answer,
// the reply's head, each chunk line and the trailers by maxHeadBytes, the body by maxReplyBytes. Whatever the
// end, the connection is closed when run() returns, so nothing of the request is left open or reading.
class Exchange {
public:
    enum class Result { Pending, Done, Failed, TooLarge, TimedOut };

    Exchange(const QUrl& url, const QNetworkProxy& proxy, const QSslConfiguration& tls, QByteArray request)
        : _url(url), _proxy(proxy), _request(std::move(request)) {
        // The tunnel is ours; Qt's own proxy lookup must not add another.
        _socket.setProxy(QNetworkProxy::NoProxy);
        _socket.setSslConfiguration(tls);
        QObject::connect(&_socket, &QSslSocket::connected, &_context, [this] { connected(); });
        QObject::connect(&_socket, &QSslSocket::encrypted, &_context, [this] { encrypted(); });
        QObject::connect(&_socket, &QSslSocket::readyRead, &_context, [this] { advance(); });
        QObject::connect(&_socket, &QSslSocket::errorOccurred, &_context, [this](QAbstractSocket::SocketError e) {
            closed(e == QAbstractSocket::RemoteHostClosedError);
        });
        QObject::connect(&_socket, &QSslSocket::disconnected, &_context, [this] { closed(true); });
    }

    // Runs the exchange to its end or the time-out, then closes the connection.
    void run(int timeoutMs) {
        QEventLoopWithTimeout loop(timeoutMs);
        _loop = &loop;
        if (_proxy.type() == QNetworkProxy::NoProxy)
            _socket.connectToHost(_url.host(), quint16(_url.port(443)));
        else
            _socket.connectToHost(_proxy.hostName(), _proxy.port());
        // An end that came at once would never quit a loop that runs after it.
        if (_result == Result::Pending)
            loop.exec();
        if (_result == Result::Pending)
            _result = Result::TimedOut;
        _loop = nullptr;
        QObject::disconnect(&_socket, nullptr, &_context, nullptr);
        _socket.abort();
    }

    Result result() const { return _result; }
    // For Failed: what went wrong.
    const QString& failure() const { return _failure; }
    int status() const { return _status; }
    const QByteArray& reason() const { return _reason; }
    const QByteArray& contentEncoding() const { return _contentEncoding; }
    const QByteArray& body() const { return _body; }
    // The server's certificate as the handshake saw it.
    const QSslCertificate& peer() const { return _peer; }

private:
    enum class Stage {
        Connecting,
        SocksMethod,
        SocksReply,
        TunnelHead,
        Handshake,
        StatusLine,
        Headers,
        Body,
        ChunkSize,
        ChunkData,
        ChunkEnd,
        Trailers
    };
    // The header field that a folded continuation line adds to.
    enum class Field { Other, ContentLength, TransferEncoding, ContentEncoding };

    bool throughProxy() const { return _proxy.type() != QNetworkProxy::NoProxy; }

    void connected() {
        if (_proxy.type() == QNetworkProxy::HttpProxy) {
            const QByteArray target = authority(_url, true);
            _socket.write("CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\nUser-Agent: " + userAgent +
                          "\r\n\r\n");
            enter(Stage::TunnelHead);
        } else if (_proxy.type() == QNetworkProxy::Socks5Proxy) {
            // Version 5, one method: no authentication.
            _socket.write(QByteArray::fromRawData("\x05\x01\x00", 3));
            enter(Stage::SocksMethod);
        } else {
            startEncryption();
        }
    }

    void startEncryption() {
        enter(Stage::Handshake);
        // Through a proxy the socket is connected to the proxy: the server's name is what TLS checks and asks for.
        _socket.setPeerVerifyName(_url.host());
        _socket.startClientEncryption();
    }

    void encrypted() {
        _peer = _socket.peerCertificate();
        _socket.write(_request);
        enter(Stage::StatusLine);
        advance();
    }

    void closed(bool byPeer) {
        if (_result != Result::Pending)
            return;
        advance(); // what came before the end counts
        if (_result != Result::Pending)
            return;
        if (byPeer && _stage == Stage::Body && _remaining < 0) {
            finish(Result::Done);
            return;
        }
        const QString reason = byPeer && _stage >= Stage::StatusLine
                                   ? QStringLiteral("the connection closed before the reply was complete")
                                   : _socket.errorString();
        fail(throughProxy() && _stage < Stage::Handshake
                 ? QStringLiteral("proxy %1:%2: %3").arg(_proxy.hostName()).arg(_proxy.port()).arg(reason)
                 : reason);
    }

    void advance() {
        while (_result == Result::Pending && step()) {
        }
    }

    // Takes what the current stage needs off the socket; false when it has to wait for more, or the end came.
    bool step() {
        switch (_stage) {
        case Stage::Connecting:
        case Stage::Handshake:
            return false;
        case Stage::SocksMethod:
            return socksMethod();
        case Stage::SocksReply:
            return socksReply();
        case Stage::TunnelHead:
            return tunnelHeadLine();
        case Stage::StatusLine:
            return statusLine();
        case Stage::Headers:
            return headerLine();
        case Stage::Body:
            return bodyBytes(Stage::Body);
        case Stage::ChunkSize:
            return chunkSize();
        case Stage::ChunkData:
            return bodyBytes(Stage::ChunkEnd);
        case Stage::ChunkEnd:
            return chunkEnd();
        case Stage::Trailers:
            return trailerLine();
        }
        return false;
    }

    void enter(Stage stage) {
        _stage = stage;
        _lineBytes = 0;
    }

    bool fail(const QString& failure) {
        _failure = failure;
        return finish(Result::Failed);
    }

    bool finish(Result result) {
        _result = result;
        if (_loop != nullptr)
            _loop->quit();
        return false;
    }

    // Gathers a proxy's answer of known size; true once all n bytes are there.
    bool gathered(int n) {
        _gathered += _socket.read(n - _gathered.size());
        return _gathered.size() >= n;
    }

    bool socksMethod() {
        if (!gathered(2))
            return false;
        if (_gathered.at(0) != 5)
            return fail(QStringLiteral("the SOCKS5 proxy's answer is not SOCKS5"));
        if (_gathered.at(1) != 0)
            return fail(QStringLiteral("the SOCKS5 proxy wants an authentication"));
        _gathered.clear();
        // CONNECT to the server by name, resolved by the proxy: the name is never looked up here, as someone who
        // put a SOCKS proxy between this machine and the world expects.
        QByteArray request = QByteArray::fromRawData("\x05\x01\x00", 3);
        const QHostAddress address(_url.host());
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            const quint32 ip = address.toIPv4Address();
            request += '\x01';
            for (int shift = 24; shift >= 0; shift -= 8)
                request += char((ip >> shift) & 0xff);
        } else if (address.protocol() == QAbstractSocket::IPv6Protocol) {
            const Q_IPV6ADDR ip = address.toIPv6Address();
            request += '\x04';
            request += QByteArray(reinterpret_cast<const char*>(ip.c), 16);
        } else {
            const QByteArray name = _url.host(QUrl::FullyEncoded).toLatin1();
            if (name.isEmpty() || name.size() > 255)
                return fail(QStringLiteral("the host name is too long for a SOCKS5 proxy"));
            request += '\x03';
            request += char(name.size());
            request += name;
        }
        const quint16 port = quint16(_url.port(443));
        request += char(port >> 8);
        request += char(port & 0xff);
        _socket.write(request);
        enter(Stage::SocksReply);
        return true;
    }

    bool socksReply() {
        // Version, reply, reserved, address type and the address's first byte; then the rest of the address (its
        // length told by the type, or for a name by that first byte) and the port.
        if (!gathered(5))
            return false;
        if (_gathered.at(0) != 5)
            return fail(QStringLiteral("the SOCKS5 proxy's answer is not SOCKS5"));
        if (_gathered.at(1) != 0)
            return fail(
                QStringLiteral("the SOCKS5 proxy refused the connection (reply %1)").arg(quint8(_gathered.at(1))));
        int length = 0;
        switch (_gathered.at(3)) {
        case 1:
            length = 4 + 4 + 2;
            break;
        case 3:
            length = 4 + 1 + quint8(_gathered.at(4)) + 2;
            break;
        case 4:
            length = 4 + 16 + 2;
            break;
        default:
            return fail(QStringLiteral("the SOCKS5 proxy's answer is not SOCKS5"));
        }
        if (!gathered(length))
            return false;
        _gathered.clear();
        startEncryption();
        return false;
    }

    // Takes one whole line off the socket, counted against the bound of the lines of its stage; false while no
    // whole line is there, or when what is there passes the bound (tooLarge, with %1 for the bound, says so).
    bool takeLine(QByteArray& line, const QString& tooLarge) {
        if (!_socket.canReadLine()) {
            if (_lineBytes + _socket.bytesAvailable() > QtSender::maxHeadBytes)
                fail(tooLarge.arg(QtSender::maxHeadBytes));
            return false;
        }
        line = _socket.readLine(QtSender::maxHeadBytes - _lineBytes + 2);
        _lineBytes += line.size();
        if (_lineBytes > QtSender::maxHeadBytes || !line.endsWith('\n')) {
            fail(tooLarge.arg(QtSender::maxHeadBytes));
            return false;
        }
        line = chomped(line);
        return true;
    }

    bool tunnelHeadLine() {
        QByteArray line;
        if (!takeLine(line, QStringLiteral("the proxy's answer to the tunnel request is larger than %1 bytes")))
            return false;
        if (!_tunnelAnswered) {
            int status = 0;
            QByteArray reason;
            if (!parseStatusLine(line, status, reason))
                return fail(QStringLiteral("the proxy's answer to the tunnel request is not HTTP"));
            if (status / 100 != 2)
                return fail(QStringLiteral("the proxy refused the tunnel: ") + QString::fromLatin1(line));
            _tunnelAnswered = true;
            return true;
        }
        if (line.isEmpty()) {
            startEncryption();
            return false;
        }
        return true;
    }

    bool statusLine() {
        QByteArray line;
        if (!takeLine(line, QStringLiteral("the reply's status line and header lines are larger than %1 bytes")))
            return false;
        if (!parseStatusLine(line, _status, _reason))
            return fail(QStringLiteral("the reply is not HTTP/1.x"));
        _contentLengths.clear();
        _transferEncoding.clear();
        _contentEncoding.clear();
        _field = Field::Other;
        _stage = Stage::Headers; // the same bound for the whole head
        return true;
    }

    bool headerLine() {
        QByteArray line;
        if (!takeLine(line, QStringLiteral("the reply's status line and header lines are larger than %1 bytes")))
            return false;
        if (line.isEmpty())
            return headEnded();
        if (line.startsWith(' ') || line.startsWith('\t')) {
            // An obsolete folded line continues the field before it.
            add(_field, line.trimmed());
            return true;
        }
        const int colon = line.indexOf(':');
        if (colon <= 0)
            return fail(QStringLiteral("the reply has a header line that is no header"));
        const QByteArray name = line.left(colon).trimmed();
        _field = name.compare("Content-Length", Qt::CaseInsensitive) == 0      ? Field::ContentLength
                 : name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0 ? Field::TransferEncoding
                 : name.compare("Content-Encoding", Qt::CaseInsensitive) == 0  ? Field::ContentEncoding
                                                                               : Field::Other;
        add(_field, line.mid(colon + 1).trimmed());
        return true;
    }

    void add(Field field, const QByteArray& value) {
        QByteArray* list = field == Field::ContentLength      ? &_contentLengths
                           : field == Field::TransferEncoding ? &_transferEncoding
                           : field == Field::ContentEncoding  ? &_contentEncoding
                                                              : nullptr;
        if (list != nullptr)
            *list += (list->isEmpty() ? QByteArray() : QByteArray(", ")) + value;
    }

    bool headEnded() {
        // An interim answer ("100 Continue") comes before the real one, within the same bound.
        if (_status / 100 == 1 && _status != 101) {
            _stage = Stage::StatusLine;
            return true;
        }
        if (_status == 204 || _status == 304)
            return finish(Result::Done);
        if (!_transferEncoding.isEmpty()) {
            if (!isChunkedOnly(_transferEncoding))
                return fail(QStringLiteral("the reply is compressed (Transfer-Encoding: %1)")
                                .arg(QString::fromLatin1(_transferEncoding)));
            enter(Stage::ChunkSize);
            return true;
        }
        if (_contentLengths.isEmpty()) {
            _remaining = -1; // to the end of the connection
            enter(Stage::Body);
            return true;
        }
        // Repeated lengths must agree; a length is digits only.
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,18}$"));
        QByteArray length;
        for (const QByteArray& item : _contentLengths.split(',')) {
            const QByteArray value = item.trimmed();
            if (!digits.match(QString::fromLatin1(value)).hasMatch() || (!length.isEmpty() && value != length))
                return fail(QStringLiteral("the reply's Content-Length is not valid"));
            length = value;
        }
        _remaining = length.toLongLong();
        if (_remaining > QtSender::maxReplyBytes)
            return finish(Result::TooLarge);
        if (_remaining == 0)
            return finish(Result::Done);
        enter(Stage::Body);
        return true;
    }

    // Takes body bytes as they arrive, never more than the stage still expects (all of them to the end of the
    // connection) and never more than one byte beyond the bound.
    bool bodyBytes(Stage after) {
        qint64 wanted = QtSender::maxReplyBytes + 1 - _body.size();
        if (_remaining >= 0)
            wanted = qMin(wanted, _remaining);
        const QByteArray bytes = _socket.read(wanted);
        if (bytes.isEmpty())
            return false;
        _body += bytes;
        if (_body.size() > QtSender::maxReplyBytes)
            return finish(Result::TooLarge);
        if (_remaining < 0)
            return true;
        _remaining -= bytes.size();
        if (_remaining > 0)
            return true;
        if (after == Stage::Body)
            return finish(Result::Done);
        enter(after);
        return true;
    }

    bool chunkSize() {
        QByteArray line;
        if (!takeLine(line, QStringLiteral("a chunk line of the reply is longer than %1 bytes")))
            return false;
        const int extension = line.indexOf(';');
        const QByteArray size = (extension < 0 ? line : line.left(extension)).trimmed();
        static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{1,15}$"));
        if (!hex.match(QString::fromLatin1(size)).hasMatch())
            return fail(QStringLiteral("the reply's chunks are not valid"));
        _remaining = size.toLongLong(nullptr, 16);
        if (_remaining == 0) {
            enter(Stage::Trailers);
            return true;
        }
        // A chunk declared past the bound is refused before it arrives.
        if (_body.size() + _remaining > QtSender::maxReplyBytes)
            return finish(Result::TooLarge);
        enter(Stage::ChunkData);
        return true;
    }

    bool chunkEnd() {
        QByteArray line;
        if (!takeLine(line, QStringLiteral("a chunk line of the reply is longer than %1 bytes")))
            return false;
        if (!line.isEmpty())
            return fail(QStringLiteral("the reply's chunks are not valid"));
        enter(Stage::ChunkSize);
        return true;
    }

    bool trailerLine() {
        QByteArray line;
        if (!takeLine(line, QStringLiteral("the reply's trailer lines are larger than %1 bytes")))
            return false;
        return line.isEmpty() ? finish(Result::Done) : true;
    }

    // Declared first, so that the socket goes before it: connections to the socket end with the exchange.
    QObject _context;
    QSslSocket _socket;
    QUrl _url;
    QNetworkProxy _proxy;
    QByteArray _request;
    QEventLoopWithTimeout* _loop = nullptr;

    Result _result = Result::Pending;
    QString _failure;
    Stage _stage = Stage::Connecting;
    qint64 _lineBytes = 0; // of the lines of the current stage (the whole head for the reply's head)
    QByteArray _gathered;  // of a SOCKS5 answer
    bool _tunnelAnswered = false;

    int _status = 0;
    QByteArray _reason;
    Field _field = Field::Other;
    QByteArray _contentLengths;
    QByteArray _transferEncoding;
    QByteArray _contentEncoding;
    qint64 _remaining = -1; // of the body or the chunk; -1: up to the end of the connection
    QByteArray _body;
    QSslCertificate _peer;
};

// The proxy that a request goes through, as the proxy handler chooses it.
QNetworkProxy proxyForRequest(const QUrl& url, const QString& urlText) {
    QNetworkProxy proxy;
    try {
        proxy = ProxyHandler().proxyFor(url);
    } catch (const std::invalid_argument& e) {
        failConnection(__LINE__, QStringLiteral("Could not post to ") + urlText + QStringLiteral(": ") +
                                     QString::fromLocal8Bit(e.what()));
    }
    switch (proxy.type()) {
    case QNetworkProxy::NoProxy:
    case QNetworkProxy::HttpProxy:
    case QNetworkProxy::Socks5Proxy:
        return proxy;
    default:
        // Never around a proxy that was named: a request that cannot go through it does not go.
        failConnection(__LINE__, QStringLiteral("Could not post to ") + urlText +
                                     QStringLiteral(": the proxy %1:%2 is of a kind that cannot be used")
                                         .arg(proxy.hostName())
                                         .arg(proxy.port()));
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
    Exchange exchange(url, proxy, tls, postRequest(url, toQByteArray(body)));
    exchange.run(_timeoutMs);
    logger->trace(__LINE__, "Reply returned");

    switch (exchange.result()) {
    case Exchange::Result::TimedOut:
    case Exchange::Result::Pending:
        failConnection(__LINE__, QStringLiteral("Timed out while posting to ") + urlText);
    case Exchange::Result::TooLarge:
        failConnection(__LINE__, QStringLiteral("Could not post to ") + urlText +
                                     QStringLiteral(": the reply is larger than %1 bytes").arg(maxReplyBytes));
    case Exchange::Result::Failed:
        failConnection(__LINE__,
                       QStringLiteral("Could not post to ") + urlText + QStringLiteral(": ") + exchange.failure());
    case Exchange::Result::Done:
        break;
    }

    // A redirect is an answer like any other; an error status is a failed connection, as it always was.
    if (exchange.status() < 200 || exchange.status() >= 400)
        failConnection(__LINE__, QStringLiteral("Could not post to ") + urlText +
                                     QStringLiteral(": Error transferring %1 - server replied: %2")
                                         .arg(urlText, QString::fromLatin1(exchange.reason())));

    verifyCertificateDetails(exchange.peer());

    // A server or proxy that compresses all the same sends bytes that no answer is made of.
    const QByteArray coding = exchange.contentEncoding();
    if (!isIdentity(coding)) {
        failConnection(
            __LINE__,
            QStringLiteral("Could not post to ") + urlText +
                QStringLiteral(": the reply is compressed (Content-Encoding: %1)").arg(QString::fromLatin1(coding)));
    }

    if (exchange.body().isEmpty()) {
        logger->error(__LINE__, "Empty reply received from server!");
        throw std::runtime_error("Empty reply received from server!");
    }

    ByteArray result(sliceOf(exchange.body()));
    logger->trace(__LINE__,
                  QStringLiteral("Send and receive complete, deleting reply: %1").arg(QStringLiteral("Instance")));
    return result;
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
