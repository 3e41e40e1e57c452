// The program's start as it really happens: no application object exists until the services make one. What the
// application looked like once the main window showed is recorded, the window is closed with its Quit button,
// and the checks run afterwards on the application object that the program left behind.

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QPushButton>
#include <QSslSocket>
#include <QTimer>
#include <QtTest>

#include "app/programentry.h"
#include "tavlo/dialogmain.h"
#include "tests/support/testenvironment.h"

namespace {

struct Seen {
    bool applicationExistedBefore = true;
    bool mainWindowShown = false;
    QStringList libraryPaths;
    QString platformName;
    bool tlsAvailable = false;
    QString applicationFilePath;
    int rc = -2;
} seen;

void quitOnceTheWindowShows() {
    // Runs while the application object is being built: wait for the event loop.
    auto* poll = new QTimer(QCoreApplication::instance()); // owned by the application object
    QObject::connect(poll, &QTimer::timeout, [poll] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* main = qobject_cast<DialogMain*>(window);
            if (main == nullptr || !main->isVisible())
                continue;
            poll->stop();
            seen.mainWindowShown = true;
            seen.libraryPaths = QCoreApplication::libraryPaths();
            seen.platformName = QGuiApplication::platformName();
            seen.tlsAvailable = QSslSocket::supportsSsl();
            QTest::mouseClick(main->findChild<QPushButton*>(QStringLiteral("pbQuit")), Qt::LeftButton);
            return;
        }
    });
    poll->start(10);
    // Should the window never show, end the loop with a code the test does not expect. Far above a start of the
    // program, which hashes the running binary for its software fingerprint (some seconds under the sanitizers), so
    // that it holds on a machine ten times slower.
    QTimer::singleShot(120000, QCoreApplication::instance(), [] { QCoreApplication::exit(99); });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(quitOnceTheWindowShows)

class TestProgramStartup : public QObject {
    Q_OBJECT

private slots:
    void runsAndEnds() {
        QVERIFY(!seen.applicationExistedBefore);
        QVERIFY(seen.mainWindowShown);
        QCOMPARE(seen.rc, 0);
        // The application object outlives the program's run.
        QVERIFY(qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr);
    }

    void pluginsComeOnlyFromTheToolkitsFolder() {
        const QString plugins = QDir(QLibraryInfo::path(QLibraryInfo::PluginsPath)).canonicalPath();
        QCOMPARE(seen.libraryPaths.size(), 1);
        QCOMPARE(QDir(seen.libraryPaths.first()).canonicalPath(), plugins);
        // The platform integration and the TLS back end are plug-ins of that folder.
        QCOMPARE(seen.platformName, QStringLiteral("offscreen"));
        QVERIFY(seen.tlsAvailable);
    }
};

// Its own main: the shared ones make the application object first.
int main(int argc, char** argv) {
    tavlo::test::prepareTestEnvironment();
    seen.applicationExistedBefore = QCoreApplication::instance() != nullptr;
    char* programOnly[] = {argv[0], nullptr};
    seen.rc = runProgram(1, programOnly);
    TestProgramStartup test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_programstartup.moc"
