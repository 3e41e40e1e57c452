#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>

#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QTcpServer>
#include <QTcpSocket>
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

using Environment = std::map<std::string, std::string>;

const char* const proxyVariables[] = {"http_proxy", "https_proxy", "all_proxy", "no_proxy",
                                      "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY"};

constexpr auto refused = QNetworkProxy::DefaultProxy; // never chosen: it stands for a refusal here

// One choice of proxy: what the environment and the settings hold, and what proxyFor makes of them.
struct ProxyRow {
    const char* name;
    Environment environment;
    std::map<QString, QString> settings;
    QNetworkProxy::ProxyType type; // refused: proxyFor throws std::invalid_argument
    const char* host;
    quint16 port;
    const char* logLine; // an info line that must be among those logged, or nullptr
};

// The system's proxy comes from the environment here; the custom proxy from the user's settings file, written
// as a person would write it. Both are reset around every test.
class ProxyTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    static void reset() {
        for (const char* variable : proxyVariables)
            ::unsetenv(variable);
        installClientSettings(QByteArray());
    }

    static void setSystemProxy(const QString& proxy) { ::setenv("https_proxy", proxy.toUtf8().constData(), 1); }

    static void setEnvironment(const Environment& variables) {
        for (const auto& [name, value] : variables)
            ::setenv(name.c_str(), value.c_str(), 1);
    }

    static void writeSettings(const std::map<QString, QString>& values) {
        QByteArray lines;
        for (const auto& [key, value] : values)
            lines += (key + QLatin1Char('=') + value + QLatin1Char('\n')).toUtf8();
        installClientSettings(lines);
    }

    static QNetworkProxy chooseProxy() {
        return ProxyHandler().proxyFor(QUrl(QStringLiteral("https://server.tavlo.test:4433/auth2")));
    }

    // The test environment keeps Qt's lookup to the proxy variables, which each test sets itself. Where the lookup
    // still answers from elsewhere (a libproxy that reads the desktop's or the machine's proxy settings all the
    // same), its answer is not the test's to decide: the reason to skip a test that rests on it, else empty. It is
    // asked as a request asks it, with no variable set and then with https_proxy alone, once: libproxy keeps its
    // sources for the life of the process.
    static std::string qtsLookupReadsMoreThanTheEnvironment() {
        static const std::string reason = [] {
            const QNetworkProxyQuery query(QUrl(QStringLiteral("https://server.tavlo.test:4433/auth2")),
                                           QNetworkProxyQuery::UrlRequest);
            const auto first = [&query] {
                const QList<QNetworkProxy> answer = QNetworkProxyFactory::systemProxyForQuery(query);
                return answer.isEmpty() ? QNetworkProxy(QNetworkProxy::NoProxy) : answer.first();
            };
            reset();
            const QNetworkProxy unset = first();
            setSystemProxy(QStringLiteral("http://127.0.0.1:3128"));
            const QNetworkProxy named = first();
            reset();
            if (unset.type() != QNetworkProxy::NoProxy && unset.type() != QNetworkProxy::DefaultProxy)
                return "Qt's proxy lookup names " + unset.hostName().toStdString() + ":" +
                       std::to_string(unset.port()) +
                       " where no proxy variable is set: it reads proxy settings of this machine or desktop that "
                       "the test cannot control";
            if (named.hostName() != QStringLiteral("127.0.0.1") || named.port() != 3128)
                return std::string("Qt's proxy lookup passes over the proxy that https_proxy names: proxy settings "
                                   "of this machine or desktop that the test cannot control come first");
            return std::string();
        }();
        return reason;
    }

    // proxyFor with the row's variables and settings, against the row's proxy or refusal and its log.
    static void expectChoice(const ProxyRow& c) {
        SCOPED_TRACE(c.name);
        const QUrl url(QStringLiteral("https://server.tavlo.test:4433/auth2"));
        reset();
        setEnvironment(c.environment);
        writeSettings(c.settings);
        LogCapture log;
        // No line at any level holds a user name or password of the proxy's address.
        const auto expectNoCredentials = [&log] {
            const QString all = (log.texts(loggerName, QStringLiteral("TRACE")) +
                                 log.texts(loggerName, QStringLiteral("INFO")) + log.errors(loggerName))
                                    .join(QLatin1Char('\n'));
            EXPECT_FALSE(all.contains(QStringLiteral("secret"))) << all.toStdString();
            EXPECT_FALSE(all.contains(QStringLiteral("jens"))) << all.toStdString();
        };
        if (c.type == refused) {
            EXPECT_THROW(ProxyHandler().proxyFor(url), std::invalid_argument);
            EXPECT_EQ(log.errors(loggerName).size(), 1);
            expectNoCredentials();
            return;
        }
        QNetworkProxy proxy;
        try {
            proxy = ProxyHandler().proxyFor(url);
        } catch (const std::invalid_argument& e) {
            ADD_FAILURE() << "refused: " << e.what(); // and on to the next row, so that every row reports
            return;
        }
        EXPECT_EQ(proxy.type(), c.type);
        EXPECT_EQ(proxy.hostName(), QString::fromUtf8(c.host));
        EXPECT_EQ(proxy.port(), c.port);
        EXPECT_TRUE(proxy.user().isEmpty());
        EXPECT_TRUE(proxy.password().isEmpty());
        const QStringList lines = log.texts(loggerName, QStringLiteral("INFO"));
        if (c.logLine != nullptr) {
            EXPECT_TRUE(lines.contains(QString::fromUtf8(c.logLine))) << lines.join(QLatin1Char('\n')).toStdString();
        }
        EXPECT_EQ(lines.value(0),
                  QStringLiteral("Querying for network proxy for url: https://server.tavlo.test:4433/auth2 on tcp."));
        expectNoCredentials();
    }
};

