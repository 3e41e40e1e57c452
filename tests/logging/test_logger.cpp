/*
 * Tests the file logger and its configuration directly, each fixture case writing into a fresh
 * temporary folder. A logger is built over the shared configuration and a name, then written to.
 * The file's lines are read back to check format, level filtering, ordering, and what happens with
 * a disabled logger or a path that cannot be opened. The last tests go through SimpleLogManager,
 * which hands out one logger per name and passes its enabled state and level to the loggers it has
 * made or makes later. They also cover the process-wide manager from getLogManager.
 */
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "logging/SimpleLogManager.h"
#include "logging/internal/FileBasedConcurrencyAwareLogger.h"

using namespace Zarn::Quorvik::Logging;
using namespace Zarn::Quorvik::Logging::Internal;

namespace {

class LoggerTest : public ::testing::Test {
protected:
    // Declared in this order because path is built from dir and configuration from path; the 5 is
    // what the configuration reports for maxTries.
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("test.log"));
    FileBasedConcurrencyAwareLoggerConfiguration configuration{path, QStringLiteral("Ulmerak"), 5};

    QStringList lines() {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // A missing file gives an empty list, and SkipEmptyParts drops the empty piece after the
        // final newline, so the count equals the number of lines written.
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
};

TEST_F(LoggerTest, LineFormat) {
    FileBasedConcurrencyAwareLogger logger(&configuration, QStringLiteral("protocol/longtermprotocol"));
    logger.trace(133, "LongTermProtocol::Handshake enter");
    const QStringList written = lines();
    ASSERT_EQ(written.size(), 1);
    // Only the fixed parts are pinned: the app name from the configuration, the logger's name, the
    // line number passed, the level word and the text. The date, the time and the contents of the
    // parentheses vary.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^\d\d-\d\d-\d\d \S+ \d\d:\d\d:\d\d - Ulmerak\(\S* 0x[0-9a-f]+ \)\] - protocol/longtermprotocol:133 - )"
        R"(\[TRACE\] - LongTermProtocol::Handshake enter$)"));
    EXPECT_TRUE(pattern.match(written[0]).hasMatch()) << written[0].toStdString();
}

TEST_F(LoggerTest, LevelFilter) {
    struct Case {
        int level;
        QStringList expected;
    };
    // A level of n drops every message below it. Trace is 0, info 1 and error 2, so 3 silences
    // everything; the error word is written as Error.
    const Case cases[] = {{0, {"TRACE", "INFO", "Error"}}, {1, {"INFO", "Error"}}, {2, {"Error"}}, {3, {}}};
    for (const Case& c : cases) {
        // The file is removed and a new logger made for each case, so lines from an earlier level
        // are not counted.
        QFile::remove(path);
        FileBasedConcurrencyAwareLogger logger(&configuration, QStringLiteral("x"));
        logger.setLevel(c.level);
        logger.trace(1, "t");
        logger.info(2, QStringLiteral("i"));
        logger.error(3, "e");
        QStringList words;
        for (const QString& line : lines())
            words << line.section(QLatin1Char('['), 1, 1).section(QLatin1Char(']'), 0, 0);
        EXPECT_EQ(words, c.expected) << "level " << c.level;
    }
}

TEST_F(LoggerTest, DisabledLoggerWritesNothing) {
    FileBasedConcurrencyAwareLogger logger(&configuration, QStringLiteral("x"));
    logger.setEnabled(false);
    logger.error(1, "e");
    // A disabled logger does not even create the file.
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(logger.isEnabled());
}

TEST_F(LoggerTest, NullTextAndEmptyName) {
    FileBasedConcurrencyAwareLogger logger(&configuration, QString());
    logger.info(7, static_cast<const char*>(nullptr));
    const QStringList written = lines();
    ASSERT_EQ(written.size(), 1);
    // Both the empty name and the null text are written as Null.
    EXPECT_TRUE(written[0].endsWith(QStringLiteral("] - Null:7 - [INFO] - Null"))) << written[0].toStdString();
}

