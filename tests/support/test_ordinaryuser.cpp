#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/ordinaryuser.h"
#include "tests/support/testenvironment.h"

namespace {

using tavlo::test::runAsOrdinaryUser;
using tavlo::test::statusOf;

// The variables that place a test's files, each pointed into the body's folder while it runs.
const char* const folderVariables[] = {"TAVLO_TEST_ROOT", "HOME",           "XDG_CONFIG_HOME",
                                       "XDG_DATA_HOME",   "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"};

// The body runs as a user that is not the super-user and cannot become it again, so that permissions hold, with
// the folders of its environment inside a folder of its own. Afterwards that folder is gone and the variables are
// as they were.
TEST(OrdinaryUser, TheBodyRunsAsAnOrdinaryUserInAFolderOfItsOwn) {
    const bool root = ::geteuid() == 0;
    std::map<std::string, QByteArray> before;
    for (const char* variable : folderVariables)
        before[variable] = qgetenv(variable);
    // The body may run in another process: it tells its folder through a pipe.
    int told[2];
    ASSERT_EQ(::pipe(told), 0);

    runAsOrdinaryUser([&](const QString& folder) {
        const QByteArray path = QFile::encodeName(folder);
        EXPECT_EQ(::write(told[1], path.constData(), std::size_t(path.size())), path.size());
        EXPECT_NE(::geteuid(), 0u);
        EXPECT_EQ(::getuid(), ::geteuid());
        if (root) {
            EXPECT_EQ(::getgroups(0, nullptr), 0);
            EXPECT_NE(::setuid(0), 0);
        }
        for (const char* variable : folderVariables) {
            const QByteArray value = qgetenv(variable);
            EXPECT_TRUE(value == path || value.startsWith(path + '/')) << variable << "=" << value.constData();
            const std::optional<struct stat> status = statusOf(QFile::decodeName(value));
            EXPECT_TRUE(status && S_ISDIR(status->st_mode) && status->st_uid == ::geteuid() &&
                        (status->st_mode & 07777) == 0700)
                << variable << ": no private folder of the user's";
        }
        const QByteArray probe = path + "/probe";
        const int created = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0400);
        ASSERT_GE(created, 0);
        ::close(created);
        EXPECT_EQ(::open(probe.constData(), O_WRONLY | O_CLOEXEC), -1) << "a read-only file opened for writing";
    });

    ::close(told[1]);
    QByteArray path;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(told[0], buffer, sizeof buffer)) > 0)
        path.append(buffer, got);
    ::close(told[0]);
    ASSERT_FALSE(path.isEmpty()) << "the body did not run";
    EXPECT_FALSE(statusOf(QFile::decodeName(path))) << "the body's folder is still there";
    for (const char* variable : folderVariables)
        EXPECT_EQ(qgetenv(variable), before[variable]) << variable;
}

// Bodies for the tests below, which run them in a test process of their own and look at its outcome.
TEST(OrdinaryUserBody, DISABLED_Passes) {
    runAsOrdinaryUser([](const QString&) {});
}

TEST(OrdinaryUserBody, DISABLED_Fails) {
    runAsOrdinaryUser([](const QString&) { ADD_FAILURE() << "the body's own failure"; });
}

TEST(OrdinaryUserBody, DISABLED_Throws) {
    runAsOrdinaryUser([](const QString&) { throw std::runtime_error("the body's own exception"); });
}

struct Outcome {
    int exitCode = -1;
    QString output;
};

// Runs one of the bodies above in this test program, started through the wrapper command if one is given.
Outcome runBody(const char* name, QStringList command = {}) {
    command << QCoreApplication::applicationFilePath() << QStringLiteral("--gtest_also_run_disabled_tests")
            << QStringLiteral("--gtest_filter=OrdinaryUserBody.") + QLatin1String(name);
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(command.takeFirst(), command);
    // A test program of one short test ends within moments; the margin holds on a machine ten times slower.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << name << " did not end";
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAll())};
}

TEST(OrdinaryUser, TheBodysOutcomeIsTheTests) {
    struct Case {
        const char* body;
        int exitCode;
        const char* shown;
    };
    const Case cases[] = {
        {"DISABLED_Passes", 0, "[  PASSED  ] 1 test."},
        {"DISABLED_Fails", 1, "the body's own failure"},
        {"DISABLED_Throws", 1, "the body's own exception"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = runBody(c.body);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << c.body << "\n" << outcome.output.toStdString();
        EXPECT_TRUE(outcome.output.contains(QLatin1String(c.shown))) << c.body << "\n" << outcome.output.toStdString();
        // A child that ran on past its body would finish the test program a second time.
        EXPECT_EQ(outcome.output.count(QStringLiteral(" ran.")), 1) << c.body << "\n" << outcome.output.toStdString();
    }
}

// Where the system does not let a process give up root, here one of the super-user's that lacks the capabilities to
// change its ids, the body does not run at all, and the test is skipped with the reason.
TEST(OrdinaryUser, WhereRootCannotBeGivenUpTheTestIsSkipped) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only the super-user has root to give up";
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty())
        GTEST_SKIP() << "no setpriv here to take the capabilities away";
    const QString noChangeOfIds = QStringLiteral("-setuid,-setgid");
    const Outcome outcome = runBody("DISABLED_Fails", {setpriv, QStringLiteral("--bounding-set=") + noChangeOfIds,
                                                       QStringLiteral("--inh-caps=") + noChangeOfIds});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output.toStdString();
    EXPECT_TRUE(outcome.output.contains(QStringLiteral("[  SKIPPED ] 1 test")) &&
                outcome.output.contains(QStringLiteral("does not let a process give up root: setgroups: ")))
        << outcome.output.toStdString();
}

} // namespace
