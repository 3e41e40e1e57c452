#include "protocol/securityadvicehandler.h"

#include <optional>
#include <stdexcept>
#include <string>

#include <QByteArray>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtGlobal>

#include "config/fileconfiguration.h"
#include "logging/SimpleLogManager.h"
#include "platform/userfiles.h"

static Zarn::Quorvik::Logging::IQuorvikLogger* const logger =
    Zarn::Quorvik::Logging::getLogManager()->getLogger("protocol/securityadvicehandler");

namespace {

using platform::NameKind;
using platform::UserFolder;

QString hexId(const ByteArray& id) {
    return QString::fromStdString(toHex(id, false));
}

// Technical texts are 8-bit, each character its Latin-1 byte, as their readers decode them; the file's path
// may hold letters beyond ASCII.
std::string technicalText(const QString& text) {
    return text.toLatin1().toStdString();
}

// The folder that holds the counter file, opened for what an operation does in it. Each operation opens it anew,
// so that the folder it checks is the one it works in.
UserFolder counterFolder(const QString& fileName, UserFolder::Access access) {
    return UserFolder(QFileInfo(fileName).path(), access);
}

QString nameOf(const QString& fileName) {
    return QFileInfo(fileName).fileName();
}

// A counter's name: its certificate id in lower-case hexadecimal and "-sac.bin".
bool isCounterName(const QString& name) {
    // Anchored at the very end: "$" would also let a name with a final line break through.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-f]*-sac\\.bin")));
    return pattern.match(name).hasMatch();
}

} // namespace

SecurityAdviceHandler::SecurityAdviceHandler(const ByteArray& certificateId) : _certificateId(certificateId) {
    logger->trace(__LINE__, "Enter SecurityAdviceHandler::SecurityAdviceHandler.");
    _fileName = FileConfiguration().securityAdviceFilePath(_certificateId);
    logger->trace(__LINE__, QStringLiteral("SecurityAdviceCounterFile = %1").arg(_fileName));
    logger->trace(__LINE__, "Exit SecurityAdviceHandler::SecurityAdviceHandler.");
}

SecurityAdviceHandler::~SecurityAdviceHandler() = default;

void SecurityAdviceHandler::createSecurityAdviceFile() {
    logger->trace(__LINE__, "Enter SecurityAdviceHandler::createSecurityAdviceFile.");
    setSecurityAdviceCounter(0);
    logger->trace(__LINE__, "Exit SecurityAdviceHandler::createSecurityAdviceFile.");
}

void SecurityAdviceHandler::removeSecurityAdviceFile() {
    logger->trace(__LINE__, "Enter SecurityAdviceHandler::removeSecurityAdviceFile.");
    const UserFolder folder = counterFolder(_fileName, UserFolder::Access::Read);
    if (folder.kindAt(nameOf(_fileName)) == NameKind::UserFile) {
        folder.removeFile(nameOf(_fileName));
        logger->trace(__LINE__, QStringLiteral("Removed security advice file %1").arg(_fileName));
    }
    logger->trace(__LINE__, "Exit SecurityAdviceHandler::removeSecurityAdviceFile.");
}

uint8_t SecurityAdviceHandler::readCurrentSecurityAdviceCounter() {
    logger->trace(__LINE__, "Enter SecurityAdviceHandler::readCurrentSecurityAdviceCounter.");
    uint8_t counter = 0;
    const std::optional<QByteArray> bytes =
        counterFolder(_fileName, UserFolder::Access::Read).readFile(nameOf(_fileName), 1);
    if (bytes) {
        logger->trace(__LINE__, "Reading counter from file.");
        if (!bytes->isEmpty()) // an empty file leaves 0
            counter = static_cast<uint8_t>(bytes->at(0));
        logger->trace(__LINE__, QStringLiteral("Read counter from file: %1").arg(unsigned(counter)));
        logger->trace(__LINE__, "Closed security advice file.");
    }
    logger->trace(__LINE__, "Exit SecurityAdviceHandler::readCurrentSecurityAdviceCounter.");
    return counter;
}

