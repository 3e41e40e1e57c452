/*
 * Tests SimpleLogManager's configure step and its system-information block, together with the
 * loader that opens libraries only from the system folder. The fixture fetches two loggers before
 * configure runs. Each test feeds configure a FakeLogSettings with a file in a temporary folder,
 * an on/off switch and a level word. It then checks every logger's enabled state and level, and
 * whether the file received the block. The block is written as one trace line through a logger
 * named SystemInfo, so whether it appears depends on that logger's level.
 */
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "logging/SimpleLogManager.h"
#include "logging/internal/FileBasedConcurrencyAwareLogger.h"
#include "platform/systemlibrary.h"

using namespace Zarn::Quorvik::Logging;
using namespace Zarn::Quorvik::Logging::Internal;

namespace {

// Plain stored values, so a test sets exactly the file name, switch and level word that configure
// reads.
struct FakeLogSettings : ILogSettings {
    QString fileName;
    bool enabled = false;
    QString level;
    QString logFileName() const override { return fileName; }
    bool loggingEnabled() const override { return enabled; }
    QString logLevel() const override { return level; }
};

// A manager of its own on a real log file in a temporary folder, with loggers fetched before it is
// configured, as the program's source files fetch theirs during static initialisation.
class LogManagerTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("Tavlo.log"));
    // Starts from the same file and app names the process-wide manager reports; configure replaces
    // both.
    FileBasedConcurrencyAwareLoggerConfiguration configuration{QStringLiteral("dizuRO.log"), QStringLiteral("DizuRO"),
                                                               5};
    FileBasedConcurrencyAwareLoggerFactory factory{&configuration};
    // Declared after factory and configuration, which it holds by pointer, so both are built
    // before it and destroyed after it.
    SimpleLogManager manager{&factory, &configuration};
    IQuorvikLogger* first = manager.getLogger("protocol/longtermprotocol");
    IQuorvikLogger* second = manager.getLogger("config/fileconfiguration");

    void SetUp() override {
        // A fixed summary line makes the end of the block predictable for the checks.
        manager.setSettingsSummaryProvider([] { return QStringLiteral("Summary line\n"); });
    }

    FakeLogSettings settings(bool enabled, const QString& level) {
        FakeLogSettings s;
        s.fileName = path;
        s.enabled = enabled;
        s.level = level;
        return s;
    }

    QString logText() {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

TEST_F(LogManagerTest, SwitchedOffWritesNothingWhateverTheLevel) {
    for (const char* level : {"TRACE", "info", "ERROR", "debug"}) {
        // Switched on first, to show that configure itself turns every logger off when the
        // settings say logging is off.
        manager.setEnabled(true);
        manager.configure(settings(false, QString::fromLatin1(level)), "Ulmerak");
        for (IQuorvikLogger* logger : {first, second}) {
            EXPECT_FALSE(logger->isEnabled()) << level;
            // With logging off, the level word is not applied, and the level stays 0.
            EXPECT_EQ(logger->level(), 0) << level;
            logger->error(1, "not written");
        }
        // No SystemInfo logger is enabled, which is why no block appears.
        EXPECT_FALSE(manager.getLogger("SystemInfo")->isEnabled());
        EXPECT_FALSE(QFile::exists(path)) << level;
    }
    // The names are taken even when logging stays off.
    EXPECT_EQ(configuration.getValue(QStringLiteral("filename")), path);
    EXPECT_EQ(configuration.getValue(QStringLiteral("appname")), QStringLiteral("Ulmerak"));
}

TEST_F(LogManagerTest, InfoInAnyCaseSetsLevelsAndWritesTheBlockOnce) {
    for (const char* level : {"INFO", "info", "Info"}) {
        QFile::remove(path);
        // "SystemInfo" must not exist yet, so each case starts with a manager of its own.
        FileBasedConcurrencyAwareLoggerConfiguration freshConfiguration(QStringLiteral("dizuRO.log"),
                                                                        QStringLiteral("DizuRO"), 5);
        FileBasedConcurrencyAwareLoggerFactory freshFactory(&freshConfiguration);
        SimpleLogManager fresh(&freshFactory, &freshConfiguration);
        fresh.setSettingsSummaryProvider([] { return QStringLiteral("Summary line\n"); });
        IQuorvikLogger* existing = fresh.getLogger("tavlo/dialogmain");

        fresh.configure(settings(true, QString::fromLatin1(level)), "Ulmerak");

        EXPECT_TRUE(existing->isEnabled()) << level;
        // INFO, info and Info all map to level 1.
        EXPECT_EQ(existing->level(), 1) << level;
        IQuorvikLogger* systemInfo = fresh.getLogger("SystemInfo");
        EXPECT_TRUE(systemInfo->isEnabled());
        EXPECT_EQ(systemInfo->level(), 0); // created after the levels were set
        const QString written = logText();
        EXPECT_EQ(written.count(QStringLiteral("*** SYSTEM INFORMATION BEGIN ***")), 1) << level;
        EXPECT_TRUE(written.contains(QStringLiteral(" - Ulmerak(")));
        // The block is a single trace line from SystemInfo, logged with line number 133, whose
        // text begins with a newline.
        EXPECT_TRUE(written.contains(QStringLiteral("] - SystemInfo:133 - [TRACE] - \n*** SYSTEM INFORMATION BEGIN")));
        EXPECT_TRUE(written.endsWith(QStringLiteral("Summary line\n*** SYSTEM INFORMATION END ***\n\n")));

        // Now "SystemInfo" has level 1 like the rest, so its trace line is not written again.
        fresh.setLevel(1);
        EXPECT_EQ(systemInfo->level(), 1);
        EXPECT_EQ(logText(), written) << level;

        // Loggers fetched later come out enabled; their level is their own.
        EXPECT_TRUE(fresh.getLogger("tavlo/dialoggoodadvice")->isEnabled());
    }
}

TEST_F(LogManagerTest, LevelWords) {
    struct Case {
        const char* level;
        int expected; // -1: levels unchanged and no block
    };
    const Case cases[] = {{"TRACE", 0}, {"trace", 0},  {"INFO", 1}, {"error", 2},
                          {"ERROR", 2}, {"debug", -1}, {"", -1},    {"2", -1}};
    for (const Case& c : cases) {
        QFile::remove(path);
        // The levels are set to 3 and the manager is disabled before each case, so the values
        // checked can only come from this configure call.
        first->setLevel(3);
        second->setLevel(3);
        manager.setEnabled(false);

        manager.configure(settings(true, QString::fromLatin1(c.level)), "Ulmerak");

        const int expected = c.expected < 0 ? 3 : c.expected;
        EXPECT_EQ(first->level(), expected) << c.level;
        EXPECT_EQ(second->level(), expected) << c.level;
        // Even an unknown word enables the loggers when logging is on.
        EXPECT_TRUE(first->isEnabled()) << c.level;
        EXPECT_TRUE(second->isEnabled()) << c.level;
        // "SystemInfo" exists from the first case on and takes each new level, so only trace shows the block.
        EXPECT_EQ(logText().contains(QStringLiteral("SYSTEM INFORMATION")), c.expected == 0) << c.level;
    }
}

TEST_F(LogManagerTest, UnknownLevelBuildsNoBlock) {
    int built = 0;
    manager.setSettingsSummaryProvider([&built] {
        ++built;
        return QString();
    });
    manager.configure(settings(true, QStringLiteral("debug")), "Ulmerak");
    // An unknown word leaves the levels unchanged and never asks for the summary.
    EXPECT_EQ(built, 0);
    manager.configure(settings(true, QStringLiteral("error")), "Ulmerak");
    // At error level the summary is still built once, even though SystemInfo's trace line is then
    // filtered out.
    EXPECT_EQ(built, 1);
}

TEST_F(LogManagerTest, SystemInformationBlock) {
    const QString text = manager.systemInformationText();
    static const QRegularExpression pattern(QStringLiteral("^\\n\\*\\*\\* SYSTEM INFORMATION BEGIN \\*\\*\\*\\n"
                                                           "Operating system:([^\\n]+)\\n"
                                                           "Compiled as (\\d+) bit\\n"
                                                           "Running under (\\d+) bit (\\S+)\\n"
                                                           "Summary line\\n"
                                                           "\\*\\*\\* SYSTEM INFORMATION END \\*\\*\\*\\n$"));
    const QRegularExpressionMatch match = pattern.match(text);
    ASSERT_TRUE(match.hasMatch()) << text.toStdString();
    EXPECT_EQ(match.captured(1), QStringLiteral("%1 (operating system version %2)")
                                     .arg(QSysInfo::prettyProductName(), QSysInfo::kernelVersion()));
    // The compiled word size must match Qt's. captured(3) is the running system's width and
    // captured(4) the kernel type, compared in lower case with Qt's name for it.
    EXPECT_EQ(match.captured(2).toInt(), QSysInfo::WordSize);
    EXPECT_EQ(match.captured(4).toLower(), QSysInfo::kernelType());
#if defined(__x86_64__) || defined(__aarch64__)
    // On these 64-bit targets the running system must report 64 bit.
    EXPECT_EQ(match.captured(3), QStringLiteral("64"));
#endif

    // Without a summary provider, nothing comes between the Running line and the END marker.
    SimpleLogManager bare(&factory, &configuration);
    EXPECT_TRUE(bare.systemInformationText().endsWith(QStringLiteral(" bit Linux\n*** SYSTEM INFORMATION END ***\n")));
}

TEST(LoadSystemLibrary, LoadsFromTheSystemFolderOnly) {
    ASSERT_TRUE(QDir::isAbsolutePath(platform::systemLibraryFolder()));

    platform::LibraryHandle libc = loadSystemLibrary(QStringLiteral("libc.so.6"));
    ASSERT_NE(libc, nullptr);
    EXPECT_NE(platform::libraryFunction(libc, "uname"), nullptr);
    // An unknown symbol gives nullptr rather than an error.
    EXPECT_EQ(platform::libraryFunction(libc, "NoSuchFunction"), nullptr);
    platform::freeLibrary(libc);

    // A relative path that leaves the system folder and comes back into it still names libc, yet
    // it is refused.
    const QString escaping =
        QStringLiteral("../") + QDir(platform::systemLibraryFolder()).dirName() + QStringLiteral("/libc.so.6");
    // Refused: the empty name, the dot names, a missing library, the escaping path above, and even
    // the full path into the system folder.
    for (const QString& name : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("no-such.so"),
                                escaping, platform::systemLibraryFolder() + QStringLiteral("/libc.so.6")})
        EXPECT_EQ(loadSystemLibrary(name), nullptr) << name.toStdString();
}

TEST(LoadSystemLibrary, IgnoresALibraryInTheCurrentFolder) {
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("libtavloonlyhere.so"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TAVLO_TEST_MODULE), copy));

    // The copy is a loadable library...
    platform::LibraryHandle direct = platform::loadLibrary(copy);
    ASSERT_NE(direct, nullptr);
    EXPECT_NE(platform::libraryFunction(direct, "tavlo_test_module_answer"), nullptr);
    platform::freeLibrary(direct);

    // ...yet by its bare name, from the folder it lies in, it is not found; nor is a relative path loaded.
    const QString previous = QDir::currentPath();
    // Changing the working folder puts the copy within reach of a relative name, so the refusals
    // below show that the current folder is not searched.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    EXPECT_EQ(loadSystemLibrary(QStringLiteral("libtavloonlyhere.so")), nullptr);
    EXPECT_EQ(platform::loadLibrary(QStringLiteral("libtavloonlyhere.so")), nullptr);
    EXPECT_EQ(platform::loadLibrary(QStringLiteral("./libtavloonlyhere.so")), nullptr);
    // Restores the working folder for the tests that follow.
    QDir::setCurrent(previous);
}

} // namespace
