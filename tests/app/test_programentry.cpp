/*
 * Runs the program's entry function in-process with built argument vectors and checks what it
 * shows. Exactly the four version options bring a version message box; any other command line
 * brings the main window, found by polling the top-level widgets. init installs empty client
 * settings before each test. Each run is expected to switch logging back off from those settings.
 * A two-minute deadline closes modal windows and ends a stuck run with code 99, turning a hang
 * into a failed comparison rather than a blocked test run.
 */
#include <functional>
#include <vector>

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "app/programentry.h"
#include "logging/SimpleLogManager.h"
#include "tavlo/dialogmain.h"
#include "tests/support/logcapture.h"
#include "tests/support/modalwatcher.h"
#include "tests/support/protocoltestserver.h"
#include "tests/support/qtestmain.h"

using namespace tavlo::test;

namespace {

// The program's arguments as main receives them, with the program's name first.
class Arguments {
public:
    // Pointers are taken only after all byte arrays are pushed, since a later push_back could
    // reallocate _bytes and leave earlier pointers dangling. The trailing null matches the
    // argv[argc] that main receives.
    explicit Arguments(const QStringList& arguments) {
        _bytes.push_back("Tavlo_Konfigurationsprogram");
        for (const QString& argument : arguments)
            _bytes.push_back(argument.toUtf8());
        for (QByteArray& bytes : _bytes)
            _pointers.push_back(bytes.data());
        _pointers.push_back(nullptr);
    }
    // Counts the program name but not the null terminator.
    int argc() const { return static_cast<int>(_bytes.size()); }
    char** argv() { return _pointers.data(); }

private:
    std::vector<QByteArray> _bytes;
    std::vector<char*> _pointers;
};

// Only a visible window counts, so the test acts after the window is shown, not merely created.
DialogMain* visibleMainWindow() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* main = qobject_cast<DialogMain*>(window); main != nullptr && main->isVisible())
            return main;
    return nullptr;
}

// Counts hidden windows too, to show that none was created or that none survived the run.
bool anyMainWindow() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (qobject_cast<DialogMain*>(window) != nullptr)
            return true;
    return false;
}

// Runs the program, handing its main window to act once it shows. Should the run not end by the deadline, the
// loop is ended with a code that no test expects.
int runWithMainWindow(Arguments& arguments, const std::function<void(DialogMain*)>& act) {
    bool acted = false;
    QTimer poll;
    // The acted flag makes the action run once, although the timer keeps firing until the run
    // ends.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (acted)
            return;
        if (DialogMain* window = visibleMainWindow()) {
            acted = true;
            act(window);
        }
    });
    poll.start(10);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [] {
        closeModalWindows();
        // Closing modal windows first lets their nested loops return, so the exit reaches
        // runProgram's loop.
        QCoreApplication::exit(99);
    });
    // Far above a start of the program, which hashes the running binary for its software fingerprint (some seconds
    // under the sanitizers), so that it holds on a machine ten times slower.
    deadline.start(120000);
    // Blocks until the program's event loop ends; both timers fire from inside it.
    return runProgram(arguments.argc(), arguments.argv());
}

void clickQuit(DialogMain* window) {
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("pbQuit")), Qt::LeftButton);
}

// The program configures logging from the settings before anything else, and the settings never switch it on:
// a logger that the test had switched on is off again afterwards.
bool loggingSwitchedOffBySettings() {
    // The program's own logger is expected to be off after the run.
    return !Zarn::Quorvik::Logging::getLogManager()->getLogger("app/programentry")->isEnabled();
}

} // namespace

class TestProgramEntry : public QObject {
    Q_OBJECT

private slots:
    void init();
    void versionBox_data();
    void versionBox();
    void otherCommandLinesStartTheProgram_data();
    void otherCommandLinesStartTheProgram();
    void closingTheWindowEndsTheProgram();
    void downloadNotAvailableWithoutUserInteraction();
};

void TestProgramEntry::init() {
    installClientSettings(QByteArray());
}

void TestProgramEntry::versionBox_data() {
    QTest::addColumn<QString>("option");
    // Only these four spellings show the version box; the near-misses are in
    // otherCommandLinesStartTheProgram.
    for (const char* option : {"version", "-v", "-version", "--version"})
        QTest::newRow(option) << QString::fromLatin1(option);
}