void SecurityAdviceHandler::setSecurityAdviceCounter(int value) {
    logger->trace(__LINE__, "Enter SecurityAdviceHandler::setSecurityAdviceCounter.");
    const QString name = nameOf(_fileName);
    const UserFolder folder = counterFolder(_fileName, UserFolder::Access::Write);
    const auto notOpened = [this] {
        return std::runtime_error(technicalText(QStringLiteral("SecurityAdviceHandler::setSecurityAdviceCounter: "
                                                               "Security advice file %1 could not be opened for "
                                                               "writing.")
                                                    .arg(_fileName)));
    };
    // A folder at the name cannot give way to a file, and a file the user has made read-only is kept as the user
    // wants it; either is a file that cannot be opened for writing. Anything else at the name is replaced.
    const NameKind standing = folder.kindAt(name);
    if (!folder.isOpen() || standing == NameKind::Folder || (standing == NameKind::UserFile && !folder.mayWrite(name)))
        throw notOpened();
    // What earlier writes of any counter left behind when they were killed goes first, as a store's does.
    folder.removeLeftoverTemporaries(isCounterName);
    // Written beside the old file and renamed over it only once complete, so a full disk or a crash leaves the old
    // counter in place rather than an empty file that would read as 0 and start the advice again.
    const platform::FileWrite write = folder.writeFile(name, QByteArray(1, char(static_cast<qint8>(value))));
    if (write.outcome == platform::FileWrite::NotCreated)
        throw notOpened();
    if (write.outcome == platform::FileWrite::NotWritten)
        throw std::runtime_error(technicalText(QStringLiteral("SecurityAdviceHandler::setSecurityAdviceCounter: "
                                                              "Security advice counter could not be written to file "
                                                              "%1: %2")
                                                   .arg(_fileName, qt_error_string(write.error))));
    logger->trace(__LINE__, QStringLiteral("Wrote security advice counter %1 to file %2.")
                                .arg(unsigned(static_cast<uint8_t>(value)))
                                .arg(_fileName));
    logger->trace(__LINE__, QStringLiteral("Closed security advice file %1.").arg(_fileName));
    logger->trace(__LINE__, "Exit SecurityAdviceHandler::setSecurityAdviceCounter.");
}

int SecurityAdviceHandler::getNextSecurityAdviceIndex() {
    logger->trace(__LINE__, "Enter SecurityAdviceHandler::getNextSecurityAdviceIndex");
    if (counterFolder(_fileName, UserFolder::Access::Read).kindAt(nameOf(_fileName)) != NameKind::UserFile) {
        logger->trace(__LINE__, QStringLiteral("Security advice file does not exist, returning -1 as security "
                                               "advice index for user with cert hash %1")
                                    .arg(hexId(_certificateId)));
        logger->trace(__LINE__, "Exit SecurityAdviceHandler::getNextSecurityAdviceIndex");
        return -1;
    }
    const uint8_t counter = readCurrentSecurityAdviceCounter();
    if (counter > 4) {
        logger->trace(__LINE__, QStringLiteral("Returning security advice index -1 and removing security advice "
                                               "file user with cert hash %1 and counter %2")
                                    .arg(hexId(_certificateId))
                                    .arg(unsigned(counter)));
        counterFolder(_fileName, UserFolder::Access::Read).removeFile(nameOf(_fileName));
        logger->trace(__LINE__, "Exit SecurityAdviceHandler::getNextSecurityAdviceIndex");
        return -1;
    }
    logger->trace(
        __LINE__,
        QStringLiteral("Incrementing security advice counter for user with cert hash %1").arg(hexId(_certificateId)));
    logger->trace(__LINE__, QStringLiteral("Returning security advice index no. %1 for user with cert hash %2")
                                .arg(unsigned(counter))
                                .arg(hexId(_certificateId)));
    setSecurityAdviceCounter(counter + 1);
    logger->trace(__LINE__, "Exit SecurityAdviceHandler::getNextSecurityAdviceIndex");
    return counter;
}
