// The built program as a person starts it from a terminal: nothing may appear there that the program did not
// write on purpose. The program runs as a process of its own on the offscreen platform, in private folders, with
// settings that point at a loopback server; once its window (or version box) is up and it waits for input, it is
// ended with SIGTERM, and everything it printed is looked at. Started where no display can be had, it prints one
// line of its own and ends; where a platform plug-in fails for another reason, the toolkit's lines that name it.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include "tests/support/protocoltestserver.h"
#include "tests/support/qtestmain.h"

using namespace tavlo::test;

namespace {

const int deadlineMs = 60000;

QByteArray procFile(qint64 pid, const char* name) {
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The main thread's CPU time in clock ticks (user and system), or -1 when it cannot be read.
qint64 cpuTicks(qint64 pid) {
    // After the command's closing parenthesis: state is field 3, utime and stime are fields 14 and 15.
    const QByteArray stat = procFile(pid, "stat");
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return fields.at(11).toLongLong() + fields.at(12).toLongLong();
}

// The program has shown its window and waits for input: its main thread sleeps in the event loop's poll and
// uses no CPU over several looks. Nothing in its start polls before the event loop (or the version box's loop)
// runs, so this is not reached early.
bool waitsForInput(const QProcess& program) {
    const qint64 pid = program.processId();
    QElapsedTimer clock;
    clock.start();
    int quietLooks = 0;
    qint64 lastTicks = -1;
    while (clock.elapsed() < deadlineMs && program.state() == QProcess::Running) {
        const bool polling = procFile(pid, "wchan").contains("poll");
        const qint64 ticks = cpuTicks(pid);
        quietLooks = polling && ticks >= 0 && ticks == lastTicks ? quietLooks + 1 : 0;
        if (quietLooks == 3)
            return true;
        lastTicks = ticks;
        QThread::msleep(100);
    }
    return false;
}

struct Run {
    bool reachedInput = false;
    bool endedBySignal = false;
    QByteArray out;
    QByteArray err;
};

Run runProgram(const QStringList& arguments, const QProcessEnvironment& environment) {
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProgram(QStringLiteral(TAVLO_PROGRAM));
    program.setArguments(arguments);
    program.start();
    Run run;
    if (!program.waitForStarted(deadlineMs))
        return run;
    run.reachedInput = waitsForInput(program);
    program.terminate();
    if (!program.waitForFinished(deadlineMs)) {
        program.kill();
        program.waitForFinished(deadlineMs);
    }
    run.endedBySignal = program.exitStatus() == QProcess::CrashExit;
    run.out = program.readAllStandardOutput();
    run.err = program.readAllStandardError();
    return run;
}

} // namespace

class TestQuietStart : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void printsNothing_data();
    void printsNothing();
    void cannotStart_data();
    void cannotStart();

private:
    QTemporaryDir _folders;
    QProcessEnvironment _environment;
};

void TestQuietStart::initTestCase() {
    QVERIFY(_folders.isValid());
    ProtocolTestServer server;
    QVERIFY(server.listen());
    const QString config = _folders.filePath(QStringLiteral("config"));
    QVERIFY(QDir().mkpath(config + QStringLiteral("/Venmaro")));
    QFile settings(config + QStringLiteral("/Venmaro/Tavlo.ini"));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    QVERIFY(settings.write("[General]\n" + server.clientSettings()) > 0);
    settings.close();

    // Private folders like every test's (the runtime folder with mode 0700, or the toolkit complains about it);
    // the settings of this test; the offscreen platform. A logging rule of the caller's could hide the very
    // warnings this test looks for.
    _environment = QProcessEnvironment::systemEnvironment();
    _environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    _environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const char* variable :
         {"QT_LOGGING_RULES", "QT_LOGGING_CONF", "QT_MESSAGE_PATTERN", "QT_FATAL_WARNINGS", "QT_DEBUG_PLUGINS",
          "QT_LOGGING_TO_CONSOLE", "QT_ASSUME_STDERR_HAS_CONSOLE", "QT_QPA_PLATFORM_PLUGIN_PATH", "QT_PLUGIN_PATH"})
        _environment.remove(QLatin1String(variable));
    QCOMPARE(QFile::permissions(_environment.value(QStringLiteral("XDG_RUNTIME_DIR"))),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser |
                 QFile::ExeUser);
}

void TestQuietStart::printsNothing_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("platformNotice");
    // The offscreen platform cannot pass a window's size limits on to a window system, and says so when the
    // toolkit's own message box fixes its size; a real window system prints nothing.
    QTest::newRow("version box") << QStringList{QStringLiteral("--version")}
                                 << QByteArray("This plugin does not support propagateSizeHints()\n");
    QTest::newRow("main window") << QStringList() << QByteArray();
}