TEST_F(LoggerTest, LinesInCallOrderAndTextKeptWhole) {
    FileBasedConcurrencyAwareLogger logger(&configuration, QStringLiteral("x"));
    // The placeholders stay as written, so the text is not run through QString::arg, and the
    // non-ASCII letter survives the UTF-8 round trip.
    logger.info(1, QStringLiteral("første %1 %2"));
    logger.info(2, "second");
    const QStringList written = lines();
    ASSERT_EQ(written.size(), 2);
    EXPECT_TRUE(written[0].endsWith(QStringLiteral("[INFO] - første %1 %2")));
    EXPECT_TRUE(written[1].endsWith(QStringLiteral("[INFO] - second")));
}

TEST_F(LoggerTest, UnwritableFileDropsLines) {
    // A folder where the file should be: the open fails and the line is dropped without an error.
    ASSERT_TRUE(QDir().mkpath(path));
    FileBasedConcurrencyAwareLogger logger(&configuration, QStringLiteral("x"));
    logger.error(1, "e");
    // The folder is still there, so the logger neither removed nor replaced it.
    EXPECT_TRUE(QFileInfo(path).isDir());
}

TEST(LoggerConfiguration, KeysIgnoreCase) {
    FileBasedConcurrencyAwareLoggerConfiguration configuration(QStringLiteral("a.log"), QStringLiteral("App"), 5);
    EXPECT_EQ(configuration.getValue(QStringLiteral("FileName")), QStringLiteral("a.log"));
    EXPECT_EQ(configuration.getValue(QStringLiteral("filename")), QStringLiteral("a.log"));
    EXPECT_EQ(configuration.getValue(QStringLiteral("APPNAME")), QStringLiteral("App"));
    // The integer given to the constructor reads back as text.
    EXPECT_EQ(configuration.getValue(QStringLiteral("maxTries")), QStringLiteral("5"));
    EXPECT_TRUE(configuration.getValue(QStringLiteral("other")).isEmpty());
    // Setting an unknown key is ignored, so it still reads back empty.
    configuration.setValue(QStringLiteral("other"), QStringLiteral("x"));
    EXPECT_TRUE(configuration.getValue(QStringLiteral("other")).isEmpty());
    configuration.setValue(QStringLiteral("AppName"), QStringLiteral("Ulmerak"));
    EXPECT_EQ(configuration.getValue(QStringLiteral("appname")), QStringLiteral("Ulmerak"));
}

TEST(LogManager, HandsOutOneLoggerPerName) {
    QTemporaryDir dir; // setLevel writes the system-information block
    FileBasedConcurrencyAwareLoggerConfiguration configuration(dir.filePath(QStringLiteral("a.log")),
                                                               QStringLiteral("App"), 5);
    FileBasedConcurrencyAwareLoggerFactory factory(&configuration);
    SimpleLogManager manager(&factory, &configuration);
    IQuorvikLogger* a = manager.getLogger("a");
    // The const char* and QString spellings of a name give the same logger.
    EXPECT_EQ(manager.getLogger(QStringLiteral("a")), a);
    EXPECT_NE(manager.getLogger("b"), a);
    // The manager starts disabled, so even a new logger comes out disabled.
    EXPECT_FALSE(a->isEnabled());
    manager.setLevel(1);
    EXPECT_TRUE(a->isEnabled());
    EXPECT_EQ(a->level(), 1);
    // Loggers made after setLevel receive the manager's enabled state.
    EXPECT_TRUE(manager.getLogger("c")->isEnabled());
    manager.setEnabled(false);
    EXPECT_FALSE(a->isEnabled());
    EXPECT_FALSE(manager.getLogger("c")->isEnabled());
}

TEST(LogManager, ProcessWideManagerStartsDisabled) {
    SimpleLogManager* manager = getLogManager();
    // getLogManager returns the same instance on every call, so tests that use it see each other's
    // changes.
    EXPECT_EQ(manager, getLogManager());
    EXPECT_FALSE(manager->getLogger("tests/logging/test_logger")->isEnabled());
    EXPECT_EQ(manager->loggerConfiguration()->getValue(QStringLiteral("filename")), QStringLiteral("dizuRO.log"));
    EXPECT_EQ(manager->loggerConfiguration()->getValue(QStringLiteral("appname")), QStringLiteral("DizuRO"));
}

} // namespace
