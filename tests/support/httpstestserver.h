#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include "tests/support/testpki.h"

class QSslServer;
class QSslSocket;

namespace tavlo {
namespace test {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// The time-out for a client that must see one request to this server time out and others go through with the same
// time-out: far above what a request takes, TCP and TLS handshakes included (about 100 ms under the sanitizers on a
// busy machine), so that it holds on a machine ten times slower. The request that must time out gets an answer that
// cannot come first however slow the machine: one held back until the time-out has fired (AnswerHold), or one
// without end; never one that is merely late by a fixed time.
inline constexpr int timeOutAboveAHandshakeMs = 3000;

// Keeps answers back until the test lets them go, so that a test can look at a client while it waits for its
// answer, without guessing how long that takes.
class AnswerHold {
public:
    // Answers held back now.
    int waiting() const { return int(_waiting.size()); }
    // Sends every answer held back, and from now on lets answers through at once.
    void release();

    bool released() const { return _released; }
    // For the server: send runs on release.
    void add(std::function<void()> send) { _waiting.push_back(std::move(send)); }

private:
    std::vector<std::function<void()>> _waiting;
    bool _released = false;
};

// Lets hold go after ms at the latest, from the event loop of the calling thread. For a test whose client must give
// up on a held answer: a client that never does gets the answer then, and the test fails instead of hanging.
void releaseAtTheLatest(const std::shared_ptr<AnswerHold>& hold, int ms);

// One request as the server read it.
struct HttpRequest {
    QByteArray method;
    QByteArray target;   // as sent, for example "/auth2"
    HttpHeaders headers; // in the order sent, names as sent
    QByteArray body;

    // The path of the target, without a query.
    QString path() const;
    // The value of the first header of that name (any case); empty when there is none.
    QByteArray header(const QByteArray& name) const;
    // Every header of that name (any case) in order.
    QList<QByteArray> headerValues(const QByteArray& name) const;
};

// What a handler answers. Content-Length is added unless the handler sets it or the body is chunked.
struct HttpResponse {
    int status = 200;
    HttpHeaders headers;
    QByteArray body;
    bool silent = false; // never answer; the connection stays open until the client closes it
    // When not 0, the body goes without a length, as chunks of this many bytes ("Transfer-Encoding: chunked").
    int chunkBytes = 0;
    // When set, the body goes without a length or chunks, ended by closing the connection.
    bool untilClose = false;
    // When not empty, the body never ends: after it, this chunk again every streamIntervalMs for as long as the
    // client stays (chunked, as above). The connection serves nothing else.
    QByteArray streamChunk;
    int streamIntervalMs = 0;
    std::shared_ptr<AnswerHold> hold; // when set, answer only once it is released

    // 200 with the body as "application/octet-stream".
    static HttpResponse ok(const QByteArray& body);
    static HttpResponse withStatus(int status, const QByteArray& body = QByteArray());
    static HttpResponse redirect(int status, const QByteArray& location, const QByteArray& body = QByteArray());
    static HttpResponse never();
    // 200 with the body in chunks and no length.
    static HttpResponse chunked(const QByteArray& body, int chunkBytes = 16 * 1024);
    // 200 with the body ended by the end of the connection.
    static HttpResponse untilClosed(const QByteArray& body);
    // 200 whose body is chunk, sent every intervalMs without end.
    static HttpResponse endless(const QByteArray& chunk, int intervalMs);
    // 200 with the body compressed by zlib in the content coding named ("gzip", or "deflate": the zlib format),
    // sent with that "Content-Encoding".
    static HttpResponse compressed(const QByteArray& body, const QByteArray& coding = "gzip");
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

// A real HTTPS/1.1 server on loopback for tests and demonstrations: TLS by Qt's OpenSSL back end with the
// identity it is given, handlers scripted per path, every request recorded. It lives on the thread that
// creates it and serves while that thread runs an event loop, so a client on the same thread must wait in
// an event loop too (as the program's transport does). Keeps connections alive; answers one request of a
// connection at a time, in order.
class HttpsTestServer : public QObject {
    Q_OBJECT
public:
    explicit HttpsTestServer(const TestIdentity& identity, QObject* parent = nullptr);
    ~HttpsTestServer() override;

    // Listens on the address and port (0: a free one). False when it cannot.
    bool listen(const QHostAddress& address = QHostAddress::LocalHost, quint16 port = 0);
    quint16 port() const;
    // "https://<host>:<port>/".
    QString url(const QString& host = QStringLiteral("127.0.0.1")) const;

    // Certificate and key for connections accepted from now on.
    void setIdentity(const TestIdentity& identity);

    // The handler for requests whose path is exactly path (for example "/auth2"), any method.
    void route(const QString& path, HttpHandler handler);
    // The handler for every other path; the default answers 404 with an empty body.
    void setFallback(HttpHandler handler);

    QList<HttpRequest> requests() const { return _requests; }
    void clearRequests() { _requests.clear(); }
    // Answers written so far (held ones count once written).
    int responsesSent() const { return _responsesSent; }

private:
    class Connection;
    friend class Connection;

    void acceptPending();
    HttpResponse dispatch(const HttpRequest& request);

    QSslServer* _server;
    std::map<QString, HttpHandler> _routes;
    HttpHandler _fallback;
    QList<HttpRequest> _requests;
    int _responsesSent = 0;
};

} // namespace test
} // namespace tavlo
