#include <QRandomGenerator>
#include <QSslCertificate>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include "protocol/qtsender.h"
#include "tests/protocol/transportoutcome.h"
#include "tests/support/hostilepeer.h"
#include "tests/support/httpstestserver.h"
#include "tests/support/testpki.h"

using tavlo::test::connectionUserText;
using tavlo::test::HostilePeer;
using tavlo::test::HttpRequest;
using tavlo::test::HttpResponse;
using tavlo::test::HttpsTestServer;
using tavlo::test::sendAndReceive;
using tavlo::test::TestCertificateRequest;
using tavlo::test::TestIdentity;
using tavlo::test::testPki;
using tavlo::test::TransportOutcome;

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

    // Twice: the second request may travel on the kept-alive connection and must pass the same checks.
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

TEST_F(QtSenderTest, ALateAnswerStillTimesOutAndLeavesTheSenderUsable) {
    server.route(QStringLiteral("/slow"), [](const HttpRequest&) {
        HttpResponse response = HttpResponse::ok("late");
        response.delayMs = 600;
        return response;
    });
    server.route(QStringLiteral("/auth2"), [](const HttpRequest&) { return HttpResponse::ok("prompt"); });
    QtSender sender(server.url(), trustedRoots(), 150);

    const TransportOutcome late = sendAndReceive(sender, "slow", "x");
    EXPECT_EQ(late.kind, TransportOutcome::Localized);
    EXPECT_EQ(late.technical, "Timed out while posting to " + url("slow"));

    // The answer is due after the sender gave up and closed the connection; let its time pass, so that anything
    // still bound to the abandoned reply would run now.
    QTest::qWait(800);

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
    const struct {
        const char* name;
        QByteArray reply;
        std::string refusal; // after "Could not post to <url>: "; empty: the body is the answer
        QByteArray body = {};
    } cases[] = {
        {"an interim answer first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello",
         "", "hello"},
        {"chunks with extensions and trailers",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;x=1\r\nhel\r\n2\r\nlo\r\n0\r\nX-Sum: 1\r\n\r\n", "",
         "hello"},
        {"bare line ends", "HTTP/1.0 200 OK\nContent-Length: 5\n\nhello", "", "hello"},
        {"lengths that disagree", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello",
         "the reply's Content-Length is not valid"},
        {"a compressing transfer coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n",
         "the reply is compressed (Transfer-Encoding: gzip, chunked)"},
        {"a folded content coding",
         "HTTP/1.1 200 OK\r\nContent-Encoding: identity\r\n gzip\r\nContent-Length: 5\r\n\r\nhello",
         "the reply is compressed (Content-Encoding: identity, gzip)"},
        {"a chunk that is no chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nfive\r\nhello\r\n",
         "the reply's chunks are not valid"},
        {"no HTTP", "SSH-2.0-OpenSSH_9.2\r\n", "the reply is not HTTP/1.x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostilePeer server(c.reply, &testPki().good);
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
    }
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
    QtSender sender(server.url(), trustedRoots(), 300);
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

// Certificates that Qt's verification refuses never see the request; those it accepts and our own checks
// refuse have had it (the checks look at the finished reply).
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
         "Peer SSL certificate common name 'other.tavlo.test' does not match hostname '127.0.0.1'.", true},
        {"version 1", &testPki().version1, TransportOutcome::Failure, "Server did not present a v3 certificate", true},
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
