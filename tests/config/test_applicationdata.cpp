/*
 * Tests FileConfiguration::securityAdviceFilePath, which turns an id into a lowercase-hex
 * "<id>-sac.bin" path under Venmaro/Tavlo in the data folder named by XDG_DATA_HOME, creating the
 * folders it needs. When that folder cannot be had, it logs an error and uses the same layout
 * under XDG_CONFIG_HOME. When neither works, it logs again and throws a plain runtime_error. The
 * fixture points both variables into a temporary folder and unsets HOME. LogCapture checks what is
 * logged under the file's logger.
 */
#include <functional>
#include <memory>
#include <stdexcept>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "config/fileconfiguration.h"
#include "deps/cpp_modules/exceptions.h"
#include "tests/config/settingsfixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/testenvironment.h"

using tavlo::test::LogCapture;
using tavlo::test::ScopedEnvironmentVariable;

// The logger name whose TRACE and error lines the tests compare verbatim.
const QString loggerName = QStringLiteral("config/fileconfiguration");

namespace {

// Data and settings folders of the test's own; a variable given as a relative path (and no HOME) makes that
// folder unavailable.
class SecurityAdviceFilePathTest : public ::testing::Test {
protected:
    QTemporaryDir root;
    // Only paths inside root; nothing creates these folders beforehand, which
    // FallsBackToTheRoamingFolder relies on when it checks that data never appears.
    QString data = root.filePath(QStringLiteral("data"));
    QString roaming = root.filePath(QStringLiteral("roaming"));
    std::unique_ptr<ScopedEnvironmentVariable> dataVariable, roamingVariable, home;

    void SetUp() override { point(data, roaming); }

    void point(const QString& dataFolder, const QString& roamingFolder) {
        TearDown(); // restore first, so the new ones remember the real values
        dataVariable = std::make_unique<ScopedEnvironmentVariable>("XDG_DATA_HOME", dataFolder.toUtf8().constData());
        roamingVariable =
            std::make_unique<ScopedEnvironmentVariable>("XDG_CONFIG_HOME", roamingFolder.toUtf8().constData());
        // With HOME unset, a relative or unset XDG variable has nothing to fall back on, so that
        // folder counts as unavailable.
        home = std::make_unique<ScopedEnvironmentVariable>("HOME", nullptr);
    }