// Which proxy the environment names, in every form a person writes it, and the settings' proxy over it.
TEST_F(ProxyTest, EnvironmentFormsThenCompleteCustomProxy) {
    const ProxyRow cases[] = {
        {"HTTP proxy",
         {{"https_proxy", "http://127.0.0.1:3128"}},
         {},
         QNetworkProxy::HttpProxy,
         "127.0.0.1",
         3128,
         "Registering auto-detected HTTP proxy at: hostname=127.0.0.1, port=3128"},
        {"without a scheme",
         {{"https_proxy", "127.0.0.1:3128"}},
         {},
         QNetworkProxy::HttpProxy,
         "127.0.0.1",
         3128,
         nullptr},
        {"without a port",
         {{"https_proxy", "HTTP://Proxy.Tavlo.Test"}},
         {},
         QNetworkProxy::HttpProxy,
         "proxy.tavlo.test",
         1080,
         nullptr},
        {"IPv6 address", {{"https_proxy", "[::1]:3128/"}}, {}, QNetworkProxy::HttpProxy, "::1", 3128, nullptr},
        {"with credentials",
         {{"https_proxy", "http://user:secret@127.0.0.1:3128"}},
         {},
         QNetworkProxy::HttpProxy,
         "127.0.0.1",
         3128,
         "Registering auto-detected HTTP proxy at: hostname=127.0.0.1, port=3128"},
        // However a person writes a user name and password, the proxy is what follows the last '@' before the
        // host's end; neither of them is used or logged (the user names here hold "jens", the passwords "secret").
        {"a domain user",
         {{"https_proxy", "http://CORP\\jens:secret@127.0.0.1:3128"}},
         {},
         QNetworkProxy::HttpProxy,
         "127.0.0.1",
         3128,
         "Registering auto-detected HTTP proxy at: hostname=127.0.0.1, port=3128"},
        {"a % that is no escape",
         {{"https_proxy", "http://jens:secret%zz%@127.0.0.1:3128"}},
         {},
         QNetworkProxy::HttpProxy,
         "127.0.0.1",
         3128,
         nullptr},
        {"# / ? and @ in the password",
         {{"https_proxy", "http://jens:secret#/?@x@Proxy.Tavlo.Test:3128/"}},
         {},
         QNetworkProxy::HttpProxy,
         "proxy.tavlo.test",
         3128,
         nullptr},
        {"an '@' in a path after the host",
         {{"https_proxy", "http://127.0.0.1:3128/a@b"}},
         {},
         QNetworkProxy::HttpProxy,
         "127.0.0.1",
         3128,
         nullptr},
        {"a user name only, with a blank",
         {{"https_proxy", "http://jens jensen@127.0.0.1:3128"}},
         {},
         QNetworkProxy::HttpProxy,
         "127.0.0.1",
         3128,
         nullptr},
        {"credentials without a scheme",
         {{"https_proxy", "CORP\\jens:secret/x@127.0.0.1:3128"}},
         {},
         QNetworkProxy::HttpProxy,
         "127.0.0.1",
         3128,
         nullptr},
        {"credentials before an IPv6 address",
         {{"all_proxy", "socks5h://jens:secret]@[@[::1]:9050"}},
         {},
         QNetworkProxy::Socks5Proxy,
         "::1",
         9050,
         "Registering auto-detected SOCKS5 proxy at: hostname=::1, port=9050"},
        {"upper case", {{"HTTPS_PROXY", "10.1.2.3:3128"}}, {}, QNetworkProxy::HttpProxy, "10.1.2.3", 3128, nullptr},
        {"lower case first",
         {{"https_proxy", "10.1.2.3:3128"}, {"HTTPS_PROXY", "10.9.9.9:3128"}},
         {},
         QNetworkProxy::HttpProxy,
         "10.1.2.3",
         3128,
         nullptr},
        {"an empty variable counts as none",
         {{"https_proxy", ""}, {"HTTPS_PROXY", "10.9.9.9:3128"}},
         {},
         QNetworkProxy::HttpProxy,
         "10.9.9.9",
         3128,
         nullptr},
        {"SOCKS5 keeps its type",
         {{"https_proxy", "socks5://10.1.2.3"}},
         {},
         QNetworkProxy::Socks5Proxy,
         "10.1.2.3",
         1080,
         "Registering auto-detected SOCKS5 proxy at: hostname=10.1.2.3, port=1080"},
        {"SOCKS5 resolving names",
         {{"https_proxy", "socks5h://127.0.0.1:9050"}},
         {},
         QNetworkProxy::Socks5Proxy,
         "127.0.0.1",
         9050,
         nullptr},
        {"all_proxy",
         {{"all_proxy", "socks5h://127.0.0.1:9050"}},
         {},
         QNetworkProxy::Socks5Proxy,
         "127.0.0.1",
         9050,
         nullptr},
        {"ALL_PROXY", {{"ALL_PROXY", "127.0.0.1:3128"}}, {}, QNetworkProxy::HttpProxy, "127.0.0.1", 3128, nullptr},
        {"the scheme's variable before all_proxy",
         {{"all_proxy", "socks5h://127.0.0.1:9050"}, {"HTTPS_PROXY", "127.0.0.1:3128"}},
         {},
         QNetworkProxy::HttpProxy,
         "127.0.0.1",
         3128,
         nullptr},
        {"http_proxy when nothing else names one",
         {{"http_proxy", "127.0.0.1:3128"}},
         {},
         QNetworkProxy::HttpProxy,
         "127.0.0.1",
         3128,
         nullptr},
        {"all_proxy before http_proxy",
         {{"http_proxy", "127.0.0.1:3128"}, {"all_proxy", "socks5h://127.0.0.1:9050"}},
         {},
         QNetworkProxy::Socks5Proxy,
         "127.0.0.1",
         9050,
         nullptr},
        // socks:// is SOCKS5, as Qt's lookup has always read it, in whichever variable it stands.
        {"SOCKS of no version",
         {{"https_proxy", "socks://127.0.0.1:1080"}},
         {},
         QNetworkProxy::Socks5Proxy,
         "127.0.0.1",
         1080,
         "Registering auto-detected SOCKS5 proxy at: hostname=127.0.0.1, port=1080"},
        {"SOCKS of no version in ALL_PROXY",
         {{"ALL_PROXY", "SOCKS://10.1.2.3"}},
         {},
         QNetworkProxy::Socks5Proxy,
         "10.1.2.3",
         1080,
         nullptr},
        {"SOCKS of no version in http_proxy",
         {{"http_proxy", "socks://jens:secret@127.0.0.1:9050"}},
         {},
         QNetworkProxy::Socks5Proxy,
         "127.0.0.1",
         9050,
         nullptr},
        {"HTTP_PROXY after https_proxy",
         {{"HTTP_PROXY", "http://127.0.0.1:3128"}, {"https_proxy", "socks5://127.0.0.1:9050"}},
         {},
         QNetworkProxy::Socks5Proxy,
         "127.0.0.1",
         9050,
         nullptr},
        {"SOCKS4", {{"https_proxy", "socks4://127.0.0.1:1080"}}, {}, refused, "", 0, nullptr},
        {"SOCKS4a", {{"all_proxy", "socks4a://127.0.0.1:1080"}}, {}, refused, "", 0, nullptr},
        {"SOCKS4, credentials", {{"https_proxy", "socks4://jens:secret@127.0.0.1:1080"}}, {}, refused, "", 0, nullptr},
        {"TLS to the proxy", {{"https_proxy", "https://127.0.0.1:3128"}}, {}, refused, "", 0, nullptr},
        {"unknown scheme", {{"https_proxy", "ftp://127.0.0.1:3128"}}, {}, refused, "", 0, nullptr},
        {"no host", {{"https_proxy", "socks5h://"}}, {}, refused, "", 0, nullptr},
        {"a password before ://", {{"https_proxy", "user:secret://x@127.0.0.1:3128"}}, {}, refused, "", 0, nullptr},
        {"no port number", {{"https_proxy", "127.0.0.1:squid"}}, {}, refused, "", 0, nullptr},
        {"credentials and no host", {{"https_proxy", "http://jens:secret@"}}, {}, refused, "", 0, nullptr},
        {"no host before a port", {{"https_proxy", "http://jens:secret@:3128"}}, {}, refused, "", 0, nullptr},
        {"bad port", {{"https_proxy", "jens:secret@127.0.0.1:squid"}}, {}, refused, "", 0, nullptr},
        {"port too big", {{"all_proxy", "socks5://CORP\\jens:secret%@127.0.0.1:65536"}}, {}, refused, "", 0, nullptr},
        {"unclosed IPv6 address", {{"https_proxy", "http://jens:secret@[::1:3128"}}, {}, refused, "", 0, nullptr},
        {"custom proxy with the default host and port",
         {{"https_proxy", "socks5://10.1.2.3:1080"}},
         {{"UseCustomProxySettings", "true"}},
         QNetworkProxy::HttpProxy,
         "127.0.0.1",
         808,
         "Configuration file custom proxy override: Using configuration: hostname=127.0.0.1, port=808"},
        {"custom proxy",
         {{"https_proxy", "http://127.0.0.1:3128"}},
         {{"UseCustomProxySettings", "true"}, {"ProxyHostName", "proxy.tavlo.test"}, {"ProxyPort", "8080"}},
         QNetworkProxy::HttpProxy,
         "proxy.tavlo.test",
         8080,
         "Configuration file custom proxy override: Using configuration: hostname=proxy.tavlo.test, port=8080"},
        {"custom proxy at an IPv6 address in brackets",
         {},
         {{"UseCustomProxySettings", "true"}, {"ProxyHostName", "[::1]"}, {"ProxyPort", "3128"}},
         QNetworkProxy::HttpProxy,
         "::1",
         3128,
         "Configuration file custom proxy override: Using configuration: hostname=::1, port=3128"},
        {"custom proxy at an IPv6 address",
         {},
         {{"UseCustomProxySettings", "true"}, {"ProxyHostName", "::1"}, {"ProxyPort", "3128"}},
         QNetworkProxy::HttpProxy,
         "::1",
         3128,
         nullptr},
        {"custom proxy instead of one that is refused",
         {{"https_proxy", "socks4://127.0.0.1:1080"}},
         {{"UseCustomProxySettings", "yes"}, {"ProxyPort", "8080"}},
         QNetworkProxy::HttpProxy,
         "127.0.0.1",
         8080,
         nullptr},
        {"custom proxy where no_proxy goes direct",
         {{"https_proxy", "127.0.0.1:3128"}, {"no_proxy", "*"}},
         {{"UseCustomProxySettings", "on"}},
         QNetworkProxy::HttpProxy,
         "127.0.0.1",
         808,
         nullptr},
        {"custom proxy switched off",
         {{"https_proxy", "http://127.0.0.1:3128"}},
         {{"UseCustomProxySettings", "false"}, {"ProxyHostName", "proxy.tavlo.test"}, {"ProxyPort", "8080"}},
         QNetworkProxy::HttpProxy,
         "127.0.0.1",
         3128,
         "Detecting system-wide proxy settings..."},
        {"custom proxy switched off by no",
         {{"https_proxy", "http://127.0.0.1:3128"}},
         {{"UseCustomProxySettings", "no"}, {"ProxyHostName", "proxy.tavlo.test"}, {"ProxyPort", "8080"}},
         QNetworkProxy::HttpProxy,
         "127.0.0.1",
         3128,
         nullptr},
        {"custom port 0 keeps the system proxy",
         {{"https_proxy", "http://127.0.0.1:3128"}},
         {{"UseCustomProxySettings", "true"}, {"ProxyPort", "0"}},
         QNetworkProxy::HttpProxy,
         "127.0.0.1",
         3128,
         "Configuration file says to use custom proxy settings, but custom proxy host name or port has not been "
         "specified."},
        {"empty custom host keeps the system proxy",
         {{"https_proxy", "http://127.0.0.1:3128"}},
         {{"UseCustomProxySettings", "true"}, {"ProxyHostName", ""}},
         QNetworkProxy::HttpProxy,
         "127.0.0.1",
         3128,
         "Configuration file says to use custom proxy settings, but custom proxy host name or port has not been "
         "specified."},
        {"incomplete custom proxy keeps the refusal",
         {{"https_proxy", "socks4://127.0.0.1:1080"}},
         {{"UseCustomProxySettings", "true"}, {"ProxyPort", "0"}},
         refused,
         "",
         0,
         nullptr},
    };
    for (const ProxyRow& c : cases)
        expectChoice(c);
}

