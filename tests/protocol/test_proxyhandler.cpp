#include <cstdlib>
#include <map>

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include "protocol/proxyhandler.h"
#include "protocol/qtsender.h"
#include "tests/protocol/transportoutcome.h"
#include "tests/support/connectproxy.h"
#include "tests/support/hostilepeer.h"
#include "tests/support/httpstestserver.h"
#include "tests/support/logcapture.h"
#include "tests/support/testenvironment.h"
#include "tests/support/testpki.h"

using tavlo::test::connectionUserText;
using tavlo::test::HostilePeer;
using tavlo::test::HttpRequest;
using tavlo::test::HttpResponse;
using tavlo::test::HttpsTestServer;
using tavlo::test::installClientSettings;
using tavlo::test::LogCapture;
using tavlo::test::RecordingConnectProxy;
using tavlo::test::sendAndReceive;
using tavlo::test::TestCertificateRequest;
using tavlo::test::testPki;
using tavlo::test::testServerHostName;
using tavlo::test::TransportOutcome;

namespace {

const QString loggerName = QStringLiteral("protocol/proxyhandler");

// The system's proxy comes from the environment here (Qt asks libproxy, which reads https_proxy for https
// URLs); the custom proxy from the user's settings file, written as a person would write it. Both are reset
// around every test.
class ProxyTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    static void reset() {
        ::unsetenv("https_proxy");
        installClientSettings(QByteArray());
    }

    static void setSystemProxy(const QString& proxy) { ::setenv("https_proxy", proxy.toUtf8().constData(), 1); }

    static void writeSettings(const std::map<QString, QString>& values) {
        QByteArray lines;
        for (const auto& [key, value] : values)
            lines += (key + QLatin1Char('=') + value + QLatin1Char('\n')).toUtf8();
        installClientSettings(lines);
    }

    static QNetworkProxy chooseProxy(QNetworkAccessManager& manager) {
        ProxyHandler().setupProxy(QUrl(QStringLiteral("https://server.tavlo.test:4433/auth2")), &manager);
        return manager.proxy();
    }
};