void TestProgramEntry::versionBox() {
    QFETCH(QString, option);
    Arguments arguments({option});
    const LogCapture loggingOn; // the program is to switch it off again
    QPointer<QMessageBox> seen;
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    bool parentless = false;
    bool mainWindowMeanwhile = true;
    // Records the box's state while it is open, then clicks OK so runProgram can return.
    ModalWatcher watcher([&](QWidget* modal) {
        seen = qobject_cast<QMessageBox*>(modal);
        if (seen == nullptr)
            return;
        title = seen->windowTitle();
        text = seen->text();
        icon = seen->icon();
        buttons = seen->standardButtons();
        parentless = seen->parentWidget() == nullptr;
        // No main window may exist while the version box is open.
        mainWindowMeanwhile = anyMainWindow();
        QTest::mouseClick(seen->button(QMessageBox::Ok), Qt::LeftButton);
    });

    QCOMPARE(runProgram(arguments.argc(), arguments.argv()), 0);
    QVERIFY(watcher.handled());
    QVERIFY(!watcher.timedOut());
    QCOMPARE(title, QStringLiteral("Versionsinformation"));
    QCOMPARE(text, QStringLiteral("Tavlo_Konfigurationsprogram er et hjælpeprogram til Tavlo sikker e-mail.\n\n"
                                  "Versionsnummer: Tavlo_Konfigurationsprogram-win32-1.3.1.\n\n"
                                  "Udgivet af Venmaro."));
    QCOMPARE(icon, QMessageBox::Information);
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(parentless);
    QVERIFY(!mainWindowMeanwhile);
    QVERIFY(loggingSwitchedOffBySettings());
}

void TestProgramEntry::otherCommandLinesStartTheProgram_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("none") << QStringList();
    QTest::newRow("capitals") << QStringList{QStringLiteral("-V")};
    QTest::newRow("slash") << QStringList{QStringLiteral("/v")};
    QTest::newRow("digit appended") << QStringList{QStringLiteral("-v1")};
    QTest::newRow("second argument") << QStringList{QStringLiteral("-v"), QStringLiteral("x")};
    QTest::newRow("anything else") << QStringList{QStringLiteral("--help")};
}

void TestProgramEntry::otherCommandLinesStartTheProgram() {
    QFETCH(QStringList, arguments);
    Arguments argv(arguments);
    const LogCapture loggingOn; // the program is to switch it off again
    bool modal = true;
    QString title;
    // Quitting through the window's button is expected to return 0.
    const int rc = runWithMainWindow(argv, [&](DialogMain* window) {
        modal = window->isModal();
        title = window->windowTitle();
        clickQuit(window);
    });
    QCOMPARE(rc, 0);
    QVERIFY(!modal);
    QCOMPARE(title, QStringLiteral("Tavlo Konfigurationsprogram"));
    QVERIFY(loggingSwitchedOffBySettings());
    // The window was destroyed before the program returned.
    QVERIFY(!anyMainWindow());
}

void TestProgramEntry::closingTheWindowEndsTheProgram() {
    Arguments argv({});
    // Closing the only window may end the program only because the last window closing quits the
    // application.
    QVERIFY(QApplication::quitOnLastWindowClosed());
    QCOMPARE(runWithMainWindow(argv, [](DialogMain* window) { window->close(); }), 0);
    QVERIFY(!anyMainWindow());
}

void TestProgramEntry::downloadNotAvailableWithoutUserInteraction() {
    // Under this setting, pressing the download button is expected to bring up a refusal box
    // instead of a download.
    installClientSettings(QByteArray("FakeGuiConfiguration=auto\n"));
    Arguments argv({});
    QString text;
    bool timedOut = true;
    const int rc = runWithMainWindow(argv, [&](DialogMain* window) {
        // The watcher is made inside the action, so it only sees modals opened after the main
        // window appears.
        ModalWatcher watcher([&](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal))
                text = box->text();
            // Closing the box lets the click below return, so the action can go on to quit.
            closeModalWindows();
        });
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("pbGetServerCertificate")), Qt::LeftButton);
        timedOut = watcher.timedOut();
        clickQuit(window);
    });
    QCOMPARE(rc, 0);
    QVERIFY(!timedOut);
    QCOMPARE(text,
             QStringLiteral("Hentning af Tavlo-certifikater er ikke tilgængelig i denne opsætning af programmet."));
}

TAVLO_QTEST_MAIN(TestProgramEntry)
#include "test_programentry.moc"