// Where no variable that the program reads names a proxy, Qt's own lookup decides: there is none to name, or the one
// that HTTP_PROXY names in a form that the lookup knows. A custom proxy that is incomplete leaves its answer standing.
TEST_F(ProxyTest, QtsLookupWhereNoVariableNamesAProxy) {
    if (const std::string elsewhere = qtsLookupReadsMoreThanTheEnvironment(); !elsewhere.empty())
        GTEST_SKIP() << elsewhere;
    const ProxyRow cases[] = {
        {"nothing", {}, {}, QNetworkProxy::NoProxy, "", 0, "Could not detect any system-set proxy automatically."},
        // HTTP_PROXY is left to Qt's lookup (libproxy here), which takes it in the forms it knows, with a scheme,
        // and passes over a value without one.
        {"HTTP_PROXY through Qt's lookup",
         {{"HTTP_PROXY", "http://127.0.0.1:3128"}},
         {},
         QNetworkProxy::HttpProxy,
         "127.0.0.1",
         3128,
         "Registering auto-detected HTTP proxy at: hostname=127.0.0.1, port=3128"},
        {"HTTP_PROXY with socks:// through Qt's lookup",
         {{"HTTP_PROXY", "socks://127.0.0.1:9050"}},
         {},
         QNetworkProxy::Socks5Proxy,
         "127.0.0.1",
         9050,
         nullptr},
        {"HTTP_PROXY without a scheme, which Qt's lookup passes over",
         {{"HTTP_PROXY", "127.0.0.1:3128"}},
         {},
         QNetworkProxy::NoProxy,
         "",
         0,
         "Could not detect any system-set proxy automatically."},
        {"custom port that is no number, no system proxy",
         {},
         {{"UseCustomProxySettings", "true"}, {"ProxyPort", "eighty"}},
         QNetworkProxy::NoProxy,
         "",
         0,
         "Configuration file says to use custom proxy settings, but custom proxy host name or port has not been "
         "specified."},
    };
    for (const ProxyRow& c : cases)
        expectChoice(c);
}