TEST_F(ProxyTest, SystemProxyThenCompleteCustomProxy) {
    const struct {
        const char* name;
        const char* systemProxy; // nullptr: none
        std::map<QString, QString> settings;
        QNetworkProxy::ProxyType type;
        const char* host;
        quint16 port;
        const char* logLine; // an info line that must be among those logged
    } cases[] = {
        {"nothing",
         nullptr,
         {},
         QNetworkProxy::DefaultProxy,
         "",
         0,
         "Could not detect any system-set proxy automatically."},
        {"system HTTP proxy",
         "http://127.0.0.1:3128",
         {},
         QNetworkProxy::HttpProxy,
         "127.0.0.1",
         3128,
         "Registering auto-detected HTTP proxy at: hostname=127.0.0.1, port=3128"},
        {"system proxy with credentials",
         "http://user:secret@127.0.0.1:3128",
         {},
         QNetworkProxy::HttpProxy,
         "127.0.0.1",
         3128,
         "Registering auto-detected HTTP proxy at: hostname=127.0.0.1, port=3128"},
        {"system SOCKS proxy keeps its type",
         "socks5://10.1.2.3:1080",
         {},
         QNetworkProxy::Socks5Proxy,
         "10.1.2.3",
         1080,
         "Registering auto-detected SOCKS5 proxy at: hostname=10.1.2.3, port=1080"},
        {"custom proxy with the default host and port",
         "socks5://10.1.2.3:1080",
         {{"UseCustomProxySettings", "true"}},
         QNetworkProxy::HttpProxy,
         "127.0.0.1",
         808,
         "Configuration file custom proxy override: Using configuration: hostname=127.0.0.1, port=808"},
        {"custom proxy",
         "http://127.0.0.1:3128",
         {{"UseCustomProxySettings", "true"}, {"ProxyHostName", "proxy.tavlo.test"}, {"ProxyPort", "8080"}},
         QNetworkProxy::HttpProxy,
         "proxy.tavlo.test",
         8080,
         "Configuration file custom proxy override: Using configuration: hostname=proxy.tavlo.test, port=8080"},
        {"custom proxy switched off",
         "http://127.0.0.1:3128",
         {{"UseCustomProxySettings", "false"}, {"ProxyHostName", "proxy.tavlo.test"}, {"ProxyPort", "8080"}},
         QNetworkProxy::HttpProxy,
         "127.0.0.1",
         3128,
         "Detecting system-wide proxy settings..."},
        {"custom port 0 keeps the system proxy",
         "http://127.0.0.1:3128",
         {{"UseCustomProxySettings", "true"}, {"ProxyPort", "0"}},
         QNetworkProxy::HttpProxy,
         "127.0.0.1",
         3128,
         "Configuration file says to use custom proxy settings, but custom proxy host name or port has not been "
         "specified."},
        {"empty custom host keeps the system proxy",
         "http://127.0.0.1:3128",
         {{"UseCustomProxySettings", "true"}, {"ProxyHostName", ""}},
         QNetworkProxy::HttpProxy,
         "127.0.0.1",
         3128,
         "Configuration file says to use custom proxy settings, but custom proxy host name or port has not been "
         "specified."},
        {"custom port that is no number, no system proxy",
         nullptr,
         {{"UseCustomProxySettings", "true"}, {"ProxyPort", "eighty"}},
         QNetworkProxy::DefaultProxy,
         "",
         0,
         "Configuration file says to use custom proxy settings, but custom proxy host name or port has not been "
         "specified."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        if (c.systemProxy != nullptr)
            setSystemProxy(QString::fromUtf8(c.systemProxy));
        writeSettings(c.settings);
        QNetworkAccessManager manager;
        LogCapture log;
        const QNetworkProxy proxy = chooseProxy(manager);
        EXPECT_EQ(proxy.type(), c.type);
        EXPECT_EQ(proxy.hostName(), QString::fromUtf8(c.host));
        EXPECT_EQ(proxy.port(), c.port);
        EXPECT_TRUE(proxy.user().isEmpty());
        EXPECT_TRUE(proxy.password().isEmpty());
        const QStringList lines = log.texts(loggerName, QStringLiteral("INFO"));
        EXPECT_TRUE(lines.contains(QString::fromUtf8(c.logLine))) << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(lines.value(0),
                  QStringLiteral("Querying for network proxy for url: https://server.tavlo.test:4433/auth2 on tcp."));
    }
}

// Each request decides afresh: a proxy chosen for an earlier request does not outlive its source.
TEST_F(ProxyTest, AnEarlierProxyDoesNotSurvive) {
    QNetworkAccessManager manager;
    setSystemProxy(QStringLiteral("http://127.0.0.1:3128"));
    ASSERT_EQ(chooseProxy(manager).type(), QNetworkProxy::HttpProxy);
    reset();
    EXPECT_EQ(chooseProxy(manager).type(), QNetworkProxy::DefaultProxy);

    writeSettings({{QStringLiteral("UseCustomProxySettings"), QStringLiteral("true")}});
    ASSERT_EQ(chooseProxy(manager).port(), 808);
    reset();
    EXPECT_EQ(chooseProxy(manager).type(), QNetworkProxy::DefaultProxy);
}

// The whole road: the sender reaches the loopback server by name through the proxy, TLS end to end.
class ProxiedSenderTest : public ProxyTest {
protected:
    void SetUp() override {
        ProxyTest::SetUp();
        ASSERT_TRUE(server.listen());
        ASSERT_TRUE(proxy.listen());
        server.setFallback([](const HttpRequest& request) { return HttpResponse::ok("via:" + request.body); });
    }

    QString proxyUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(proxy.port()); }
    QByteArray target(const QString& host) const {
        return QStringLiteral("%1:%2").arg(host).arg(server.port()).toUtf8();
    }

    HttpsTestServer server{testPki().named};
    RecordingConnectProxy proxy;
};

TEST_F(ProxiedSenderTest, ThroughTheCustomOrTheSystemProxy) {
    for (const bool custom : {true, false}) {
        SCOPED_TRACE(custom ? "custom" : "system");
        reset();
        if (custom)
            writeSettings({{QStringLiteral("UseCustomProxySettings"), QStringLiteral("true")},
                           {QStringLiteral("ProxyHostName"), QStringLiteral("127.0.0.1")},
                           {QStringLiteral("ProxyPort"), QString::number(proxy.port())}});
        else
            setSystemProxy(proxyUrl());
        const int tunnelsBefore = proxy.tunnels();
        server.clearRequests();

        QtSender sender(server.url(testServerHostName), {testPki().ca.certificate()});
        const TransportOutcome outcome = sendAndReceive(sender, "auth2", "body");
        ASSERT_EQ(outcome.kind, TransportOutcome::Reply) << outcome.technical;
        EXPECT_EQ(outcome.reply, "via:body");
        EXPECT_EQ(proxy.tunnels(), tunnelsBefore + 1);
        EXPECT_EQ(proxy.connectTargets().last(), target(testServerHostName));
        ASSERT_EQ(server.requests().size(), 1);
        EXPECT_EQ(server.requests().first().header("Host"), target(testServerHostName));
    }
}

TEST_F(ProxiedSenderTest, AProxyThatIsDownIsAConnectionFailure) {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 closedPort = probe.serverPort();
    probe.close();
    writeSettings({{QStringLiteral("UseCustomProxySettings"), QStringLiteral("true")},
                   {QStringLiteral("ProxyHostName"), QStringLiteral("127.0.0.1")},
                   {QStringLiteral("ProxyPort"), QString::number(closedPort)}});

    const QString base = server.url(testServerHostName);
    QtSender sender(base, {testPki().ca.certificate()});
    const TransportOutcome outcome = sendAndReceive(sender, "auth2", "body");
    EXPECT_EQ(outcome.kind, TransportOutcome::Localized);
    EXPECT_EQ(outcome.technical.rfind(("Could not post to " + base + "auth2: ").toStdString(), 0), 0u)
        << outcome.technical;
    EXPECT_TRUE(server.requests().isEmpty());
}

