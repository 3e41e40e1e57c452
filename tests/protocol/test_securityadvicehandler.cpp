#include <cerrno>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include "protocol/securityadvicehandler.h"
#include "protocol/securityadvicehandlerfactory.h"
#include "tests/support/leftovertemporaries.h"
#include "tests/support/logcapture.h"
#include "tests/support/ordinaryuser.h"
#include "tests/support/pipewatchdog.h"
#include "tests/support/systemcallfaults.h"
#include "tests/support/testenvironment.h"

// Handlers are held in shared pointers of the handler type, which may be given handlers of other kinds.
static_assert(std::has_virtual_destructor_v<SecurityAdviceHandler>);

namespace {

using tavlo::test::statusOf;

const QString loggerName = QStringLiteral("protocol/securityadvicehandler");

// A certificate hash of its own for each test, so no test sees another's file.
ByteArray certificateHash(byte seed) {
    ByteArray hash(32);
    for (uint32_t i = 0; i < hash.size(); ++i)
        hash[i] = static_cast<byte>(seed + i * 7);
    return hash;
}

// Where the counter file must be, worked out apart from the code under test.
QString counterFile(const ByteArray& hash) {
    QString hex;
    for (byte b : hash)
        hex += QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0'));
    return QDir(qEnvironmentVariable("XDG_DATA_HOME"))
        .filePath(QStringLiteral("Venmaro/Tavlo/") + hex + QStringLiteral("-sac.bin"));
}

QByteArray contents(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return file.readAll();
}

void store(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QString missingFileLine(const QString& path) {
    return QStringLiteral("Security advice file does not exist, returning -1 as security advice index for user with "
                          "cert hash ") +
           QFileInfo(path).fileName().chopped(8);
}

QString notOpenedText(const QString& path) {
    return QStringLiteral("SecurityAdviceHandler::setSecurityAdviceCounter: Security advice file %1 could not be "
                          "opened for writing.")
        .arg(path);
}

// The text of the std::runtime_error that creating the counter file throws; empty when it throws none.
QString createError(SecurityAdviceHandler& handler) {
    try {
        handler.createSecurityAdviceFile();
    } catch (const std::runtime_error& e) {
        return QString::fromLatin1(e.what());
    }
    return QString();
}

TEST(SecurityAdviceHandler, CountsFromZeroToFourThenEndsForGood) {
    const ByteArray hash = certificateHash(1);
    const QString path = counterFile(hash);
    SecurityAdviceHandlerFactory factory;
    std::shared_ptr<SecurityAdviceHandler> handler(factory.create(hash));
    ASSERT_TRUE(QFileInfo(path).dir().exists()) << "the folder is made when the handler is";

    handler->createSecurityAdviceFile();
    EXPECT_EQ(contents(path), QByteArray(1, '\0'));

    for (int expected = 0; expected <= 4; ++expected) {
        EXPECT_EQ(handler->getNextSecurityAdviceIndex(), expected);
        EXPECT_EQ(contents(path), QByteArray(1, char(expected + 1)));
    }
    EXPECT_EQ(handler->getNextSecurityAdviceIndex(), -1);
    EXPECT_FALSE(QFile::exists(path));

    tavlo::test::LogCapture log;
    EXPECT_EQ(handler->getNextSecurityAdviceIndex(), -1);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(log.texts(loggerName, QStringLiteral("TRACE")).contains(missingFileLine(path)));

    // A new file starts the advice again.
    handler->createSecurityAdviceFile();
    EXPECT_EQ(handler->getNextSecurityAdviceIndex(), 0);
}

TEST(SecurityAdviceHandler, NextIndexFromWhatTheFileHolds) {
    struct Case {
        QByteArray stored;
        int index;
        const char* afterwards; // null: the file is gone
    };
    const Case cases[] = {
        {QByteArray(), 0, "\x01"},              // an empty file counts as 0
        {QByteArray("\x03", 1), 3, "\x04"},     //
        {QByteArray("\x04", 1), 4, "\x05"},     // the fifth and last index
        {QByteArray("\x05", 1), -1, nullptr},   //
        {QByteArray("\x7f", 1), -1, nullptr},   //
        {QByteArray("\x80", 1), -1, nullptr},   // read unsigned: 128, not -128
        {QByteArray("\xff", 1), -1, nullptr},   // 255
        {QByteArray("\x02\x09", 2), 2, "\x03"}, // only the first byte counts; one byte is written back
    };
    byte seed = 10;
    for (const Case& c : cases) {
        const ByteArray hash = certificateHash(seed++);
        SecurityAdviceHandler handler(hash);
        const QString path = counterFile(hash);
        store(path, c.stored);
        const int stored = c.stored.isEmpty() ? 0 : static_cast<unsigned char>(c.stored[0]);
        EXPECT_EQ(handler.readCurrentSecurityAdviceCounter(), stored) << c.stored.toHex().constData();
        EXPECT_EQ(handler.getNextSecurityAdviceIndex(), c.index) << c.stored.toHex().constData();
        if (c.afterwards)
            EXPECT_EQ(contents(path), QByteArray(c.afterwards, 1)) << c.stored.toHex().constData();
        else
            EXPECT_FALSE(QFile::exists(path)) << c.stored.toHex().constData();
    }
}

// Only the counter's byte is read, however large the file at its name has grown; the counter written back is one byte.
TEST(SecurityAdviceHandler, OnlyTheFirstByteOfALargeFileIsRead) {
    const ByteArray hash = certificateHash(35);
    const QString path = counterFile(hash);
    SecurityAdviceHandler handler(hash);
    store(path, QByteArray("\x03", 1) + QByteArray(4 * 1024 * 1024, '\x09'));
    const tavlo::test::BytesRead read(tavlo::test::theFile(path));
    EXPECT_EQ(handler.getNextSecurityAdviceIndex(), 3);
    EXPECT_EQ(read.bytes(), 1);
    EXPECT_EQ(contents(path), QByteArray("\x04", 1));
}

TEST(SecurityAdviceHandler, CreateStartsAgainAndRemoveDeletes) {
    const ByteArray hash = certificateHash(30);
    const QString path = counterFile(hash);
    SecurityAdviceHandler handler(hash);

    handler.removeSecurityAdviceFile(); // nothing to remove
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(handler.readCurrentSecurityAdviceCounter(), 0);

    store(path, QByteArray("\x03", 1));
    handler.createSecurityAdviceFile();
    EXPECT_EQ(contents(path), QByteArray(1, '\0'));

    handler.removeSecurityAdviceFile();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(handler.getNextSecurityAdviceIndex(), -1);
}

TEST(SecurityAdviceHandler, KeepsItsOwnCopyOfTheId) {
    const QString path = counterFile(certificateHash(40));
    std::unique_ptr<SecurityAdviceHandler> handler;
    {
        ByteArray temporary = certificateHash(40);
        handler.reset(SecurityAdviceHandlerFactory().create(temporary));
        temporary[0] ^= 0xFF;
    }
    handler->createSecurityAdviceFile();
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(handler->getNextSecurityAdviceIndex(), 0);
}

// The path, here under a folder whose name holds a letter beyond ASCII, is in the technical text as 8-bit text,
// each character its Latin-1 byte, as the download flow reads it.
TEST(SecurityAdviceHandler, AFolderInPlaceOfTheFileIsReported) {
    const QByteArray dataHome = (qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Søren")).toUtf8();
    const tavlo::test::ScopedEnvironmentVariable data("XDG_DATA_HOME", dataHome.constData());
    const ByteArray hash = certificateHash(50);
    const QString path = counterFile(hash);
    ASSERT_TRUE(path.contains(QStringLiteral("/Søren/")));
    SecurityAdviceHandler handler(hash);
    ASSERT_TRUE(QDir().mkpath(path));

    tavlo::test::LogCapture log;
    EXPECT_EQ(createError(handler), notOpenedText(path));
    // A folder is no counter file: it gives no index and stays.
    EXPECT_EQ(handler.getNextSecurityAdviceIndex(), -1);
    handler.removeSecurityAdviceFile();
    EXPECT_TRUE(QFileInfo(path).isDir());
    for (const QString& line : log.texts(loggerName, QStringLiteral("TRACE")))
        EXPECT_FALSE(line.startsWith(QStringLiteral("Wrote security advice counter"))) << line.toStdString();
}

TEST(SecurityAdviceHandler, AWriteThatFailsKeepsTheOldCounter) {
    const ByteArray hash = certificateHash(60);
    const QString path = counterFile(hash);
    SecurityAdviceHandler handler(hash);
    store(path, QByteArray("\x02", 1));

    std::string error;
    {
        tavlo::test::FileSizeLimit full;
        if (!full.active())
            GTEST_SKIP() << "the file-size limit cannot be set here";
        try {
            handler.setSecurityAdviceCounter(3);
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
    }
    EXPECT_TRUE(
        QString::fromLatin1(error.c_str())
            .startsWith(
                QStringLiteral("SecurityAdviceHandler::setSecurityAdviceCounter: Security advice counter could not be "
                               "written to file ") +
                path))
        << error;
    EXPECT_EQ(contents(path), QByteArray("\x02", 1));
    EXPECT_EQ(QFileInfo(path).dir().entryList({QLatin1Char('*') + QFileInfo(path).fileName() + QLatin1Char('*')},
                                              QDir::Files | QDir::Hidden | QDir::System),
              QStringList{QFileInfo(path).fileName()})
        << "no temporary file is left behind";
}

// XDG_DATA_HOME at a folder of its own for one test, which then sees no counter of another test's.
class PrivateDataHome {
public:
    PrivateDataHome() : _variable("XDG_DATA_HOME", QFile::encodeName(_folder.path()).constData()) {}
    bool isValid() const { return _folder.isValid(); }

private:
    QTemporaryDir _folder;
    tavlo::test::ScopedEnvironmentVariable _variable;
};

// A counter write that the system fails at any step is reported with the error of that step and keeps the old
// counter, with nothing beside it, so that the advice neither starts over nor skips one; a failure after the new
// counter has been renamed into place loses nothing either.
TEST(SecurityAdviceHandler, AWriteThatFailsAtAnyStepKeepsTheOldCounter) {
    using namespace tavlo::test;
    const PrivateDataHome dataHome;
    ASSERT_TRUE(dataHome.isValid());
    const ByteArray hash = certificateHash(120);
    const QString path = counterFile(hash);
    const QString folder = QFileInfo(path).path();
    SecurityAdviceHandler handler(hash);
    for (const WritePathFault& fault : writePathFaults()) {
        SCOPED_TRACE(fault.what);
        store(path, QByteArray("\x02", 1));
        QString error;
        int index = -2;
        {
            const SystemCallFault failing(fault.call, fault.error,
                                          fault.onFolder ? theFolder(folder) : temporaryIn(folder));
            try {
                index = handler.getNextSecurityAdviceIndex();
            } catch (const std::runtime_error& e) {
                error = QString::fromLatin1(e.what());
            }
            EXPECT_GT(failing.hits(), 0) << "the handler never called " << nameOf(fault.call);
        }
        if (fault.failsTheWrite) {
            EXPECT_EQ(error, fault.call == SystemCall::OpenAt
                                 ? notOpenedText(path)
                                 : QStringLiteral("SecurityAdviceHandler::setSecurityAdviceCounter: Security advice "
                                                  "counter could not be written to file %1: %2")
                                       .arg(path, qt_error_string(fault.error)));
            EXPECT_EQ(contents(path), QByteArray("\x02", 1));
        } else {
            EXPECT_EQ(error, QString());
            EXPECT_EQ(index, 2);
            EXPECT_EQ(contents(path), QByteArray("\x03", 1));
        }
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList{QFileInfo(path).fileName()})
            << "a temporary was left behind";
    }
    // The counter kept by a failed write gives the same index once the write goes through.
    store(path, QByteArray("\x02", 1));
    {
        const SystemCallFault failing(SystemCall::FSync, EIO, temporaryIn(folder));
        EXPECT_THROW(handler.getNextSecurityAdviceIndex(), std::runtime_error);
    }
    EXPECT_EQ(handler.getNextSecurityAdviceIndex(), 2);
}

// A program killed while writing a counter leaves its temporary in the folder. The next write of a counter
// removes those of every counter once they are a minute old, as a store does its own; a younger one, which a
// running writer may still be filling, stays, and so does everything else, however old and however like a
// temporary its name is: a person's copy of a counter is theirs.
TEST(SecurityAdviceHandler, AWriteRemovesOnlyOldLeftoverTemporaries) {
    const PrivateDataHome dataHome;
    ASSERT_TRUE(dataHome.isValid());
    const ByteArray hash = certificateHash(110);
    const QString path = counterFile(hash);
    SecurityAdviceHandler handler(hash);
    const tavlo::test::LeftoverTable table(QFileInfo(path).path(), QFileInfo(path).fileName(),
                                           QFileInfo(counterFile(certificateHash(111))).fileName(),
                                           [&] { handler.createSecurityAdviceFile(); });
    ASSERT_TRUE(table.isValid());

    handler.createSecurityAdviceFile();
    EXPECT_EQ(contents(path), QByteArray(1, '\0'));
    table.expectSwept();
}

// Anything may stand at the counter's name, put there by accident or by another local user who can write to the
// folder: only a regular file of the user's is the counter. Nothing else is read, removed or written through, a
// named pipe is never waited on, and creating the counter renames a new file of its own over the name.
TEST(SecurityAdviceHandler, OnlyARegularFileOfTheUsersIsTheCounter) {
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString own = outside.filePath(QStringLiteral("own.txt"));
    store(own, QByteArray("\x03", 1));
    const QString made = outside.filePath(QStringLiteral("made"));
    const auto link = [](const QString& target) {
        return [target](const QString& path) {
            return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) == 0;
        };
    };

    struct Case {
        const char* what;
        std::function<bool(const QString&)> plant; // false: the case cannot be set up here
    };
    const Case cases[] = {
        {"link to a file of the user's", link(own)},
        {"dangling link", link(made)},
        {"named pipe", [](const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; }},
        {"file of another user",
         [](const QString& path) {
             store(path, QByteArray("\x03", 1));
             return tavlo::test::giveToAnotherUser(path);
         }},
    };
    byte seed = 70;
    for (const Case& c : cases) {
        const ByteArray hash = certificateHash(seed++);
        const QString path = counterFile(hash);
        SecurityAdviceHandler handler(hash);
        if (!c.plant(path)) {
            std::cout << "skipped here: " << c.what << std::endl;
            continue;
        }
        const mode_t planted = statusOf(path)->st_mode;
        tavlo::test::PipeWatchdog watchdog(path);

        {
            tavlo::test::LogCapture log;
            EXPECT_EQ(handler.getNextSecurityAdviceIndex(), -1) << c.what;
            EXPECT_TRUE(log.texts(loggerName, QStringLiteral("TRACE")).contains(missingFileLine(path))) << c.what;
        }
        EXPECT_EQ(handler.readCurrentSecurityAdviceCounter(), 0) << c.what;
        handler.removeSecurityAdviceFile();
        const std::optional<struct stat> kept = statusOf(path);
        EXPECT_TRUE(kept && kept->st_mode == planted) << c.what << ": removed or changed";

        handler.createSecurityAdviceFile();
        const std::optional<struct stat> created = statusOf(path);
        EXPECT_TRUE(created && S_ISREG(created->st_mode) && created->st_uid == ::geteuid() &&
                    (created->st_mode & 07777) == 0600)
            << c.what << ": not a new file of the user's own";
        EXPECT_EQ(contents(path), QByteArray(1, '\0')) << c.what;
        EXPECT_EQ(handler.getNextSecurityAdviceIndex(), 0) << c.what;

        EXPECT_EQ(contents(own), QByteArray("\x03", 1)) << c.what;
        EXPECT_FALSE(statusOf(made)) << c.what;
        EXPECT_FALSE(watchdog.fired()) << c.what << ": the handler waited on a named pipe";
    }
}

// The counter's folder must be the user's, as a certificate store's must: anyone who owns it could swap the counter
// at will. In a folder of another user no counter is read or removed, and creating one fails as for a file that
// cannot be written.
TEST(SecurityAdviceHandler, AFolderOfAnotherUserIsRefused) {
    const PrivateDataHome dataHome;
    ASSERT_TRUE(dataHome.isValid());
    const ByteArray hash = certificateHash(90);
    const QString path = counterFile(hash);
    SecurityAdviceHandler handler(hash);
    store(path, QByteArray("\x02", 1));
    if (!tavlo::test::giveToAnotherUser(QFileInfo(path).path()))
        GTEST_SKIP() << "only the super-user can give a folder to another user";

    EXPECT_EQ(handler.getNextSecurityAdviceIndex(), -1);
    EXPECT_EQ(handler.readCurrentSecurityAdviceCounter(), 0);
    handler.removeSecurityAdviceFile();
    EXPECT_EQ(createError(handler), notOpenedText(path));
    EXPECT_EQ(contents(path), QByteArray("\x02", 1));
}

// A counter file that the user has made read-only is not replaced behind the user's back; that refusal is seen as an
// ordinary user, whatever the tests run as. The super-user may write to any file, so a program run as root replaces
// it like any other.
TEST(SecurityAdviceHandler, AReadOnlyCounterFileIsReplacedOnlyByTheSuperUser) {
    const ByteArray hash = certificateHash(100);
    const auto readOnlyCounter = [&hash](SecurityAdviceHandler& handler) {
        const QString path = counterFile(hash);
        store(path, QByteArray("\x03", 1));
        EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), 0400), 0);
        return createError(handler);
    };

    tavlo::test::runAsOrdinaryUser([&](const QString&) {
        SecurityAdviceHandler handler(hash);
        EXPECT_EQ(readOnlyCounter(handler), notOpenedText(counterFile(hash)));
        EXPECT_EQ(contents(counterFile(hash)), QByteArray("\x03", 1));
    });

    if (::geteuid() == 0) {
        SecurityAdviceHandler handler(hash);
        EXPECT_EQ(readOnlyCounter(handler), QString());
        EXPECT_EQ(contents(counterFile(hash)), QByteArray(1, '\0'));
    }
}

} // namespace
