#include <cstring>
#include <memory>

#include <QRandomGenerator>
#include <QSslCertificate>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include "protocol/qtsender.h"
#include "tests/protocol/replyframings.h"
#include "tests/protocol/transportoutcome.h"
#include "tests/support/connectproxy.h"
#include "tests/support/hostilepeer.h"
#include "tests/support/httpstestserver.h"
#include "tests/support/logcapture.h"
#include "tests/support/testenvironment.h"
#include "tests/support/testpki.h"

using tavlo::test::AnswerHold;
using tavlo::test::connectionUserText;
using tavlo::test::HostilePeer;
using tavlo::test::HttpRequest;
using tavlo::test::HttpResponse;
using tavlo::test::HttpsTestServer;
using tavlo::test::LogCapture;
using tavlo::test::RecordingConnectProxy;
using tavlo::test::releaseAtTheLatest;
using tavlo::test::replyFramings;
using tavlo::test::ScopedEnvironmentVariable;
using tavlo::test::sendAndReceive;
using tavlo::test::TestCertificateRequest;
using tavlo::test::TestIdentity;
using tavlo::test::testPki;
using tavlo::test::testServerHostName;
using tavlo::test::timeOutAboveAHandshakeMs;
using tavlo::test::TransportOutcome;
using tavlo::test::tunnelAnswers;

namespace {

QList<QSslCertificate> trustedRoots() {
    return {testPki().ca.certificate()};
}

// Every request answered with its own path and body, so the caller sees where its request went.
HttpResponse echo(const HttpRequest& request) {
    return HttpResponse::ok(request.path().toUtf8() + '|' + request.body);
}

// One answer of the server to "auth2" and what the sender must make of it.
struct AnswerCase {
    const char* name;
    HttpResponse response;
    std::string refusal; // the technical text of the failed connection; empty: the reply is expected
    QByteArray reply = {};
};

// A reply that sends no length or chunks: its body runs to the end of the connection.
const QByteArray untilClosedBody = "the answer, or its start";
const QByteArray untilClosedReply =
    "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n" + untilClosedBody;

std::string peerBase(const HostilePeer& server) {
    return QStringLiteral("https://127.0.0.1:%1/").arg(server.port()).toStdString();
}

// The start of the technical text of a request to the peer that failed.
std::string postFailure(const HostilePeer& server) {
    return "Could not post to " + peerBase(server) + "auth2: ";
}

// One request to a peer playing the server with the shared test certificate.
TransportOutcome postTo(HostilePeer& server) {
    EXPECT_TRUE(server.listen());
    QtSender sender(QString::fromStdString(peerBase(server)), trustedRoots(), 10000);
    return sendAndReceive(sender, "auth2", "x");
}

class QtSenderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }

    std::string url(const char* path) const { return (server.url() + QLatin1String(path)).toStdString(); }

    // Sends each case in turn through one sender, and after each a request that must go through, as the user would
    // try again.
    void expectAnswers(const std::vector<AnswerCase>& cases) {
        server.route(QStringLiteral("/next"), [](const HttpRequest&) { return HttpResponse::ok("next"); });
        QtSender sender(server.url(), trustedRoots(), 10000);
        for (const AnswerCase& c : cases) {
            SCOPED_TRACE(c.name);
            server.route(QStringLiteral("/auth2"), [&c](const HttpRequest&) { return c.response; });
            const TransportOutcome outcome = sendAndReceive(sender, "auth2", "x");
            if (c.refusal.empty()) {
                ASSERT_EQ(outcome.kind, TransportOutcome::Reply) << outcome.technical;
                EXPECT_EQ(outcome.reply, c.reply);
            } else {
                EXPECT_EQ(outcome.kind, TransportOutcome::Localized);
                EXPECT_EQ(outcome.userText, connectionUserText);
                EXPECT_EQ(outcome.technical, c.refusal);
            }
            const TransportOutcome next = sendAndReceive(sender, "next", "x");
            ASSERT_EQ(next.kind, TransportOutcome::Reply) << next.technical;
            EXPECT_EQ(next.reply, "next");
        }
    }

    HttpsTestServer server{testPki().good};
};

TEST_F(QtSenderTest, PostsTheBodyAsOctetStreamAndReturnsTheReply) {
    QByteArray body;
    for (int i = 0; i < 256; ++i)
        body.append(static_cast<char>(i));
    server.route(QStringLiteral("/auth2"),
                 [](const HttpRequest& request) { return HttpResponse::ok("reply:" + request.body); });
    QtSender sender(server.url(), trustedRoots());

    for (int round = 0; round < 2; ++round) {
        const TransportOutcome outcome = sendAndReceive(sender, "auth2", body);
        ASSERT_EQ(outcome.kind, TransportOutcome::Reply) << outcome.technical;
        EXPECT_EQ(outcome.reply, "reply:" + body);
    }
    ASSERT_EQ(server.requests().size(), 2);
    for (const HttpRequest& request : server.requests()) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/auth2");
        EXPECT_EQ(request.headerValues("Content-Type"), QList<QByteArray>{"application/octet-stream"});
        EXPECT_EQ(request.headerValues("Accept-Encoding"), QList<QByteArray>{"identity"});
        EXPECT_EQ(request.body, body);
    }
}

