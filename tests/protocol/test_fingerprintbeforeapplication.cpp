#include <QCoreApplication>
#include <QTest>

#include "protocol/pcfingerprintprovider.h"
#include "tests/support/testenvironment.h"

namespace {
// Collected as the program collects it: before any application object exists.
bool applicationExistedEarly = true;
ByteArray earlyIdentifiers;
} // namespace

class FingerprintBeforeApplication : public QObject {
    Q_OBJECT

private slots:
    void collectsWithoutTheApplication() {
        QVERIFY(!applicationExistedEarly);
        QCOMPARE(earlyIdentifiers.size(), 1024u);
        // Nothing it reads depends on the application object.
        QVERIFY(earlyIdentifiers == PcFingerprintProvider().GetIdentifiers());
    }
};

// Its own main, since the shared ones make the application object first.
int main(int argc, char** argv) {
    tavlo::test::prepareTestEnvironment();
    applicationExistedEarly = QCoreApplication::instance() != nullptr;
    earlyIdentifiers = PcFingerprintProvider().GetIdentifiers();
    QCoreApplication application(argc, argv);
    FingerprintBeforeApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_fingerprintbeforeapplication.moc"