// A proxy that answers the tunnel request with header lines without end is cut off at the bound; one that never
// answers ends with the wait. Either way the request goes nowhere else, and no connection to the proxy stays open.
TEST_F(ProxyTest, AHostileProxyIsCutOffAndLeavesNoConnection) {
    const QString base = QStringLiteral("https://%1:4433/").arg(testServerHostName);
    const std::string start = "Could not post to " + base.toStdString() + "auth2: ";
    const std::string timedOut = "Timed out while posting to " + base.toStdString() + "auth2";
    const QByteArray endless = "HTTP/1.1 200 Connection established\r\n";
    const struct {
        const char* scheme;
        QByteArray opening; // empty: the proxy never answers
        int timeoutMs;
        std::string technical;
    } cases[] = {
        {"http", endless, 10000, start + "the proxy's answer to the tunnel request is larger than 65536 bytes"},
        {"http", "", 300, timedOut},
        {"socks5", endless, 10000, start + "the SOCKS5 proxy's answer is not SOCKS5"},
        {"socks5", "", 300, timedOut},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.scheme) + (c.opening.isEmpty() ? ", silent" : ", endless"));
        HostilePeer proxy(c.opening);
        ASSERT_TRUE(proxy.listen());
        setSystemProxy(QStringLiteral("%1://127.0.0.1:%2").arg(QLatin1String(c.scheme)).arg(proxy.port()));
        QtSender sender(base, {testPki().ca.certificate()}, c.timeoutMs);
        const TransportOutcome outcome = sendAndReceive(sender, "auth2", "body");
        EXPECT_EQ(outcome.kind, TransportOutcome::Localized);
        EXPECT_EQ(outcome.userText, connectionUserText);
        EXPECT_EQ(outcome.technical, c.technical);
        EXPECT_LT(proxy.bytesSent(), 16 * 1024 * 1024);
        EXPECT_EQ(proxy.accepted(), 1);
        EXPECT_TRUE(QTest::qWaitFor([&proxy] { return proxy.open() == 0; }, 5000));
    }
}

// Through a SOCKS5 proxy the server's name goes to the proxy, which looks it up: this machine never does.
TEST_F(ProxiedSenderTest, ThroughASocks5ProxyTheProxyResolvesTheName) {
    setSystemProxy(QStringLiteral("socks5://127.0.0.1:%1").arg(proxy.port()));
    QtSender sender(server.url(testServerHostName), {testPki().ca.certificate()});
    const TransportOutcome outcome = sendAndReceive(sender, "auth2", "body");
    ASSERT_EQ(outcome.kind, TransportOutcome::Reply) << outcome.technical;
    EXPECT_EQ(outcome.reply, "via:body");
    ASSERT_EQ(proxy.requests().size(), 1);
    EXPECT_EQ(proxy.requests().first().method, "SOCKS5");
    EXPECT_EQ(proxy.connectTargets(), QList<QByteArray>{target(testServerHostName)});
    EXPECT_EQ(proxy.tunnels(), 1);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().header("Host"), target(testServerHostName));
}

// The common name rule against a real server: Qt's own host check passes on the alternative name, so the
// outcome is decided by the common name alone.
TEST_F(ProxiedSenderTest, CommonNameWildcardsAgainstTheServer) {
    const struct {
        const char* commonName;
        const char* host;
        bool accepted;
    } cases[] = {
        {"*.tavlo.test", "a.b.tavlo.test", true},   {"*.TAVLO.TEST", "server.tavlo.test", true},
        {"a.?.tavlo.test", "a.b.tavlo.test", true}, {"*.other.test", "a.b.tavlo.test", false},
        {"b.tavlo.test", "a.b.tavlo.test", false},
    };
    setSystemProxy(proxyUrl());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.commonName) + " for " + c.host);
        const QString host = QString::fromUtf8(c.host);
        TestCertificateRequest request;
        request.commonName = QString::fromUtf8(c.commonName);
        request.dnsNames = {host};
        server.setIdentity(testPki().ca.issue(request));
        proxy.mapHost(host, QHostAddress(QHostAddress::LocalHost));

        QtSender sender(server.url(host), {testPki().ca.certificate()});
        const TransportOutcome outcome = sendAndReceive(sender, "auth2", "body");
        if (c.accepted) {
            EXPECT_EQ(outcome.kind, TransportOutcome::Reply) << outcome.technical;
        } else {
            EXPECT_EQ(outcome.kind, TransportOutcome::Failure);
            EXPECT_EQ(outcome.technical, "Peer SSL certificate common name '" + std::string(c.commonName) +
                                             "' does not match hostname '" + c.host + "'.");
        }
    }
}

} // namespace