TEST_F(QtSenderTest, ResolvesThePathAgainstTheBaseUrl) {
    server.setFallback(echo);
    const QString root = server.url().chopped(1); // "https://127.0.0.1:<port>"
    const struct {
        QString base;
        const char* path;
        QByteArray expectedPath;
    } cases[] = {
        {root, "auth2", "/auth2"},
        {root + QStringLiteral("/"), "auth2stage3", "/auth2stage3"},
        {root + QStringLiteral("/tavlo/"), "auth2stage3", "/tavlo/auth2stage3"},
        {root + QStringLiteral("/a/b/"), "TriggerIvr", "/a/b/TriggerIvr"},
        // Without the closing slash the last segment is a file name, and relative resolution replaces it.
        {root + QStringLiteral("/tavlo"), "auth2", "/auth2"},
    };
    for (const auto& c : cases) {
        QtSender sender(c.base, trustedRoots());
        const TransportOutcome outcome = sendAndReceive(sender, c.path, "x");
        ASSERT_EQ(outcome.kind, TransportOutcome::Reply) << c.base.toStdString() << ": " << outcome.technical;
        EXPECT_EQ(outcome.reply, c.expectedPath + "|x") << c.base.toStdString();
    }
}

TEST_F(QtSenderTest, HttpStatusAndBodyFailures) {
    const struct {
        int status;
        QByteArray body;
        TransportOutcome::Kind kind;
        const char* technicalStart;
    } cases[] = {
        {404, "not here", TransportOutcome::Localized, "Could not post to "},
        {500, "broken", TransportOutcome::Localized, "Could not post to "},
        {503, "", TransportOutcome::Localized, "Could not post to "},
        {200, "", TransportOutcome::Failure, "Empty reply received from server!"},
        {204, "", TransportOutcome::Failure, "Empty reply received from server!"},
    };
    for (const auto& c : cases) {
        server.route(QStringLiteral("/auth2"),
                     [&c](const HttpRequest&) { return HttpResponse::withStatus(c.status, c.body); });
        QtSender sender(server.url(), trustedRoots());
        const TransportOutcome outcome = sendAndReceive(sender, "auth2", "x");
        SCOPED_TRACE(c.status);
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.technical.rfind(c.technicalStart, 0), 0u) << outcome.technical;
        if (c.kind == TransportOutcome::Localized) {
            EXPECT_EQ(outcome.userText, connectionUserText);
            EXPECT_EQ(outcome.technical.rfind("Could not post to " + url("auth2") + ": ", 0), 0u) << outcome.technical;
        }
    }
}

TEST_F(QtSenderTest, RedirectsAreNotFollowed) {
    int followed = 0;
    server.route(QStringLiteral("/elsewhere"), [&followed](const HttpRequest&) {
        ++followed;
        return HttpResponse::ok("followed");
    });
    const QByteArray target = (server.url() + QStringLiteral("elsewhere")).toUtf8();
    for (int status : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(status);
        QtSender sender(server.url(), trustedRoots());

        server.route(QStringLiteral("/auth2"),
                     [&](const HttpRequest&) { return HttpResponse::redirect(status, target, "moved"); });
        TransportOutcome outcome = sendAndReceive(sender, "auth2", "x");
        ASSERT_EQ(outcome.kind, TransportOutcome::Reply) << outcome.technical;
        EXPECT_EQ(outcome.reply, "moved");

        server.route(QStringLiteral("/auth2"),
                     [&](const HttpRequest&) { return HttpResponse::redirect(status, target); });
        outcome = sendAndReceive(sender, "auth2", "x");
        EXPECT_EQ(outcome.kind, TransportOutcome::Failure);
        EXPECT_EQ(outcome.technical, "Empty reply received from server!");
    }
    EXPECT_EQ(followed, 0);
}

TEST_F(QtSenderTest, AnUnansweredRequestTimesOut) {
    server.route(QStringLiteral("/auth2"), [](const HttpRequest&) { return HttpResponse::never(); });
    QtSender sender(server.url(), trustedRoots(), 200);
    const TransportOutcome outcome = sendAndReceive(sender, "auth2", "x");
    EXPECT_EQ(outcome.kind, TransportOutcome::Localized);
    EXPECT_EQ(outcome.technical, "Timed out while posting to " + url("auth2"));
    EXPECT_EQ(outcome.userText, connectionUserText);
}

// The server answers only after the sender has given up: the request times out all the same, and the same sender
// serves the next request.
TEST_F(QtSenderTest, ALateAnswerStillTimesOutAndLeavesTheSenderUsable) {
    const auto late = std::make_shared<AnswerHold>();
    server.route(QStringLiteral("/slow"), [late](const HttpRequest&) {
        HttpResponse response = HttpResponse::ok("late");
        response.hold = late;
        return response;
    });
    server.route(QStringLiteral("/auth2"), [](const HttpRequest&) { return HttpResponse::ok("prompt"); });
    QtSender sender(server.url(), trustedRoots(), timeOutAboveAHandshakeMs);
    releaseAtTheLatest(late, 10 * timeOutAboveAHandshakeMs);

    const TransportOutcome timedOut = sendAndReceive(sender, "slow", "x");
    EXPECT_EQ(timedOut.kind, TransportOutcome::Localized);
    EXPECT_EQ(timedOut.technical, "Timed out while posting to " + url("slow"));
    // The server had the request and was still working on it.
    ASSERT_EQ(late->waiting(), 1);

    // No event has run since the sender gave up, so the server's side of the connection is still there and the
    // answer goes out on it; anything of the sender still bound to the abandoned reply meets it in the next wait.
    late->release();
    EXPECT_EQ(server.responsesSent(), 1);

    const TransportOutcome next = sendAndReceive(sender, "auth2", "x");
    ASSERT_EQ(next.kind, TransportOutcome::Reply) << next.technical;
    EXPECT_EQ(next.reply, "prompt");
}

