#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "protocol/securityadvicehandler.h"
#include "protocol/securityadvicehandlerfactory.h"
#include "tests/support/logcapture.h"
#include "tests/support/testenvironment.h"

// Handlers are held in shared pointers of the handler type, which may be given handlers of other kinds.
static_assert(std::has_virtual_destructor_v<SecurityAdviceHandler>);

namespace {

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
    EXPECT_TRUE(log.texts(loggerName, QStringLiteral("TRACE"))
                    .contains(QStringLiteral("Security advice file does not exist, returning -1 as security advice "
                                             "index for user with cert hash ") +
                              QFileInfo(path).fileName().chopped(8)));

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
    try {
        handler.createSecurityAdviceFile();
        FAIL() << "a counter that did not reach the disk was reported written";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(QString::fromLatin1(e.what()),
                  QStringLiteral("SecurityAdviceHandler::setSecurityAdviceCounter: Security advice file %1 could "
                                 "not be opened for writing.")
                      .arg(path));
    }
    EXPECT_THROW(handler.getNextSecurityAdviceIndex(), std::runtime_error);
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
    EXPECT_EQ(QFileInfo(path).dir().entryList({QFileInfo(path).fileName() + QLatin1Char('*')}, QDir::Files),
              QStringList{QFileInfo(path).fileName()})
        << "no temporary file is left behind";
}

} // namespace