    void TearDown() override {
        home.reset();
        roamingVariable.reset();
        dataVariable.reset();
    }
};

// Stands for a system on which the low-integrity folder does not exist.
class WithoutLowIntegrityFolder : public FileConfiguration {
public:
    // Overrides the lookup of the low-integrity data folder with a throw, so the fallback path
    // runs however the environment is set.
    QString getLowIntegrityApplicationDataFolder() const override {
        throw std::runtime_error("LocalLow folder not available on this platform");
    }
};

TEST_F(SecurityAdviceFilePathTest, FileNameFromTheId) {
    // 32 octets of 0xFE give 64 hex characters in the file name.
    const ByteArray sha256(32, 0xFE);
    struct Case {
        ByteArray id;
        QString fileName;
    };
    // Hex is lowercase, and an empty id still yields a name, "-sac.bin".
    const Case cases[] = {
        {ByteArray(fromHex("AB01")), QStringLiteral("ab01-sac.bin")},
        {ByteArray(), QStringLiteral("-sac.bin")},
        {sha256, QStringLiteral("fe").repeated(32) + QStringLiteral("-sac.bin")},
    };
    for (const Case& c : cases) {
        LogCapture log;
        FileConfiguration configuration;
        EXPECT_EQ(configuration.securityAdviceFilePath(c.id), data + QStringLiteral("/Venmaro/Tavlo/") + c.fileName);
        EXPECT_EQ(log.texts(loggerName, QStringLiteral("TRACE")),
                  QStringList{QStringLiteral("On Windows: Creating certificate security advice file %1 in %2")
                                  .arg(c.fileName, data + QStringLiteral("/Venmaro/Tavlo"))});
    }
    // Asking for the path creates the folder as a side effect.
    EXPECT_TRUE(QFileInfo(data + QStringLiteral("/Venmaro/Tavlo")).isDir());
}

TEST_F(SecurityAdviceFilePathTest, ExistingFolderIsUsedAsItIs) {
    const QString folder = data + QStringLiteral("/Venmaro/Tavlo");
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile other(folder + QStringLiteral("/other-sac.bin"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("\x03");
    other.close();

    FileConfiguration configuration;
    EXPECT_EQ(configuration.securityAdviceFilePath(ByteArray(fromHex("01"))), folder + QStringLiteral("/01-sac.bin"));
    // Only the path is returned: no file is made, and a file already in the folder is left alone.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("other-sac.bin")});
}

// The folders made for the counter files are the user's alone, whatever the umask would let others have; a folder
// that was there already keeps its mode.
TEST_F(SecurityAdviceFilePathTest, MissingFoldersAreMadePrivate) {
    // Keeps the permission bits, including setuid, setgid and sticky, and drops the file-type
    // bits.
    const auto modeOf = [](const QString& path) {
        struct stat status {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
        return unsigned(status.st_mode & 07777);
    };
    struct Case {
        QString dataFolder;
        QStringList existing; // made 0755 beforehand
        QStringList made;
    };
    const QString deeper = root.filePath(QStringLiteral("deeper"));
    // First case: nothing exists, so every level from deeper down is created. Second case: data
    // and Venmaro already exist at 0755, and only Tavlo is created.
    const Case cases[] = {
        {deeper + QStringLiteral("/data"),
         {},
         {deeper, deeper + QStringLiteral("/data"), deeper + QStringLiteral("/data/Venmaro"),
          deeper + QStringLiteral("/data/Venmaro/Tavlo")}},
        {data, {data, data + QStringLiteral("/Venmaro")}, {data + QStringLiteral("/Venmaro/Tavlo")}},
    };
    // A 022 umask alone would leave new folders at 0755, so 0700 shows the folders are created
    // with that mode explicitly. The old umask is put back after the loop.
    const mode_t previousUmask = ::umask(022);
    for (const Case& c : cases) {
        point(c.dataFolder, roaming);
        for (const QString& folder : c.existing) {
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        }
        FileConfiguration().securityAdviceFilePath(ByteArray(fromHex("ab01")));
        for (const QString& folder : c.made)
            EXPECT_EQ(modeOf(folder), 0700u) << folder.toStdString();
        for (const QString& folder : c.existing)
            EXPECT_EQ(modeOf(folder), 0755u) << folder.toStdString();
    }
    ::umask(previousUmask);
}

TEST_F(SecurityAdviceFilePathTest, FallsBackToTheRoamingFolder) {
    struct Case {
        std::function<std::unique_ptr<FileConfiguration>()> make;
        const char* reason;
    };
    const Case cases[] = {
        {[this] {
             // A relative XDG_DATA_HOME with HOME unset gives no data folder.
             point(QStringLiteral("relative/data"), roaming);
             return std::make_unique<FileConfiguration>();
         },
         "Failed to get 'LocalLow' application data folder"},
        {[] { return std::make_unique<WithoutLowIntegrityFolder>(); },
         "LocalLow folder not available on this platform"},
        // A data folder, or a home folder, that is no UTF-8 text (a Latin-1 "ø" here) counts as unset: no counter
        // goes to a new folder with U+FFFD in its name.
        {[this] {
             // The old variable is restored before the new one is made, so the new one remembers
             // the real value rather than the fixture's.
             dataVariable.reset();
             dataVariable = std::make_unique<ScopedEnvironmentVariable>(
                 "XDG_DATA_HOME", QByteArray(QFile::encodeName(data) + "\xf8").constData());
             return std::make_unique<FileConfiguration>();
         },
         "Failed to get 'LocalLow' application data folder"},
        {[this] {
             dataVariable.reset();
             // XDG_DATA_HOME is unset so that the data folder has to come from HOME, which is then
             // given the invalid byte.
             dataVariable = std::make_unique<ScopedEnvironmentVariable>("XDG_DATA_HOME", nullptr);
             home.reset();
             home = std::make_unique<ScopedEnvironmentVariable>(
                 "HOME", QByteArray(QFile::encodeName(data) + "\xf8").constData());
             return std::make_unique<FileConfiguration>();
         },
         "Failed to get 'LocalLow' application data folder"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        const std::unique_ptr<FileConfiguration> configuration = c.make();
        EXPECT_EQ(configuration->securityAdviceFilePath(ByteArray(fromHex("ab01"))),
                  roaming + QStringLiteral("/Venmaro/Tavlo/ab01-sac.bin"));
        EXPECT_TRUE(QFileInfo(roaming + QStringLiteral("/Venmaro/Tavlo")).isDir());
        // The single error names the lookup and ends with that case's reason text.
        EXPECT_EQ(log.errors(loggerName), QStringList{QStringLiteral("Failed to get AppData/LocalLow path using "
                                                                     "getLowIntegrityApplicationDataFolder(): ") +
                                                      QString::fromLatin1(c.reason)});
        // Resets the variables so the next case starts from the fixture's folders.
        point(data, roaming);
    }
    // No case created the data folder, either under its own name or with a U+FFFD in place of the
    // bad byte.
    EXPECT_FALSE(QFileInfo::exists(data));
    EXPECT_FALSE(QFileInfo::exists(data + QChar(0xfffd)));
}

TEST_F(SecurityAdviceFilePathTest, GivesUpWhenNeitherFolderCanBeHad) {
    // Both folders are relative, so neither can be had.
    point(QStringLiteral("relative/data"), QStringLiteral("relative/roaming"));
    LogCapture log;
    FileConfiguration configuration;
    const char* const giveUp =
        "Failed to get APPDATA path using fallback method SHGetSpecialFolderPath(). Giving up...";
    try {
        configuration.securityAdviceFilePath(ByteArray(fromHex("ab01")));
        FAIL() << "no exception";
    } catch (const LocalizedException&) {
        // The give-up must be a plain runtime_error; a LocalizedException would be shown to the
        // user as an expected error.
        FAIL() << "a LocalizedException would be shown to the user as an expected error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), giveUp);
    }
    // Two errors: first the failed low-integrity lookup, then the give-up message that is also
    // thrown.
    EXPECT_EQ(log.errors(loggerName).size(), 2);
    EXPECT_EQ(log.errors(loggerName).value(1), QString::fromLatin1(giveUp));
    // No folder is created anywhere, neither in the temporary root nor under the relative paths in
    // the working folder.
    EXPECT_EQ(QDir(root.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("relative")));
}

// The folder, here one whose name holds a letter beyond ASCII, is in the technical text as 8-bit text, each
// character its Latin-1 byte, as the program's handlers read it. A file may stand where the data folder should be,
// or where the counters' own folder should be.
TEST_F(SecurityAdviceFilePathTest, FolderThatCannotBeCreated) {
    const QString dataFolder = root.filePath(QStringLiteral("Søren"));
    // Once a file stands in place of the data folder itself, once in place of the Tavlo folder.
    for (const QString& blocked : {dataFolder, dataFolder + QStringLiteral("/Venmaro/Tavlo")}) {
        SCOPED_TRACE(blocked.toStdString());
        // Clears what the previous iteration left, whether that was a folder or a file at the data
        // path.
        QDir(dataFolder).removeRecursively();
        QFile::remove(dataFolder);
        point(dataFolder, roaming);
        // Creates the parent of the blocking file, so that the file can be made.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(blocked).path()));
        QFile blocker(blocked); // a file where a folder should be
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        LogCapture log;
        FileConfiguration configuration;
        // Both blocking positions give the same message, naming the Tavlo path below the data
        // folder.
        const QString expected = QStringLiteral("Could not create subdirectory (%1/Venmaro/Tavlo).").arg(dataFolder);
        try {
            configuration.securityAdviceFilePath(ByteArray(fromHex("ab01")));
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            // The message bytes are decoded as Latin-1, one character per byte, as the program's
            // handlers read it.
            EXPECT_EQ(QString::fromLatin1(e.what()), expected);
        }
        EXPECT_EQ(log.errors(loggerName), QStringList{expected});
        // The blocking file is left as it was.
        EXPECT_TRUE(QFileInfo(blocked).isFile());
    }
}

} // namespace