// Which hosts no_proxy (or NO_PROXY) sends around the proxy that https_proxy names.
TEST_F(ProxyTest, NoProxyForms) {
    const struct {
        const char* url;
        Environment environment;
        bool direct;
    } cases[] = {
        {"https://login.tavlo.test:4433/", {{"no_proxy", "*"}}, true},
        {"https://login.tavlo.test:4433/", {{"no_proxy", "other.test, *"}}, true},
        {"https://login.tavlo.test:4433/", {{"no_proxy", "tavlo.test"}}, true},
        {"https://login.tavlo.test:4433/", {{"no_proxy", ".tavlo.test"}}, true},
        {"https://login.tavlo.test:4433/", {{"no_proxy", "*.tavlo.test"}}, true},
        {"https://tavlo.test:4433/", {{"no_proxy", ".tavlo.test"}}, true},
        {"https://login.tavlo.test:4433/", {{"no_proxy", "login.tavlo.test"}}, true},
        {"https://login.tavlo.test:4433/", {{"no_proxy", "Login.TAVLO.test."}}, true},
        {"https://login.tavlo.test.:4433/", {{"no_proxy", "login.tavlo.test"}}, true},
        {"https://localhost:4433/", {{"no_proxy", "LOCALHOST"}}, true},
        {"https://login.tavlo.test:4433/", {{"no_proxy", "other.test,tavlo.test"}}, true},
        {"https://login.tavlo.test:4433/", {{"no_proxy", " other.test  tavlo.test "}}, true},
        {"https://login.tavlo.test:4433/", {{"no_proxy", "login.tavlo.test:4433"}}, true},
        {"https://login.tavlo.test/", {{"no_proxy", "login.tavlo.test:443"}}, true},
        {"https://login.tavlo.test:4433/", {{"no_proxy", "login.tavlo.test:443"}}, false},
        {"https://login.tavlo.test:4433/", {{"no_proxy", "avlo.test"}}, false},
        {"https://login.tavlo.test:4433/", {{"no_proxy", "login"}}, false},
        {"https://tavlo.test:4433/", {{"no_proxy", "login.tavlo.test"}}, false},
        {"https://login.tavlo.test:4433/", {{"no_proxy", ""}}, false},
        {"https://login.tavlo.test:4433/", {{"no_proxy", ". , *."}}, false},
        {"https://login.tavlo.test:4433/", {{"no_proxy", "*tavlo.test"}}, true},
        {"https://127.0.0.1:4433/", {{"no_proxy", "127.0.0.1"}}, true},
        {"https://127.0.0.1:4433/", {{"no_proxy", "127.0.0.1:4433"}}, true},
        {"https://127.0.0.2:4433/", {{"no_proxy", "127.0.0.0/8"}}, true},
        {"https://127.0.0.1:4433/", {{"no_proxy", "10.0.0.0/8"}}, false},
        {"https://127.0.0.1:4433/", {{"no_proxy", "0.0.1"}}, false},
        {"https://[::1]:4433/", {{"no_proxy", "::1"}}, true},
        {"https://[::1]:4433/", {{"no_proxy", "[::1]:4433"}}, true},
        {"https://[::1]:4433/", {{"no_proxy", "[::1]:443"}}, false},
        {"https://[::1]:4433/", {{"no_proxy", "fe80::/10"}}, false},
        {"https://[::1]:4433/", {{"no_proxy", "::/0"}}, true},
        {"https://login.tavlo.test:4433/", {{"NO_PROXY", "tavlo.test"}}, true},
        {"https://login.tavlo.test:4433/", {{"no_proxy", ""}, {"NO_PROXY", "tavlo.test"}}, true},
        {"https://login.tavlo.test:4433/", {{"no_proxy", "other.test"}, {"NO_PROXY", "tavlo.test"}}, false},
        // An exempt host goes direct even where the proxy named is one that could not be used.
        {"https://login.tavlo.test:4433/",
         {{"https_proxy", "socks4://127.0.0.1:1080"}, {"no_proxy", "tavlo.test"}},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.url) + " " + (c.environment.count("no_proxy") ? c.environment.at("no_proxy") : ""));
        reset();
        setEnvironment({{"https_proxy", "http://127.0.0.1:3128"}});
        setEnvironment(c.environment);
        QNetworkProxy proxy;
        ASSERT_NO_THROW(proxy = ProxyHandler().proxyFor(QUrl(QString::fromUtf8(c.url))));
        EXPECT_EQ(proxy.type(), c.direct ? QNetworkProxy::NoProxy : QNetworkProxy::HttpProxy);
    }
}

