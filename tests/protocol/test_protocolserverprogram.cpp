// The protocol test server as the program that demonstrations start: it writes the settings a client needs, and
// a client configured by them logs in to its demo accounts.

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "tests/protocol/loginfixture.h"

using namespace tavlo::test;

TEST(ProtocolServerProgram, DemoAccountsLogInWithTheSettingsItWrites) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString settingsFile = dir.filePath(QStringLiteral("client.ini"));
    QProcess program;
    program.start(QStringLiteral(TAVLO_PROTOCOL_TEST_SERVER),
                  {QStringLiteral("--settings"), settingsFile, QStringLiteral("--software-fingerprint"),
                   QString::fromLatin1(FixedSoftwareFingerprint::value.toHex())});
    ASSERT_TRUE(program.waitForStarted());

    // It names its address once it listens, after writing the settings.
    QByteArray said;
    const QDeadlineTimer deadline(60000);
    while (!said.contains("serving") && program.state() == QProcess::Running && !deadline.hasExpired()) {
        program.waitForReadyRead(100);
        said += program.readAllStandardError();
    }
    ASSERT_TRUE(said.contains("serving")) << said.toStdString();

    QFile file(settingsFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray settings = file.readAll();
    ASSERT_TRUE(settings.startsWith("[General]\n"));
    installClientSettings(settings.mid(int(qstrlen("[General]\n"))));

    FileConfiguration configuration;
    QtSender sender(configuration.serverUrl(), configuration.sslRootCertificates());
    SecureRandomNumberGenerator random;
    PcFingerprintProvider pcFingerprint;
    FixedSoftwareFingerprint softwareFingerprint;
    LongTermProtocol protocol(&sender, &random, &pcFingerprint, &softwareFingerprint, &configuration);
    protocol.Handshake(6, QStringLiteral("Tavlo_Konfigurationsprogram-win32-1.3.1"));
    EXPECT_EQ(protocol.GetCertificates(QStringLiteral("123 456 789"), QStringLiteral("demo1234")).chains().size(), 2u);
    EXPECT_EQ(protocol.GetCertificates(QStringLiteral("demo.bruger"), QStringLiteral("demo1234")).chains().size(), 1u);
    EXPECT_EQ(outcomeOf([&] {
                  protocol.GetCertificates(QStringLiteral("demo.bruger"), QStringLiteral("demo12345"));
              }).technical,
              QStringLiteral("Wrong user name or password"));

    program.terminate();
    EXPECT_TRUE(program.waitForFinished(10000));
}