void TestQuietStart::printsNothing() {
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, platformNotice);
    const Run run = runProgram(arguments, _environment);
    QVERIFY2(run.reachedInput, "the program did not come to wait for input");
    QVERIFY(run.endedBySignal);
    QCOMPARE(run.out, QByteArray());
    QByteArray err = run.err;
    if (!platformNotice.isEmpty() && err.endsWith(platformNotice))
        err.chop(platformNotice.size());
    QCOMPARE(err, QByteArray());
}

void TestQuietStart::cannotStart_data() {
    QTest::addColumn<QStringList>("variables");
    QTest::addColumn<QString>("printed"); // a pattern for all of standard error
    const QString noDisplay = QRegularExpression::escape(
        QStringLiteral("Tavlo_Konfigurationsprogram: the program needs a display and could not open one; on a "
                       "machine without a display, run it on a virtual X server with xvfb-run -a\n"));
    // The toolkit's last line before it would abort, with the plug-ins that this machine has.
    const QString toolkitGivesUp =
        QStringLiteral("This application failed to start because no Qt platform plugin could be initialized\\. "
                       "Reinstalling the application may fix this problem\\.\n\n"
                       "Available platform plugins are: [^\n]*\\boffscreen\\b[^\n]*\\.\n\n");
    const QString brokenFolder = QStringLiteral(TAVLO_BROKEN_PLATFORM_FOLDER);

    QTest::newRow("nothing listens at DISPLAY")
        << QStringList{QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("DISPLAY=:99999")} << noDisplay;
    QTest::newRow("no display variable") << QStringList() << noDisplay;
    QTest::newRow("Wayland without a display") << QStringList{QStringLiteral("QT_QPA_PLATFORM=wayland")} << noDisplay;
    QTest::newRow("no platform of that name")
        << QStringList{QStringLiteral("QT_QPA_PLATFORM=nosuchplatform")}
        << QStringLiteral("qt\\.qpa\\.plugin: Could not find the Qt platform plugin \"nosuchplatform\" in \"\"\n") +
               toolkitGivesUp;
    // One platform without a display does not make the other's cause a display.
    QTest::newRow("no platform of that name, then X without a display")
        << QStringList{QStringLiteral("QT_QPA_PLATFORM=nosuchplatform;xcb")}
        << QStringLiteral("qt\\.qpa\\.plugin: Could not find the Qt platform plugin \"nosuchplatform\" in \"\"\n"
                          "qt\\.qpa\\.xcb: could not connect to display \n"
                          "qt\\.qpa\\.plugin: Could not load the Qt platform plugin \"xcb\" in \"\" even though it "
                          "was found\\.\n") +
               toolkitGivesUp;
    QTest::newRow("a plug-in that cannot load")
        << QStringList{QStringLiteral("QT_QPA_PLATFORM=tavlobroken"),
                       QStringLiteral("QT_QPA_PLATFORM_PLUGIN_PATH=") + brokenFolder}
        << QStringLiteral("qt\\.qpa\\.plugin: Could not load the Qt platform plugin \"tavlobroken\" in \"%1\" even "
                          "though it was found\\.\n")
                   .arg(QRegularExpression::escape(brokenFolder)) +
               toolkitGivesUp;
}

// When no platform starts, the program ends with status 1: no abort, no core file in the folder it was started in.
// Without a display it says so in one line of its own, with none of the toolkit's advice to reinstall it; when a
// platform fails for another reason, the toolkit's own lines say which plug-in and why. No display server is involved.
void TestQuietStart::cannotStart() {
    QFETCH(QStringList, variables);
    QFETCH(QString, printed);
    QProcessEnvironment environment = _environment;
    for (const char* variable : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XDG_SESSION_TYPE"})
        environment.remove(QLatin1String(variable));
    for (const QString& variable : variables)
        environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    QTemporaryDir workingFolder;
    QVERIFY(workingFolder.isValid());

    QProcess program;
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(workingFolder.path());
    program.start(QStringLiteral(TAVLO_PROGRAM), QStringList());
    QVERIFY(program.waitForFinished(deadlineMs));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    QCOMPARE(program.readAllStandardOutput(), QByteArray());
    const QString err = QString::fromUtf8(program.readAllStandardError());
    QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(printed)).match(err).hasMatch(), qPrintable(err));
    QCOMPARE(QDir(workingFolder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
}

TAVLO_QTEST_MAIN(TestQuietStart)
#include "test_quietstart.moc"
