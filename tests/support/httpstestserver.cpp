/*
 * Serves HTTPS for tests: each accepted socket gets a Connection that buffers bytes, parses
 * HTTP/1.x requests one at a time with parseRequest, records them on the server and hands each to
 * dispatch. Dispatch picks a handler by decoded path or falls back. The HttpResponse a handler
 * returns is serialized with a Content-Length, chunked, close-delimited or endlessly streamed
 * body, possibly only after an AnswerHold is released. A connection answers strictly in order:
 * while an answer is held, silent or streaming, it parses no further requests.
 */
#include "tests/support/httpstestserver.h"

#include <exception>
#include <stdexcept>

#include <QPointer>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>

#include <zlib.h>

namespace tavlo {
namespace test {

namespace {

// Bounds that keep a broken client from growing the buffers without end.
constexpr int maxHeaderBytes = 64 * 1024;
// Requests whose Content-Length exceeds 16 MiB are rejected as bad.
constexpr qint64 maxBodyBytes = 16 * 1024 * 1024;

// A status not listed still gets a reason phrase, the word Status, so the status line stays
// well-formed.
QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// Returns the first header with the name, compared case-insensitively; a missing header and an
// empty value both give an empty array.
QByteArray headerValue(const HttpHeaders& headers, const QByteArray& name) {
    for (const auto& header : headers)
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    return QByteArray();
}

bool hasHeader(const HttpHeaders& headers, const QByteArray& name) {
    for (const auto& header : headers)
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

enum class Parse { Incomplete, Complete, Bad };

// Takes one complete request off the front of buffer.
Parse parseRequest(QByteArray& buffer, HttpRequest& request) {
    // On Incomplete and Bad the buffer is left as is; only Complete removes bytes from its front.
    const int headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return buffer.size() > maxHeaderBytes ? Parse::Bad : Parse::Incomplete;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    // The request line must have exactly three space-separated parts, the last an HTTP/1.x
    // version.
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1."))
        return Parse::Bad;
    request.method = requestLine[0];
    request.target = requestLine[1];
    request.headers.clear();
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const int colon = line.indexOf(':');
        // Unlike the proxy's parser, a line with no name before a colon makes the whole request
        // bad; trimming drops the \r of each CRLF.
        if (colon <= 0)
            return Parse::Bad;
        request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    // Qt sends a Content-Length with a body given as bytes; chunked bodies are not needed here.
    if (hasHeader(request.headers, "Transfer-Encoding"))
        return Parse::Bad;
    bool ok = true;
    const QByteArray lengthText = headerValue(request.headers, "Content-Length");
    // No Content-Length means an empty body; text that is not a whole number fails toLongLong and
    // gives Bad.
    const qint64 length = lengthText.isEmpty() ? 0 : lengthText.toLongLong(&ok);
    if (!ok || length < 0 || length > maxBodyBytes)
        return Parse::Bad;
    // Example: a head whose blank line starts at offset 100 with Content-Length 10 needs 100 + 4 +
    // 10 = 114 buffered bytes.
    const qint64 total = headerEnd + 4 + length;
    if (buffer.size() < total)
        return Parse::Incomplete;
    request.body = buffer.mid(headerEnd + 4, static_cast<int>(length));
    buffer.remove(0, static_cast<int>(total));
    return Parse::Complete;
}

// zlib's window bits: 15 for the zlib format, plus 16 for a gzip wrapper.
QByteArray zlibCompressed(const QByteArray& data, int windowBits) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // deflateBound gives room for the whole output, so one deflate call with Z_FINISH is expected
    // to reach Z_STREAM_END.
    QByteArray out(qsizetype(deflateBound(&stream, uLong(data.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.truncate(qsizetype(stream.total_out));
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw std::runtime_error("deflate did not finish");
    return out;
}

bool isChunked(const HttpResponse& response) {
    return response.chunkBytes > 0 || !response.streamChunk.isEmpty();
}

QByteArray chunk(const QByteArray& bytes) {
    // A chunk is its size in hex, CRLF, the bytes, CRLF: 26 bytes start with 1a.
    return QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n";
}

QByteArray serialize(const HttpResponse& response, bool closeAfter) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto& header : response.headers)
        out += header.first + ": " + header.second + "\r\n";
    // For chunked or close-delimited bodies serialize adds no Content-Length, and a Content-Length
    // among the handler's headers is written as given.
    if (isChunked(response))
        out += "Transfer-Encoding: chunked\r\n";
    else if (!hasHeader(response.headers, "Content-Length") && !response.untilClose)
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    // A Connection header among the handler's headers is written instead of the added close.
    if (closeAfter && !hasHeader(response.headers, "Connection"))
        out += "Connection: close\r\n";
    out += "\r\n";
    if (!isChunked(response)) {
        out += response.body;
        return out;
    }
    // The body is cut into chunkBytes pieces, or 16 KiB when only streaming; an empty body yields
    // no data chunk.
    const int size = response.chunkBytes > 0 ? response.chunkBytes : 16 * 1024;
    for (qsizetype at = 0; at < response.body.size(); at += size)
        out += chunk(response.body.mid(at, size));
    // A streamed body leaves out the zero-length last chunk, since stream() keeps appending
    // chunks.
    if (response.streamChunk.isEmpty())
        out += "0\r\n\r\n";
    return out;
}

} // namespace

QString HttpRequest::path() const {
    // Routing uses this: only the decoded path of the target, with any query dropped.
    return QUrl::fromEncoded(target).path();
}

QByteArray HttpRequest::header(const QByteArray& name) const {
    return headerValue(headers, name);
}

QList<QByteArray> HttpRequest::headerValues(const QByteArray& name) const {
    QList<QByteArray> values;
    for (const auto& header : headers)
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            values << header.second;
    return values;
}

void AnswerHold::release() {
    _released = true;
    // The callbacks are moved out before any runs, so _waiting is empty while they run and each
    // runs once.
    std::vector<std::function<void()>> waiting;
    waiting.swap(_waiting);
    for (const std::function<void()>& send : waiting)
        send();
}

void releaseAtTheLatest(const std::shared_ptr<AnswerHold>& hold, int ms) {
    // The hold may be gone by then, with the test that made it.
    QTimer::singleShot(ms, [weak = std::weak_ptr<AnswerHold>(hold)] {
        if (const std::shared_ptr<AnswerHold> held = weak.lock())
            held->release();
    });
}

HttpResponse HttpResponse::ok(const QByteArray& body) {
    HttpResponse response;
    response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/octet-stream")));
    response.body = body;
    return response;
}

HttpResponse HttpResponse::withStatus(int status, const QByteArray& body) {
    HttpResponse response;
    response.status = status;
    response.body = body;
    return response;
}

HttpResponse HttpResponse::redirect(int status, const QByteArray& location, const QByteArray& body) {
    HttpResponse response = withStatus(status, body);
    response.headers.append(qMakePair(QByteArray("Location"), location));
    return response;
}

HttpResponse HttpResponse::never() {
    HttpResponse response;
    // A silent response leaves its connection busy for good: the request is recorded, nothing is
    // written and later requests on that connection are not parsed.
    response.silent = true;
    return response;
}

HttpResponse HttpResponse::chunked(const QByteArray& body, int chunkBytes) {
    HttpResponse response = ok(body);
    response.chunkBytes = chunkBytes;
    return response;
}

HttpResponse HttpResponse::untilClosed(const QByteArray& body) {
    HttpResponse response = ok(body);
    response.untilClose = true;
    return response;
}

HttpResponse HttpResponse::endless(const QByteArray& chunk, int intervalMs) {
    // The body is empty; the content comes only from streamChunk, written every intervalMs by
    // Connection::stream.
    HttpResponse response = ok(QByteArray());
    response.streamChunk = chunk;
    response.streamIntervalMs = intervalMs;
    return response;
}

HttpResponse HttpResponse::compressed(const QByteArray& body, const QByteArray& coding) {
    int windowBits = 0;
    // gzip adds 16 to the window bits for its wrapper; any other coding throws.
    if (coding == "gzip")
        windowBits = 15 + 16;
    else if (coding == "deflate")
        windowBits = 15;
    else
        throw std::invalid_argument("no compressor for the content coding " + coding.toStdString());
    // The compressed bytes become the body, so the Content-Length serialize adds is that of the
    // compressed form.
    HttpResponse response = ok(zlibCompressed(body, windowBits));
    response.headers.append({"Content-Encoding", coding});
    return response;
}

// One accepted TLS connection: reads requests, answers them in order, goes away with its socket.
class HttpsTestServer::Connection : public QObject {
public:
    // Reads at once, as bytes may already be buffered; the socket is a child, so deleteLater on
    // disconnect frees both.
    Connection(HttpsTestServer* owner, QSslSocket* socket) : QObject(owner), _owner(owner), _socket(socket) {
        socket->setParent(this);
        connect(socket, &QSslSocket::readyRead, this, [this] { read(); });
        connect(socket, &QSslSocket::disconnected, this, &QObject::deleteLater);
        read();
    }

private:
    void read() {
        _buffer += _socket->readAll();
        serve();
    }

    void serve() {
        // Loops so that pipelined requests already in the buffer are answered one after another
        // without waiting for more bytes.
        while (!_busy && !_closing) {
            HttpRequest request;
            const Parse parsed = parseRequest(_buffer, request);
            if (parsed == Parse::Incomplete)
                return;
            if (parsed == Parse::Bad) {
                // A malformed request gets a 400 and the connection closes, which also ends this
                // loop through _closing.
                send(HttpResponse::withStatus(400), true);
                return;
            }
            _owner->_requests.append(request);
            const HttpResponse response = _owner->dispatch(request);
            // A client sending Connection: close makes this the last response.
            const bool closeAfter = request.header("Connection").compare("close", Qt::CaseInsensitive) == 0;
            if (response.silent) {
                _busy = true;
                return;
            }
            if (response.hold && !response.hold->released()) {
                _busy = true;
                // The hold may fire after the client left and this connection was deleted; the
                // QPointer turns that into a no-op.
                const QPointer<Connection> self(this);
                response.hold->add([self, response, closeAfter] {
                    if (!self)
                        return; // the client went away meanwhile
                    self->_busy = false;
                    self->send(response, closeAfter);
                    // After the held answer goes out, parsing resumes with requests that queued up
                    // meanwhile.
                    self->serve();
                });
                return;
            }
            send(response, closeAfter);
        }
    }

    void send(const HttpResponse& response, bool closeAfter) {
        // A close-delimited body must end with the connection, and a Connection: close among the
        // response headers also closes.
        closeAfter = closeAfter || response.untilClose ||
                     headerValue(response.headers, "Connection").compare("close", Qt::CaseInsensitive) == 0;
        _socket->write(serialize(response, closeAfter));
        ++_owner->_responsesSent;
        // A streaming response never closes; the connection stays busy for its life.
        if (!response.streamChunk.isEmpty()) {
            stream(response);
            return;
        }
        if (closeAfter) {
            _closing = true;
            _socket->disconnectFromHost();
        }
    }

    // The body goes on until the client leaves, which deletes this connection and its timer. A client that
    // stops reading is not fed further: the server's own buffer stays small.
    void stream(const HttpResponse& response) {
        _busy = true;
        auto* timer = new QTimer(this);
        const QByteArray piece = chunk(response.streamChunk);
        connect(timer, &QTimer::timeout, this, [this, piece] {
            // Writes only while fewer than four chunks wait unsent, so a client that stops reading
            // does not grow the server's buffer.
            if (_socket->bytesToWrite() < 4 * piece.size())
                _socket->write(piece);
        });
        timer->start(response.streamIntervalMs);
    }

    HttpsTestServer* _owner;
    QSslSocket* _socket;
    QByteArray _buffer;
    bool _busy = false;
    bool _closing = false;
};

HttpsTestServer::HttpsTestServer(const TestIdentity& identity, QObject* parent)
    : QObject(parent), _server(new QSslServer(this)) {
    setIdentity(identity);
    connect(_server, &QTcpServer::pendingConnectionAvailable, this, &HttpsTestServer::acceptPending);
}

HttpsTestServer::~HttpsTestServer() = default;

bool HttpsTestServer::listen(const QHostAddress& address, quint16 port) {
    return _server->listen(address, port);
}

quint16 HttpsTestServer::port() const {
    return _server->serverPort();
}

QString HttpsTestServer::url(const QString& host) const {
    return QStringLiteral("https://%1:%2/").arg(host).arg(port());
}

void HttpsTestServer::setIdentity(const TestIdentity& identity) {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(identity.certificate);
    configuration.setPrivateKey(identity.privateKey);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    _server->setSslConfiguration(configuration);
}

void HttpsTestServer::route(const QString& path, HttpHandler handler) {
    // A second route for the same path replaces the first.
    _routes[path] = std::move(handler);
}

void HttpsTestServer::setFallback(HttpHandler handler) {
    _fallback = std::move(handler);
}

void HttpsTestServer::acceptPending() {
    while (_server->hasPendingConnections()) {
        auto* socket = qobject_cast<QSslSocket*>(_server->nextPendingConnection());
        if (socket != nullptr)
            new Connection(this, socket); // owned by this server as its Qt parent
    }
}

HttpResponse HttpsTestServer::dispatch(const HttpRequest& request) {
    const auto route = _routes.find(request.path());
    // An exact path match wins; otherwise the fallback is used, and with neither the answer is
    // 404.
    const HttpHandler& handler = route != _routes.end() ? route->second : _fallback;
    if (!handler)
        return HttpResponse::withStatus(404);
    // A throwing handler is a fault of the test script; it must not unwind through the event loop.
    try {
        return handler(request);
    } catch (const std::exception& e) {
        qWarning("HttpsTestServer: handler for %s threw: %s", request.target.constData(), e.what());
    } catch (...) {
        qWarning("HttpsTestServer: handler for %s threw", request.target.constData());
    }
    return HttpResponse::withStatus(500);
}

} // namespace test
} // namespace tavlo