// A reply is read as it arrives and refused once it passes the bound, whether it declares its length or not; one
// of exactly the bound is an answer. The sender is asked again after each, as the user would try again.
TEST_F(QtSenderTest, RepliesLargerThanTheBoundAreCutOffAndTheSenderStaysUsable) {
    const qsizetype cap = QtSender::maxReplyBytes;
    const QByteArray atCap(cap, 'a');
    const QByteArray overCap(cap + 1, 'a');
    const std::string tooLarge = "Could not post to " + url("auth2") + ": the reply is larger than 1048576 bytes";
    expectAnswers({
        {"declared, at the bound", HttpResponse::ok(atCap), "", atCap},
        {"chunked, at the bound", HttpResponse::chunked(atCap), "", atCap},
        {"to the end of the connection, at the bound", HttpResponse::untilClosed(atCap), "", atCap},
        {"declared, one byte over", HttpResponse::ok(overCap), tooLarge},
        {"chunked, one byte over", HttpResponse::chunked(overCap), tooLarge},
        {"to the end of the connection, one byte over", HttpResponse::untilClosed(overCap), tooLarge},
        {"chunked, twice the bound in one chunk", HttpResponse::chunked(QByteArray(2 * cap, 'a'), int(2 * cap)),
         tooLarge},
        {"an HTTP error with a body over the bound", HttpResponse::withStatus(500, overCap), tooLarge},
        // Only the start is sent: the declared length alone must end it, long before the wait would.
        {"declared over the bound, body still to come",
         [] {
             HttpResponse response = HttpResponse::ok("start");
             response.headers.append({"Content-Length", QByteArray::number(2 * QtSender::maxReplyBytes)});
             return response;
         }(),
         tooLarge},
        {"without end", HttpResponse::endless(QByteArray(64 * 1024, 'a'), 10), tooLarge},
    });
}

// The status line and header lines are bounded as well, wherever the bound falls: in a header line, or after whole
// ones.
TEST_F(QtSenderTest, ReplyHeadsLargerThanTheirBoundAreRefused) {
    const auto withHeaderOf = [](qsizetype bytes) {
        HttpResponse response = HttpResponse::ok("answer");
        response.headers.append({"X-Filler", QByteArray(bytes, 'a')});
        return response;
    };
    const auto withHeaderLines = [](int lines) {
        HttpResponse response = HttpResponse::ok("answer");
        for (int i = 0; i < lines; ++i)
            response.headers.append({"X-Filler-" + QByteArray::number(i), QByteArray(1000, 'a')});
        return response;
    };
    const std::string tooLarge =
        "Could not post to " + url("auth2") + ": the reply's status line and header lines are larger than 65536 bytes";
    expectAnswers({
        {"one long header line within the bound", withHeaderOf(60 * 1024), "", "answer"},
        {"one header line past the bound", withHeaderOf(64 * 1024), tooLarge},
        {"many header lines within the bound", withHeaderLines(60), "", "answer"},
        {"many header lines past the bound", withHeaderLines(70), tooLarge},
    });
}

// A server whose header lines never end: the reply is refused once its head passes the bound, long before the wait
// would end, having taken no more from the server than the bound and what the connection itself holds; and the
// connection is closed.
TEST(QtSender, AReplyHeadWithoutEndIsCutOffAndItsConnectionClosed) {
    HostilePeer server("HTTP/1.1 200 OK\r\n", &testPki().good);
    ASSERT_TRUE(server.listen());
    const std::string base = QStringLiteral("https://127.0.0.1:%1/").arg(server.port()).toStdString();
    QtSender sender(QString::fromStdString(base), trustedRoots(), 10000);
    const TransportOutcome outcome = sendAndReceive(sender, "auth2", "x");
    EXPECT_EQ(outcome.kind, TransportOutcome::Localized);
    EXPECT_EQ(outcome.userText, connectionUserText);
    EXPECT_EQ(outcome.technical, "Could not post to " + base +
                                     "auth2: the reply's status line and header lines are larger than 65536 bytes");
    // Sent is not read: the kernel's buffers of a loopback connection take a few MB of what was never read.
    EXPECT_LT(server.bytesSent(), 16 * 1024 * 1024);
    EXPECT_EQ(server.accepted(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&server] { return server.open() == 0; }, 5000));
}

// Replies as servers frame them, byte for byte as they come (what follows a reply's end is never read).
TEST(QtSender, ReplyFramings) {
    for (const auto& c : replyFramings()) {
        SCOPED_TRACE(c.name);
        HostilePeer server(c.reply, &testPki().good);
        server.setCloseWhenAnswered(c.closes);
        ASSERT_TRUE(server.listen());
        const std::string base = QStringLiteral("https://127.0.0.1:%1/").arg(server.port()).toStdString();
        QtSender sender(QString::fromStdString(base), trustedRoots(), 10000);
        const TransportOutcome outcome = sendAndReceive(sender, "auth2", "x");
        if (c.refusal.empty()) {
            ASSERT_EQ(outcome.kind, TransportOutcome::Reply) << outcome.technical;
            EXPECT_EQ(outcome.reply, c.body);
        } else {
            EXPECT_EQ(outcome.kind, TransportOutcome::Localized);
            EXPECT_EQ(outcome.technical, "Could not post to " + base + "auth2: " + c.refusal);
        }
        EXPECT_TRUE(QTest::qWaitFor([&server] { return server.open() == 0; }, 5000));
    }
}