// Each request decides afresh: a proxy chosen for an earlier request does not outlive its source.
TEST_F(ProxyTest, AnEarlierProxyDoesNotSurvive) {
    if (const std::string elsewhere = qtsLookupReadsMoreThanTheEnvironment(); !elsewhere.empty())
        GTEST_SKIP() << elsewhere; // without a variable, the answer "no proxy" is the lookup's
    setSystemProxy(QStringLiteral("http://127.0.0.1:3128"));
    ASSERT_EQ(chooseProxy().type(), QNetworkProxy::HttpProxy);
    reset();
    EXPECT_EQ(chooseProxy().type(), QNetworkProxy::NoProxy);

    writeSettings({{QStringLiteral("UseCustomProxySettings"), QStringLiteral("true")}});
    ASSERT_EQ(chooseProxy().port(), 808);
    reset();
    EXPECT_EQ(chooseProxy().type(), QNetworkProxy::NoProxy);
}

// Hands every connection accepted on [::1] on to a port of 127.0.0.1, byte for byte both ways.
class LoopbackRelay {
public:
    explicit LoopbackRelay(quint16 targetPort) : _targetPort(targetPort) {
        QObject::connect(&_server, &QTcpServer::newConnection, [this] { acceptPending(); });
    }

    // False when this machine has no IPv6 loopback address.
    bool listen() { return _server.listen(QHostAddress::LocalHostIPv6, 0); }
    quint16 port() const { return _server.serverPort(); }
    int accepted() const { return _accepted; }

private:
    void acceptPending() {
        while (QTcpSocket* client = _server.nextPendingConnection()) {
            ++_accepted;
            // The socket keeps what the client sends while it still connects onwards. Both belong to the server.
            auto* onwards = new QTcpSocket(client);
            QObject::connect(client, &QTcpSocket::readyRead, onwards,
                             [client, onwards] { onwards->write(client->readAll()); });
            QObject::connect(onwards, &QTcpSocket::readyRead, client,
                             [client, onwards] { client->write(onwards->readAll()); });
            QObject::connect(client, &QTcpSocket::disconnected, onwards, &QTcpSocket::disconnectFromHost);
            QObject::connect(onwards, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
            onwards->connectToHost(QHostAddress(QHostAddress::LocalHost), _targetPort);
            onwards->write(client->readAll());
        }
    }

    quint16 _targetPort;
    int _accepted = 0;
    QTcpServer _server;
};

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

// The settings' proxy, the one that https_proxy names, and the one that HTTP_PROXY alone names through Qt's
// lookup each carry the request.
TEST_F(ProxiedSenderTest, ThroughTheCustomOrTheSystemProxy) {
    for (const char* source : {"custom", "https_proxy", "HTTP_PROXY"}) {
        SCOPED_TRACE(source);
        reset();
        if (const std::string elsewhere = qtsLookupReadsMoreThanTheEnvironment();
            source == std::string("HTTP_PROXY") && !elsewhere.empty())
            GTEST_SKIP() << elsewhere;
        if (source == std::string("custom"))
            writeSettings({{QStringLiteral("UseCustomProxySettings"), QStringLiteral("true")},
                           {QStringLiteral("ProxyHostName"), QStringLiteral("127.0.0.1")},
                           {QStringLiteral("ProxyPort"), QString::number(proxy.port())}});
        else
            setEnvironment({{source, proxyUrl().toStdString()}});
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

// A proxy that is down, and one named in a form that the transport cannot speak, fail the request as a
// connection failure: it never goes around the proxy to the server.
TEST_F(ProxiedSenderTest, AProxyThatIsDownOrCannotBeSpokenToIsAConnectionFailure) {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 closedPort = probe.serverPort();
    probe.close();
    for (const bool down : {true, false}) {
        SCOPED_TRACE(down ? "down" : "SOCKS4");
        reset();
        if (down)
            writeSettings({{QStringLiteral("UseCustomProxySettings"), QStringLiteral("true")},
                           {QStringLiteral("ProxyHostName"), QStringLiteral("127.0.0.1")},
                           {QStringLiteral("ProxyPort"), QString::number(closedPort)}});
        else
            setSystemProxy(QStringLiteral("socks4://127.0.0.1:%1").arg(proxy.port()));

        const QString base = server.url(testServerHostName);
        QtSender sender(base, {testPki().ca.certificate()});
        const TransportOutcome outcome = sendAndReceive(sender, "auth2", "body");
        EXPECT_EQ(outcome.kind, TransportOutcome::Localized);
        EXPECT_EQ(outcome.technical.rfind(("Could not post to " + base + "auth2: ").toStdString(), 0), 0u)
            << outcome.technical;
        EXPECT_TRUE(server.requests().isEmpty());
        EXPECT_EQ(proxy.tunnels(), 0);
    }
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

// Through a SOCKS5 proxy the server's name goes to the proxy, which looks it up: this machine never does. A
// socks:// address, and one with a user name and password that strict URL rules refuse, name such a proxy too.
TEST_F(ProxiedSenderTest, ThroughASocks5ProxyTheProxyResolvesTheName) {
    for (const char* prefix : {"socks5://", "socks://", "socks5h://CORP\\jens:pa%ss#1@"}) {
        SCOPED_TRACE(prefix);
        const int requestsBefore = proxy.requests().size();
        server.clearRequests();
        setSystemProxy(QLatin1String(prefix) + QStringLiteral("127.0.0.1:%1").arg(proxy.port()));
        QtSender sender(server.url(testServerHostName), {testPki().ca.certificate()});
        const TransportOutcome outcome = sendAndReceive(sender, "auth2", "body");
        ASSERT_EQ(outcome.kind, TransportOutcome::Reply) << outcome.technical;
        EXPECT_EQ(outcome.reply, "via:body");
        ASSERT_EQ(proxy.requests().size(), requestsBefore + 1);
        EXPECT_EQ(proxy.requests().last().method, "SOCKS5");
        EXPECT_EQ(proxy.connectTargets().mid(requestsBefore), QList<QByteArray>{target(testServerHostName)});
        EXPECT_EQ(proxy.tunnels(), requestsBefore + 1);
        ASSERT_EQ(server.requests().size(), 1);
        EXPECT_EQ(server.requests().first().header("Host"), target(testServerHostName));
    }
}

// A proxy written as people write an IPv6 address beside a port, in brackets, is reached at that address. The
// recording proxy listens on IPv4 only, so a relay on [::1] stands in front of it.
TEST_F(ProxiedSenderTest, ThroughACustomProxyAtABracketedIPv6Address) {
    LoopbackRelay relay(proxy.port());
    if (!relay.listen())
        GTEST_SKIP() << "this machine has no IPv6 loopback address";
    writeSettings({{QStringLiteral("UseCustomProxySettings"), QStringLiteral("true")},
                   {QStringLiteral("ProxyHostName"), QStringLiteral("[::1]")},
                   {QStringLiteral("ProxyPort"), QString::number(relay.port())}});
    QtSender sender(server.url(testServerHostName), {testPki().ca.certificate()});
    const TransportOutcome outcome = sendAndReceive(sender, "auth2", "body");
    ASSERT_EQ(outcome.kind, TransportOutcome::Reply) << outcome.technical;
    EXPECT_EQ(outcome.reply, "via:body");
    EXPECT_EQ(relay.accepted(), 1);
    EXPECT_EQ(proxy.tunnels(), 1);
    EXPECT_EQ(proxy.connectTargets(), QList<QByteArray>{target(testServerHostName)});
    EXPECT_EQ(server.requests().size(), 1);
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
