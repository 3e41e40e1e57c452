/*
 * Builds the program's Services object with client settings installed for each case and checks,
 * through the captured log, the order in which it brings up its parts and what it reports. The
 * logged software fingerprint is compared with a SHA-256 of this test binary, so the test program
 * stands as the running program. A data-driven case shows which FakeGuiConfiguration values turn
 * off the user-interaction part while everything else is still built, and a last case checks that
 * Services keeps an application object that already exists.
 */
#include <QApplication>
#include <QFile>
#include <QtTest>

#include "app/services.h"
#include "certificates/certificatehandlerwindows.h"
#include "protocol/versionprovider.h"
#include "tests/support/logcapture.h"
#include "tests/support/protocolreference.h"
#include "tests/support/protocoltestserver.h"
#include "tests/support/qtestmain.h"

using namespace tavlo::test;

namespace {

// Base64 of the SHA-256 of this test binary, the form in which the services log the software
// fingerprint; an unreadable binary ends the whole run through qFatal instead of failing one case.
QString runningProgramFingerprint() {
    QFile file(QCoreApplication::applicationFilePath());
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read the test program");
    return QString::fromLatin1(reference::sha256(file.readAll()).toBase64());
}

} // namespace

class TestServices : public QObject {
    Q_OBJECT

private slots:
    void buildsInOrder();
    void userInteractionFactories_data();
    void userInteractionFactories();
    void leavesAnExistingApplicationAlone();
};

void TestServices::buildsInOrder() {
    // No settings lines, so FakeGuiConfiguration stays unset, as in the "not set" row, and the
    // normal gui configuration is expected.
    installClientSettings(QByteArray());
    LogCapture log;
    Services services(QStringLiteral("Tavlo_Konfigurationsprogram"));

    QCOMPARE(log.texts(QStringLiteral("app/services"), QStringLiteral("TRACE")),
             QStringList{QStringLiteral("Constructing services for Tavlo_Konfigurationsprogram")});
    // The INFO lines must come in exactly this order and number, so adding, dropping or reordering
    // a step of the services breaks this comparison.
    QCOMPARE(
        log.texts(QStringLiteral("app/services"), QStringLiteral("INFO")),
        (QStringList{QStringLiteral("Normal gui-configuration"), QStringLiteral("Bringing up pc fingerprint provider"),
                     QStringLiteral("Bringing up release software-fingerprint provider"),
                     QStringLiteral("Software fingerprint is ") + runningProgramFingerprint(),
                     QStringLiteral("Bringing up certificate handler"),
                     QStringLiteral("Bringing up release version provider"),
                     QStringLiteral("Version/useragent is Tavlo_Konfigurationsprogram-win32-1.3.1"),
                     QStringLiteral("Bringing up longterm protocol factory")}));

    QVERIFY(services.protocolRunner() != nullptr);
    QVERIFY(dynamic_cast<CertificateHandlerWindows*>(services.certificateHandler()) != nullptr);
    QCOMPARE(services.versionProvider()->version(), QStringLiteral("Tavlo_Konfigurationsprogram-win32-1.3.1"));
    QVERIFY(services.userInteractionAvailable());
}

// The rows show the rule: user interaction is off when the value begins with auto in any case, so
// "automatic test" turns it off while "noauto", "aut" and a quoted value that starts with a blank
// keep it on.
void TestServices::userInteractionFactories_data() {
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<bool>("built");
    QTest::newRow("not set") << QByteArray() << true;
    QTest::newRow("empty") << QByteArray("FakeGuiConfiguration=\n") << true;
    QTest::newRow("auto") << QByteArray("FakeGuiConfiguration=auto\n") << false;
    QTest::newRow("capital A") << QByteArray("FakeGuiConfiguration=Auto\n") << false;
    QTest::newRow("capitals") << QByteArray("FakeGuiConfiguration=AUTO\n") << false;
    QTest::newRow("longer, beginning with auto") << QByteArray("FakeGuiConfiguration=automatic test\n") << false;
    QTest::newRow("auto later on") << QByteArray("FakeGuiConfiguration=noauto\n") << true;
    QTest::newRow("three letters") << QByteArray("FakeGuiConfiguration=aut\n") << true;
    QTest::newRow("blank first") << QByteArray("FakeGuiConfiguration=\" auto\"\n") << true;
}

void TestServices::userInteractionFactories() {
    QFETCH(QByteArray, settings);
    QFETCH(bool, built);
    installClientSettings(settings);
    LogCapture log;
    Services services(QStringLiteral("Tavlo_Konfigurationsprogram"));
    QCOMPARE(services.userInteractionAvailable(), built);
    const QStringList info = log.texts(QStringLiteral("app/services"), QStringLiteral("INFO"));
    QCOMPARE(info.contains(QStringLiteral("Normal gui-configuration")), built);
    // Everything else is built either way.
    QCOMPARE(info.last(), QStringLiteral("Bringing up longterm protocol factory"));
    QVERIFY(services.protocolRunner() != nullptr);
    QVERIFY(services.certificateHandler() != nullptr);
}

// An application object already exists when this runs; Services must neither replace it nor change
// its library paths, and the object must still be the same once the Services object is destroyed
// at the end of the inner block.
void TestServices::leavesAnExistingApplicationAlone() {
    installClientSettings(QByteArray());
    QCoreApplication* const application = QCoreApplication::instance();
    const QStringList libraryPaths = QCoreApplication::libraryPaths();
    {
        Services services(QStringLiteral("Tavlo_Konfigurationsprogram"));
        QCOMPARE(QCoreApplication::instance(), application);
        QCOMPARE(QCoreApplication::libraryPaths(), libraryPaths);
    }
    QCOMPARE(QCoreApplication::instance(), application);
}

TAVLO_QTEST_MAIN(TestServices)
#include "test_services.moc"