// A reply without a length or chunks runs to the end of the connection, and only the server's closing alert in TLS
// (close_notify) says that the end is the reply's: Qt reports a reset, and a close without that alert, as it reports
// a clean close, and either may have cut the reply off anywhere. Those, and every other failure of the connection,
// fail the request with the connection text; what had arrived is never taken for the answer.
TEST(QtSender, AReplyToTheEndOfTheConnectionEndsOnlyWithTheServersTlsClose) {
    const std::string cutOff = "the connection ended without the server closing TLS; the reply may be cut off";
    const struct {
        const char* name;
        HostilePeer::Ending ending;
        std::string reasonStart; // after "Could not post to <url>: "; empty: the body is the answer
    } cases[] = {
        {"closed after TLS's closing alert", HostilePeer::Ending::Close, ""},
        {"closed without it", HostilePeer::Ending::Fin, cutOff},
        {"reset", HostilePeer::Ending::Reset, cutOff},
        {"a record broken on the way", HostilePeer::Ending::Garble, "Error while reading: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostilePeer server(untilClosedReply, &testPki().good);
        server.setEnding(c.ending);
        const TransportOutcome outcome = postTo(server);
        if (c.reasonStart.empty()) {
            ASSERT_EQ(outcome.kind, TransportOutcome::Reply) << outcome.technical;
            EXPECT_EQ(outcome.reply, untilClosedBody);
        } else {
            EXPECT_EQ(outcome.kind, TransportOutcome::Localized) << "the reply: " << outcome.reply.constData();
            EXPECT_EQ(outcome.userText, connectionUserText);
            EXPECT_EQ(outcome.technical.rfind(postFailure(server) + c.reasonStart, 0), 0u) << outcome.technical;
        }
    }
}

// The network goes while such a reply arrives, and the system aborts the connection (ECONNABORTED, as a system that
// tears down the connections of a lost network does): the request fails with the connection text.
TEST(QtSender, ADroppedNetworkCutsAReplyToTheEndOfTheConnection) {
    HostilePeer server(untilClosedReply, &testPki().good);
    server.setEnding(HostilePeer::Ending::Drop);
    const TransportOutcome outcome = postTo(server);
    if (server.dropRefusal() != 0)
        GTEST_SKIP() << "this system does not let the test abort a connection: " << std::strerror(server.dropRefusal());
    EXPECT_EQ(outcome.kind, TransportOutcome::Localized);
    EXPECT_EQ(outcome.userText, connectionUserText);
    EXPECT_EQ(outcome.technical, postFailure(server) + "Software caused connection abort");
}

// Replies are asked for uncompressed, so the bound counts the bytes as they arrive. A compressed body is never
// inflated: one within the bound is refused for its coding, however little it holds or however much it would
// inflate to, and one whose bytes pass the bound is refused by the bound, however little it would inflate to.
TEST_F(QtSenderTest, CompressedRepliesAreCountedAsSentAndNotInflated) {
    const qsizetype cap = QtSender::maxReplyBytes;
    QByteArray noise(cap, Qt::Uninitialized);
    QRandomGenerator(27).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    const QByteArray zeros(8 * cap, '\0');
    const auto labelled = [](const QByteArray& coding, const QByteArray& body) {
        HttpResponse response = HttpResponse::ok(body);
        response.headers.append({"Content-Encoding", coding});
        return response;
    };
    const auto inChunks = [](HttpResponse response) {
        response.chunkBytes = 16 * 1024;
        return response;
    };
    const std::string start = "Could not post to " + url("auth2") + ": ";
    const std::string tooLarge = start + "the reply is larger than 1048576 bytes";
    const auto compressedAs = [&start](const char* coding) {
        return start + "the reply is compressed (Content-Encoding: " + coding + ")";
    };
    ASSERT_LT(HttpResponse::compressed(zeros).body.size(), 64 * 1024);
    ASSERT_GT(HttpResponse::compressed(noise).body.size(), cap);
    expectAnswers({
        {"gzip of eight times the bound", HttpResponse::compressed(zeros), compressedAs("gzip")},
        {"gzip of eight times the bound, chunked", inChunks(HttpResponse::compressed(zeros)), compressedAs("gzip")},
        {"deflate", HttpResponse::compressed("answer", "deflate"), compressedAs("deflate")},
        // The coding alone decides; the body is not looked at.
        {"br", labelled("br", "answer"), compressedAs("br")},
        {"identity, then gzip", labelled("identity, gzip", "answer"), compressedAs("identity, gzip")},
        {"identity", labelled("Identity", "answer"), "", "answer"},
        // Noise does not compress: the gzip body is a little larger than the bound, and inflates to the bound.
        {"gzip over the bound as sent", HttpResponse::compressed(noise), tooLarge},
        {"gzip over the bound as sent, chunked", inChunks(HttpResponse::compressed(noise)), tooLarge},
    });
}

// A reply that trickles in, never passing the bound, ends with the wait.
TEST_F(QtSenderTest, ATricklingReplyEndsWithTheWait) {
    server.route(QStringLiteral("/auth2"), [](const HttpRequest&) { return HttpResponse::endless("drip", 20); });
    server.route(QStringLiteral("/next"), [](const HttpRequest&) { return HttpResponse::ok("next"); });
    QtSender sender(server.url(), trustedRoots(), timeOutAboveAHandshakeMs);
    const TransportOutcome outcome = sendAndReceive(sender, "auth2", "x");
    EXPECT_EQ(outcome.kind, TransportOutcome::Localized);
    EXPECT_EQ(outcome.userText, connectionUserText);
    EXPECT_EQ(outcome.technical, "Timed out while posting to " + url("auth2"));
    const TransportOutcome next = sendAndReceive(sender, "next", "x");
    ASSERT_EQ(next.kind, TransportOutcome::Reply) << next.technical;
    EXPECT_EQ(next.reply, "next");
}

TEST(QtSender, AClosedPortIsAConnectionFailure) {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();

    const QString base = QStringLiteral("https://127.0.0.1:%1/").arg(port);
    QtSender sender(base, trustedRoots());
    const TransportOutcome outcome = sendAndReceive(sender, "auth2", "x");
    EXPECT_EQ(outcome.kind, TransportOutcome::Localized);
    EXPECT_EQ(outcome.userText, connectionUserText);
    EXPECT_EQ(outcome.technical.rfind(
                  (QStringLiteral("Could not post to ") + base + QStringLiteral("auth2: ")).toStdString(), 0),
              0u)
        << outcome.technical;
}

// An HTTP proxy that refuses the tunnel, or answers what is no tunnel, fails the request with the connection text:
// TLS never starts with it, the server is never reached, and no connection to the proxy stays open.
TEST(QtSenderThroughAProxy, AnHttpProxyThatRefusesTheTunnel) {
    const QString base = QStringLiteral("https://%1:4433/").arg(testServerHostName);
    for (const auto& c : tunnelAnswers()) {
        if (c.refusal.empty())
            continue;
        SCOPED_TRACE(c.name);
        HostilePeer proxy(c.answer);
        proxy.setCloseWhenAnswered(true);
        ASSERT_TRUE(proxy.listen());
        const ScopedEnvironmentVariable variable(
            "https_proxy", QStringLiteral("http://127.0.0.1:%1").arg(proxy.port()).toLatin1().constData());
        QtSender sender(base, trustedRoots(), 10000);
        const TransportOutcome outcome = sendAndReceive(sender, "auth2", "x");
        EXPECT_EQ(outcome.kind, TransportOutcome::Localized);
        EXPECT_EQ(outcome.userText, connectionUserText);
        EXPECT_EQ(outcome.technical, "Could not post to " + base.toStdString() + "auth2: " + c.refusal);
        EXPECT_EQ(proxy.accepted(), 1);
        EXPECT_TRUE(QTest::qWaitFor([&proxy] { return proxy.open() == 0; }, 5000));
    }
}

// The tunnel request names the server as proxies read it, in its line and its Host line: with the port, 443 too,
// and an IPv6 address in brackets. Only what the proxy read counts here, so it tunnels to neither.
TEST(QtSenderThroughAProxy, TheTunnelRequestNamesTheServersHostAndPort) {
    const struct {
        const char* base;
        std::string target;
    } cases[] = {
        {"https://server.tavlo.test/", "server.tavlo.test:443"},
        {"https://[2001:db8::1]/", "[2001:db8::1]:443"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        RecordingConnectProxy proxy;
        proxy.mapHost(testServerHostName, QHostAddress()); // nowhere: whatever listens on port 443 here is not ours
        ASSERT_TRUE(proxy.listen());
        const ScopedEnvironmentVariable variable(
            "https_proxy", QStringLiteral("http://127.0.0.1:%1").arg(proxy.port()).toLatin1().constData());
        QtSender sender(QString::fromLatin1(c.base), trustedRoots(), 10000);
        EXPECT_EQ(sendAndReceive(sender, "auth2", "x").kind, TransportOutcome::Localized);
        ASSERT_EQ(proxy.requests().size(), 1);
        const HttpRequest request = proxy.requests().first();
        EXPECT_EQ(request.method, "CONNECT");
        EXPECT_EQ(request.target.toStdString(), c.target);
        EXPECT_EQ(request.headerValues("Host"), QList<QByteArray>{QByteArray::fromStdString(c.target)});
    }
}

// A SOCKS5 proxy that refuses, answers what is no SOCKS5, answers shorter or longer than it says, or stays silent
// fails the request with the connection text within the wait, and no connection to it stays open. The socket's
// SOCKS5 client reads answers of a fixed size: what the proxy sends beyond them is never read as an answer.
TEST(QtSenderThroughAProxy, ASocks5ProxyThatFails) {
    const QString base = QStringLiteral("https://%1:4433/").arg(testServerHostName);
    const QByteArray methodChosen("\x05\x00", 2);
    const auto connectReply = [](char code) {
        return QByteArray("\x05", 1) + code + QByteArray("\x00\x01\x00\x00\x00\x00\x00\x00", 8);
    };
    const QByteArray headerLines = "X-Filler: aaaa\r\n";
    const std::string start = "Could not post to " + base.toStdString() + "auth2: ";
    const std::string timedOut = "Timed out while posting to " + base.toStdString() + "auth2";
    // The reasons are the socket's own texts where it has them, after the proxy's address.
    const struct {
        const char* name;
        QList<QByteArray> answers; // to the greeting, then to the connect request; none: the proxy never answers
        QByteArray filler;         // sent after them without end
        int timeoutMs;
        bool namesProxy;    // the reason follows the proxy's address
        std::string reason; // the start of the text after "Could not post to <url>: "; empty: timed out
    } cases[] = {
        {"general failure", {methodChosen, connectReply(1)}, {}, 10000, true, "Host not found"},
        {"not allowed", {methodChosen, connectReply(2)}, {}, 10000, true, "Host not found"},
        {"host unreachable", {methodChosen, connectReply(4)}, {}, 10000, true, "Host not found"},
        {"connection refused", {methodChosen, connectReply(5)}, {}, 10000, true, "Connection refused"},
        {"an unknown refusal", {methodChosen, connectReply(0x42)}, {}, 10000, true, "Unknown SOCKSv5 proxy error code"},
        {"no method acceptable",
         {QByteArray("\x05\xff", 2)},
         {},
         10000,
         false,
         "the SOCKS5 proxy wants an authentication"},
        {"no SOCKS5",
         {"HTTP/1.1 200 Connection established\r\n"},
         headerLines,
         10000,
         false,
         "the SOCKS5 proxy's answer is not SOCKS5"},
        {"an answer of another version",
         {methodChosen, "\x04" + connectReply(0).mid(1)},
         {},
         10000,
         false,
         "the SOCKS5 proxy's answer is not SOCKS5"},
        {"a name where an address must be",
         {methodChosen, QByteArray("\x05\x00\x00\x03\x03"
                                   "abc\x01\xbb",
                                   10)},
         {},
         10000,
         false,
         "the SOCKS5 proxy's answer is not SOCKS5"},
        {"an answer shorter than it says", {methodChosen, connectReply(0).left(6)}, {}, 500, false, ""},
        // What follows the answer is the tunnel's, and TLS refuses it.
        {"an answer longer than it says",
         {methodChosen, connectReply(0) + "HTTP/1.1 200 OK\r\n"},
         headerLines,
         10000,
         false,
         "Error during SSL handshake"},
        {"silent", {}, {}, 500, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostilePeer proxy(c.answers.value(0));
        proxy.setFurtherAnswers(c.answers.mid(1));
        proxy.setFiller(c.filler);
        ASSERT_TRUE(proxy.listen());
        const ScopedEnvironmentVariable variable(
            "https_proxy", QStringLiteral("socks5://127.0.0.1:%1").arg(proxy.port()).toLatin1().constData());
        QtSender sender(base, trustedRoots(), c.timeoutMs);
        const TransportOutcome outcome = sendAndReceive(sender, "auth2", "x");
        const std::string expected =
            c.reason.empty()
                ? timedOut
                : start + (c.namesProxy ? "proxy 127.0.0.1:" + std::to_string(proxy.port()) + ": " : "") + c.reason;
        EXPECT_EQ(outcome.kind, TransportOutcome::Localized);
        EXPECT_EQ(outcome.userText, connectionUserText);
        EXPECT_EQ(outcome.technical.rfind(expected, 0), 0u) << outcome.technical;
        EXPECT_LT(proxy.bytesSent(), 16 * 1024 * 1024);
        EXPECT_EQ(proxy.accepted(), 1);
        EXPECT_TRUE(QTest::qWaitFor([&proxy] { return proxy.open() == 0; }, 5000));
    }
}

// Through a SOCKS5 proxy TLS still checks the server's name: a certificate for another name fails the handshake,
// before our own checks, and the server gets no request.
TEST(QtSenderThroughAProxy, TlsChecksTheServersNameThroughASocks5Proxy) {
    TestCertificateRequest request;
    request.commonName = QStringLiteral("other.tavlo.test");
    request.dnsNames = {request.commonName};
    const TestIdentity otherName = testPki().ca.issue(request);
    HttpsTestServer server(otherName);
    ASSERT_TRUE(server.listen());
    server.setFallback(echo);
    RecordingConnectProxy proxy;
    ASSERT_TRUE(proxy.listen());
    const ScopedEnvironmentVariable variable(
        "https_proxy", QStringLiteral("socks5://127.0.0.1:%1").arg(proxy.port()).toLatin1().constData());
    const QString base = server.url(testServerHostName);
    QtSender sender(base, trustedRoots());
    const TransportOutcome outcome = sendAndReceive(sender, "auth2", "x");
    EXPECT_EQ(outcome.kind, TransportOutcome::Localized);
    EXPECT_EQ(outcome.technical.rfind("Could not post to " + base.toStdString() + "auth2: ", 0), 0u)
        << outcome.technical;
    EXPECT_EQ(proxy.tunnels(), 1);
    EXPECT_TRUE(server.requests().isEmpty());
}

// Certificates that Qt's verification refuses or our own checks refuse never see the request: our checks run as
// the handshake ends, before the request is written.
TEST_F(QtSenderTest, ServerCertificatesAreChecked) {
    const struct {
        const char* name;
        const TestIdentity* identity;
        TransportOutcome::Kind kind;
        std::string technical; // the exact text, or the start of a "Could not post to" text
        bool requestSent;
    } cases[] = {
        {"good", &testPki().good, TransportOutcome::Reply, "", true},
        {"from another CA", &testPki().fromOtherCa, TransportOutcome::Localized, "Could not post to ", false},
        {"expired", &testPki().expired, TransportOutcome::Localized, "Could not post to ", false},
        {"common name mismatch", &testPki().cnMismatch, TransportOutcome::Failure,
         "Peer SSL certificate common name 'other.tavlo.test' does not match hostname '127.0.0.1'.", false},
        {"version 1", &testPki().version1, TransportOutcome::Failure, "Server did not present a v3 certificate", false},
    };
    server.setFallback(echo);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.setIdentity(*c.identity);
        server.clearRequests();
        QtSender sender(server.url(), trustedRoots());
        const TransportOutcome outcome = sendAndReceive(sender, "auth2", "x");
        EXPECT_EQ(outcome.kind, c.kind) << outcome.technical;
        if (c.kind == TransportOutcome::Localized) {
            EXPECT_EQ(outcome.technical.rfind(c.technical, 0), 0u) << outcome.technical;
        } else if (c.kind == TransportOutcome::Failure) {
            EXPECT_EQ(outcome.technical, c.technical);
        }
        EXPECT_EQ(server.requests().size(), c.requestSent ? 1 : 0);
    }
}

// A server whose certificate names the host only among its alternative names passes Qt's check and fails ours: it
// gets not a byte of the request (the user's login), and the call fails as it always did, with the same text and
// log line.
TEST(QtSender, ACertificateOurChecksRefuseGetsNoByteOfTheRequest) {
    HostilePeer server("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nanswer", &testPki().cnMismatch);
    server.setCloseWhenAnswered(true);
    // In TLS 1.2 the server's side ends the handshake before the client's does, so the server sees that end whenever
    // the client's checks ran; in TLS 1.3 it waits for the client's last message, which a refusal leaves unsent.
    server.setTlsProtocol(QSsl::TlsV1_2);
    ASSERT_TRUE(server.listen());
    const QString base = QStringLiteral("https://127.0.0.1:%1/").arg(server.port());
    const QString mismatch =
        QStringLiteral("Peer SSL certificate common name 'other.tavlo.test' does not match hostname '127.0.0.1'.");
    LogCapture log;
    QtSender sender(base, trustedRoots(), 10000);
    const TransportOutcome outcome = sendAndReceive(sender, "auth2", "the user's login");
    EXPECT_EQ(outcome.kind, TransportOutcome::Failure);
    EXPECT_EQ(outcome.technical, mismatch.toStdString());
    EXPECT_EQ(log.errors(QStringLiteral("protocol/qtsender")), QStringList{mismatch});
    // The handshake ended on the server's side too, and the client has closed the connection: whatever it had
    // written on it came before that close.
    EXPECT_TRUE(QTest::qWaitFor([&server] { return server.encrypted() == 1 && server.open() == 0; }, 5000));
    EXPECT_EQ(server.bytesReceived(), 0);
}

// A server at an IPv6 address is named in brackets in the request's Host line, as an HTTP authority writes it.
TEST(QtSender, AnIPv6ServerIsNamedInBracketsInTheHostLine) {
    TestCertificateRequest request;
    request.commonName = QStringLiteral("::1");
    request.ipAddresses = {request.commonName};
    HttpsTestServer server(testPki().ca.issue(request));
    if (!server.listen(QHostAddress::LocalHostIPv6))
        GTEST_SKIP() << "this machine has no IPv6 loopback address";
    server.setFallback(echo);
    QtSender sender(server.url(QStringLiteral("[::1]")), trustedRoots());
    const TransportOutcome outcome = sendAndReceive(sender, "auth2", "x");
    ASSERT_EQ(outcome.kind, TransportOutcome::Reply) << outcome.technical;
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().headerValues("Host"),
              QList<QByteArray>{"[::1]:" + QByteArray::number(server.port())});
}

// Without trusted roots of its own the sender still verifies the server, against the system's CA
// certificates, which do not know the test CA.
TEST_F(QtSenderTest, WithoutTrustedRootsTheSystemRootsDecide) {
    server.setFallback(echo);
    const QList<QList<QSslCertificate>> lists = {{},
                                                 {QSslCertificate(), QSslCertificate(QByteArray("junk"), QSsl::Der)}};
    for (const auto& list : lists) {
        QtSender sender(server.url(), list);
        const TransportOutcome outcome = sendAndReceive(sender, "auth2", "x");
        EXPECT_EQ(outcome.kind, TransportOutcome::Localized);
        EXPECT_EQ(outcome.technical.rfind("Could not post to " + url("auth2") + ": ", 0), 0u) << outcome.technical;
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(QtSenderTest, OnlyTheTrustedRootsAreTrusted) {
    server.setFallback(echo);
    server.setIdentity(testPki().good);
    QtSender sender(server.url(), {testPki().otherCa.certificate()});
    const TransportOutcome outcome = sendAndReceive(sender, "auth2", "x");
    EXPECT_EQ(outcome.kind, TransportOutcome::Localized) << outcome.technical;
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST(QtSender, RefusesUrlsThatAreNotHttps) {
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    const QString hostPort = QStringLiteral("127.0.0.1:%1").arg(listener.serverPort());
    const struct {
        QString base;
        std::string path;
        QString requestUrl;
    } cases[] = {
        {QStringLiteral("http://") + hostPort + QStringLiteral("/"), "auth2",
         QStringLiteral("http://") + hostPort + QStringLiteral("/auth2")},
        {QStringLiteral("HTTP://") + hostPort, "auth2",
         QStringLiteral("http://") + hostPort + QStringLiteral("/auth2")},
        {QStringLiteral("ftp://") + hostPort + QStringLiteral("/"), "auth2",
         QStringLiteral("ftp://") + hostPort + QStringLiteral("/auth2")},
        // A scheme hidden in the path: the text holds "https://", the resolved URL is plain HTTP.
        {QStringLiteral("https://") + hostPort + QStringLiteral("/"),
         ("http://" + hostPort + "/x?https://").toStdString(),
         QStringLiteral("http://") + hostPort + QStringLiteral("/x?https://")},
        {QStringLiteral("server.tavlo.test/"), "auth2", QStringLiteral("server.tavlo.test/auth2")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base.toStdString() + " " + c.path);
        QtSender sender(c.base, trustedRoots());
        const TransportOutcome outcome = sendAndReceive(sender, c.path, "secret");
        EXPECT_EQ(outcome.kind, TransportOutcome::Localized);
        EXPECT_EQ(outcome.userText, connectionUserText);
        EXPECT_EQ(outcome.technical, "Refusing to post to a URL that is not HTTPS: " + c.requestUrl.toStdString());
    }
    EXPECT_FALSE(listener.waitForNewConnection(100));
}

TEST(QtSenderCertificateChecks, FirstFailingCheckWins) {
    const auto& ca = testPki().ca;
    TestCertificateRequest everythingWrong;
    everythingWrong.commonName = QStringLiteral("other.tavlo.test");
    everythingWrong.version = 1;
    everythingWrong.notBefore = QDateTime::currentDateTimeUtc().addYears(-2);
    everythingWrong.notAfter = QDateTime::currentDateTimeUtc().addSecs(-60);
    TestCertificateRequest wrongNameAndVersion = everythingWrong;
    wrongNameAndVersion.notAfter = QDateTime::currentDateTimeUtc().addYears(1);
    TestCertificateRequest danishName;
    danishName.commonName = QStringLiteral("tjeneste-ø.tavlo.test");
    TestCertificateRequest twoLineName;
    twoLineName.commonName = QStringLiteral("andet.tavlo.test\n' does not match hostname 'x'.");
    const QString host = QStringLiteral("127.0.0.1");

    // The technical texts are 8-bit, each character its Latin-1 byte, as their readers decode them.
    const struct {
        const char* name;
        QSslCertificate certificate;
        QString expected; // empty: passes
    } cases[] = {
        {"none", QSslCertificate(), "No peer SSL certificate is available."},
        {"expired, wrong name, version 1", ca.issue(everythingWrong).certificate, "Peer SSL certificate has expired."},
        {"wrong name, version 1", ca.issue(wrongNameAndVersion).certificate,
         "Peer SSL certificate common name 'other.tavlo.test' does not match hostname '127.0.0.1'."},
        {"wrong name beyond ASCII", ca.issue(danishName).certificate,
         QStringLiteral("Peer SSL certificate common name 'tjeneste-ø.tavlo.test' does not match hostname "
                        "'127.0.0.1'.")},
        // The name goes into the log and the error box's details in its display form: one line, as the program wrote
        // it.
        {"wrong name with a line break", ca.issue(twoLineName).certificate,
         "Peer SSL certificate common name 'andet.tavlo.test<U+000A>' does not match hostname 'x'.' does not match "
         "hostname '127.0.0.1'."},
        {"version 1", testPki().version1.certificate, "Server did not present a v3 certificate"},
        {"good", testPki().good.certificate, ""},
        // Only the end of validity counts.
        {"not yet valid",
         [&] {
             TestCertificateRequest future;
             future.commonName = host;
             future.notBefore = QDateTime::currentDateTimeUtc().addYears(1);
             return ca.issue(future).certificate;
         }(),
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString failure;
        try {
            QtSender::verifyCertificateDetails(c.certificate, host);
        } catch (const std::runtime_error& e) {
            failure = QString::fromLatin1(e.what());
        }
        EXPECT_EQ(failure.toStdString(), c.expected.toStdString());
    }
}

TEST(QtSenderCertificateChecks, CommonNameIsAWildcardPatternForTheWholeHost) {
    const struct {
        const char* commonName;
        const char* host;
        bool matches;
    } cases[] = {
        {"server.tavlo.test", "server.tavlo.test", true},
        {"SERVER.Tavlo.Test", "server.tavlo.TEST", true},
        {"server.tavlo.test", "server.tavlo.test.example", false},
        {"server.tavlo.test", "www.server.tavlo.test", false},
        {"server.tavlo.test", "serverxtavloxtest", false}, // a dot is a dot, not "any character"
        {"*.tavlo.test", "server.tavlo.test", true},
        {"*.tavlo.test", "a.b.server.tavlo.test", true}, // "*" runs across dots
        {"*.tavlo.test", "tavlo.test", false},
        {"*.tavlo.test", "server.tavlo.test.evil", false},
        {"*", "anything.at.all", true},
        {"serve?.tavlo.test", "server.tavlo.test", true},
        {"serve?.tavlo.test", "serve.tavlo.test", false},
        {"[sw]erver.tavlo.test", "werver.tavlo.test", true},
        {"[sw]erver.tavlo.test", "xerver.tavlo.test", false},
        {"127.0.0.1", "127.0.0.1", true},
        {"127.0.0.1", "127.0.0.10", false},
        {"127.0.0.1", "127a0b0c1", false},
        {"", "server.tavlo.test", false},
        {"(server|other).tavlo.test", "server.tavlo.test", false}, // no regular-expression syntax
    };
    for (const auto& c : cases)
        EXPECT_EQ(QtSender::commonNameMatchesHost(QString::fromUtf8(c.commonName), QString::fromUtf8(c.host)),
                  c.matches)
            << c.commonName << " vs " << c.host;
}

} // namespace
