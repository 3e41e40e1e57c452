#include <functional>

#include <QUrl>

#include "config/fileconfiguration.h"
#include "deps/cpp_modules/exceptions.h"
#include "logging/SimpleLogManager.h"
#include "tests/config/settingsfixture.h"

using namespace Zarn::Quorvik::Logging;

namespace {

using FileConfigurationTest = SettingsFixture;

QString yesNo(bool value) {
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

TEST_F(FileConfigurationTest, DefaultsWithNoFile) {
    const FileConfiguration configuration;
    ASSERT_FALSE(QFile::exists(settingsFolder() + QStringLiteral("/Tavlo.ini")));
    EXPECT_EQ(configuration.certificateDir(), QStringLiteral("~/.tavlo/user_certificates"));
    EXPECT_EQ(configuration.caCertificateDir(), QStringLiteral("~/.tavlo/intermediate_certificates"));
    EXPECT_EQ(configuration.rootCertificateDir(), QStringLiteral("~/.tavlo/root_certificates"));
    EXPECT_FALSE(configuration.useCustomProxySettings());
    EXPECT_EQ(configuration.proxyHostName(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(configuration.proxyPort(), 808);
    EXPECT_EQ(configuration.fakeGuiConfiguration(), QString());
    EXPECT_EQ(configuration.logFileName(), settingsFolder() + QStringLiteral("/Tavlo.log"));
    EXPECT_FALSE(configuration.loggingEnabled());
    EXPECT_EQ(configuration.logLevel(), QStringLiteral("INFO"));
    EXPECT_EQ(configuration.hardcodedUserAgent(), QString());
    EXPECT_EQ(configuration.sslRootCertificates().size(), 3);

    // An https address without a path, under the reserved domain that never reaches a real host.
    const QUrl url(configuration.serverUrl());
    EXPECT_TRUE(url.isValid());
    EXPECT_EQ(url.scheme(), QStringLiteral("https"));
    EXPECT_TRUE(url.host().endsWith(QStringLiteral(".example"))) << url.host().toStdString();
    EXPECT_TRUE(url.path().isEmpty());
}

TEST_F(FileConfigurationTest, StoredValues) {
    struct Case {
        const char* line;
        std::function<QString(const FileConfiguration&)> read;
        const char* expected;
    };
    const auto port = [](const FileConfiguration& c) { return QString::number(c.proxyPort()); };
    const auto proxy = [](const FileConfiguration& c) { return yesNo(c.useCustomProxySettings()); };
    const Case cases[] = {
        {"ProxyPort=8080", port, "8080"},
        {"ProxyPort=70000", port, "4464"}, // only the low 16 bits count
        {"ProxyPort=65536", port, "0"},
        {"ProxyPort=-1", port, "65535"},
        {"ProxyPort=eighty", port, "0"},
        {"ProxyPort=", port, "0"},
        {"UseCustomProxySettings=true", proxy, "yes"},
        {"UseCustomProxySettings=1", proxy, "yes"},
        {"UseCustomProxySettings=false", proxy, "no"},
        {"UseCustomProxySettings=0", proxy, "no"},
        {"ProxyHostName=proxy.tavlo.test", [](const FileConfiguration& c) { return c.proxyHostName(); },
         "proxy.tavlo.test"},
        {"ServerUrl=https://127.0.0.1:8443", [](const FileConfiguration& c) { return c.serverUrl(); },
         "https://127.0.0.1:8443"},
        {"LogLevel=trace", [](const FileConfiguration& c) { return c.logLevel(); }, "trace"},
        {"FakeGuiConfiguration=AutoTest", [](const FileConfiguration& c) { return c.fakeGuiConfiguration(); },
         "AutoTest"},
        // Unquoted commas make the ini reader return a list; the setting is the text joined again.
        {"HardcodedUserAgent=Agent/1.0,Test", [](const FileConfiguration& c) { return c.hardcodedUserAgent(); },
         "Agent/1.0,Test"},
        {"HardcodedUserAgent=\"Agent, quoted\"", [](const FileConfiguration& c) { return c.hardcodedUserAgent(); },
         "Agent, quoted"},
        {"LoggingEnabled=true", [](const FileConfiguration& c) { return yesNo(c.loggingEnabled()); }, "no"},
    };
    for (const Case& c : cases) {
        writeSettings(c.line);
        const FileConfiguration configuration;
        EXPECT_EQ(c.read(configuration), QString::fromLatin1(c.expected)) << c.line;
    }
}

TEST_F(FileConfigurationTest, LogFileNameIsAbsolute) {
    const QString absolute = dir.filePath(QStringLiteral("elsewhere/own.log"));
    struct Case {
        QString stored;
        QString expectedInSettingsFolder; // empty: the stored name itself
    };
    const Case cases[] = {
        {QStringLiteral("custom.log"), QStringLiteral("/custom.log")},
        {QStringLiteral("logs/custom.log"), QStringLiteral("/logs/custom.log")},
        {absolute, QString()},
    };
    for (const Case& c : cases) {
        writeSettings("LogFileName=" + c.stored.toUtf8());
        const QString expected =
            c.expectedInSettingsFolder.isEmpty() ? c.stored : settingsFolder() + c.expectedInSettingsFolder;
        EXPECT_EQ(FileConfiguration().logFileName(), expected);
    }
}

TEST_F(FileConfigurationTest, RootCertificateList) {
    const QList<QSslCertificate> defaults = FileConfiguration().sslRootCertificates();
    ASSERT_EQ(defaults.size(), 3);
    const QByteArray a = defaults[0].toDer().toBase64();
    const QByteArray b = defaults[1].toDer().toBase64();
    const QByteArray c = defaults[2].toDer().toBase64();
    const QByteArray damaged = b.left(b.size() / 2);

    struct Case {
        QByteArray stored;
        QList<QSslCertificate> expected;
    };
    const Case cases[] = {
        {"", {}},
        {",,,", {}},
        {a, {defaults[0]}},
        {c + "," + a, {defaults[2], defaults[0]}},
        {a + "," + damaged + "," + c, {defaults[0], defaults[2]}},
        {a + ",bm90IGEgY2VydGlmaWNhdGU=," + c + ",", {defaults[0], defaults[2]}},
        {"\"" + a + "," + b + "\"", {defaults[0], defaults[1]}},
    };
    for (const Case& test : cases) {
        writeSettings("sslRootCert=" + test.stored);
        EXPECT_EQ(FileConfiguration().sslRootCertificates(), test.expected) << test.stored.left(60).toStdString();
    }
}

TEST_F(FileConfigurationTest, KeyMaterialFromTheFile) {
    writeSettings("SrpModulus=00ff10\n"
                  "ServerOuterPublicKey=0A0b\n"
                  "ServerInnerPublicKey=\n"
                  "hParams=AAEC\n"
                  "sigParams=/w==\n"
                  "paramCert=MAA=\n");
    const FileConfiguration configuration;
    EXPECT_EQ(configuration.srpModulus(), ByteArray(fromHex("00ff10")));
    EXPECT_EQ(configuration.serverOuterPublicKey(), ByteArray(fromHex("0a0b")));
    EXPECT_EQ(configuration.serverInnerPublicKey().size(), 0u);
    EXPECT_EQ(configuration.hParams(), ByteArray(fromHex("000102")));
    EXPECT_EQ(configuration.sigParams(), ByteArray(fromHex("ff")));
    EXPECT_EQ(configuration.paramCert(), ByteArray(fromHex("3000")));
}

TEST_F(FileConfigurationTest, MalformedKeyMaterialThrowsTheDecodersError) {
    struct Case {
        const char* line;
        std::function<void(const FileConfiguration&)> read;
        const char* message;
    };
    const Case cases[] = {
        {"SrpModulus=00EX", [](const FileConfiguration& c) { c.srpModulus(); }, "non-hex char found"},
        {"SrpModulus=00E", [](const FileConfiguration& c) { c.srpModulus(); }, "hex digits should come in pairs"},
        {"ServerOuterPublicKey=30-82", [](const FileConfiguration& c) { c.serverOuterPublicKey(); },
         "non-hex char found"},
        {"ServerInnerPublicKey=3g", [](const FileConfiguration& c) { c.serverInnerPublicKey(); }, "non-hex char found"},
        {"hParams=AA*A", [](const FileConfiguration& c) { c.hParams(); }, "Malformatted base64"},
        {"sigParams=A===", [](const FileConfiguration& c) { c.sigParams(); }, "Malformatted base64"},
        {"paramCert=AAAA!", [](const FileConfiguration& c) { c.paramCert(); }, "Malformatted base64"},
    };
    for (const Case& c : cases) {
        writeSettings(c.line);
        const FileConfiguration configuration;
        try {
            c.read(configuration);
            ADD_FAILURE() << c.line << ": no exception";
        } catch (const root_exception& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QLatin1String(c.message))) << c.line << ": " << e.what();
        }
    }
    writeSettings("SrpModulus=00EX");
    EXPECT_THROW(FileConfiguration().srpModulus(), bad_parameter);
    writeSettings("hParams=AA*A");
    EXPECT_THROW(FileConfiguration().hParams(), base64::bad_format);
}

TEST_F(FileConfigurationTest, ReadsEachValueWhenAsked) {
    const FileConfiguration configuration;
    EXPECT_EQ(configuration.proxyPort(), 808);
    {
        QSettings other(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Venmaro"), QStringLiteral("Tavlo"));
        other.setValue(QStringLiteral("ProxyPort"), 3128);
    }
    EXPECT_EQ(configuration.proxyPort(), 3128);
}

TEST_F(FileConfigurationTest, SummaryText) {
    EXPECT_EQ(FileConfiguration().configurationSummaryText(),
              QStringLiteral("Using custom proxy settings: no\n"
                             "Custom proxy host name: 127.0.0.1\n"
                             "Custom proxy port: 808\n"
                             "Signature server URL: https://login.tavlo.example\n"));
    writeSettings("UseCustomProxySettings=true\nProxyHostName=proxy.tavlo.test\nProxyPort=70000\n"
                  "ServerUrl=https://127.0.0.1:8443");
    EXPECT_EQ(FileConfiguration().configurationSummaryText(),
              QStringLiteral("Using custom proxy settings: yes\n"
                             "Custom proxy host name: proxy.tavlo.test\n"
                             "Custom proxy port: 4464\n"
                             "Signature server URL: https://127.0.0.1:8443\n"));
}

TEST_F(FileConfigurationTest, ConfiguresTheLogManagerSwitchedOff) {
    writeSettings("LogLevel=TRACE\nLogFileName=run.log\nLoggingEnabled=true");
    Internal::FileBasedConcurrencyAwareLoggerConfiguration loggerConfiguration(QStringLiteral("dizuRO.log"),
                                                                               QStringLiteral("DizuRO"), 5);
    Internal::FileBasedConcurrencyAwareLoggerFactory factory(&loggerConfiguration);
    SimpleLogManager manager(&factory, &loggerConfiguration);
    IQuorvikLogger* logger = manager.getLogger("app/main");
    manager.setEnabled(true);

    const FileConfiguration configuration;
    manager.configure(ConfigurationLogSettings(configuration), "Ulmerak");

    EXPECT_EQ(loggerConfiguration.getValue(QStringLiteral("filename")), settingsFolder() + QStringLiteral("/run.log"));
    EXPECT_EQ(loggerConfiguration.getValue(QStringLiteral("appname")), QStringLiteral("Ulmerak"));
    EXPECT_FALSE(logger->isEnabled());
    EXPECT_EQ(logger->level(), 0);
    logger->error(1, "not written");
    EXPECT_FALSE(QFile::exists(settingsFolder() + QStringLiteral("/run.log")));
}

TEST_F(FileConfigurationTest, SystemInformationEndsWithTheSettingsAsTheyStand) {
    writeSettings("UseCustomProxySettings=true\nProxyPort=3128");
    const QString expected = FileConfiguration().configurationSummaryText();
    ASSERT_TRUE(expected.contains(QStringLiteral("port: 3128\n")));
    EXPECT_TRUE(getLogManager()->systemInformationText().endsWith(expected +
                                                                  QStringLiteral("*** SYSTEM INFORMATION END ***\n")));
}

} // namespace
