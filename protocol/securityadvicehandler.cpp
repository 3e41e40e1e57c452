#include "protocol/securityadvicehandler.h"

#include <stdexcept>
#include <string>

#include <QDataStream>
#include <QSaveFile>

#include "config/fileconfiguration.h"
#include "logging/SimpleLogManager.h"

static Zarn::Quorvik::Logging::IQuorvikLogger* const logger =
    Zarn::Quorvik::Logging::getLogManager()->getLogger("protocol/securityadvicehandler");

namespace {

QString hexId(const ByteArray& id) {
    return QString::fromStdString(toHex(id, false));
}

// Technical texts are 8-bit, each character its Latin-1 byte, as their readers decode them; the file's path
// may hold letters beyond ASCII.
std::string technicalText(const QString& text) {
    return text.toLatin1().toStdString();
}

} // namespace

SecurityAdviceHandler::SecurityAdviceHandler(const ByteArray& certificateId) : _certificateId(certificateId) {
    logger->trace(__LINE__, "Enter SecurityAdviceHandler::SecurityAdviceHandler.");
    _file.setFileName(FileConfiguration().securityAdviceFilePath(_certificateId));
    logger->trace(__LINE__, QStringLiteral("SecurityAdviceCounterFile = %1").arg(_file.fileName()));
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
    if (_file.exists()) {
        _file.close();
        _file.remove();
        logger->trace(__LINE__, QStringLiteral("Removed security advice file %1").arg(_file.fileName()));
    }
    logger->trace(__LINE__, "Exit SecurityAdviceHandler::removeSecurityAdviceFile.");
}

uint8_t SecurityAdviceHandler::readCurrentSecurityAdviceCounter() {
    logger->trace(__LINE__, "Enter SecurityAdviceHandler::readCurrentSecurityAdviceCounter.");
    qint8 counter = 0;
    if (_file.open(QIODevice::ReadOnly)) {
        logger->trace(__LINE__, "Reading counter from file.");
        QDataStream stream(&_file);
        stream >> counter;
        if (stream.status() != QDataStream::Ok)
            counter = 0; // an empty file
        logger->trace(__LINE__,
                      QStringLiteral("Read counter from file: %1").arg(unsigned(static_cast<uint8_t>(counter))));
        _file.close();
        logger->trace(__LINE__, "Closed security advice file.");
    }
    logger->trace(__LINE__, "Exit SecurityAdviceHandler::readCurrentSecurityAdviceCounter.");
    return static_cast<uint8_t>(counter);
}

void SecurityAdviceHandler::setSecurityAdviceCounter(int value) {
    logger->trace(__LINE__, "Enter SecurityAdviceHandler::setSecurityAdviceCounter.");
    const QString fileName = _file.fileName();
    // Written beside the old file and renamed over it only once complete, so a full disk or a crash leaves the
    // old counter in place rather than an empty file that would read as 0 and start the advice again.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error(technicalText(QStringLiteral("SecurityAdviceHandler::setSecurityAdviceCounter: "
                                                              "Security advice file %1 could not be opened for "
                                                              "writing.")
                                                   .arg(fileName)));
    QDataStream stream(&file);
    stream << static_cast<qint8>(value);
    // The byte sits in the file's buffer until flushed. commit() would rename the temporary file into place
    // even when that flush fails, so the flush is checked first; an uncommitted file is discarded.
    if (stream.status() != QDataStream::Ok || !file.flush() || !file.commit())
        throw std::runtime_error(technicalText(QStringLiteral("SecurityAdviceHandler::setSecurityAdviceCounter: "
                                                              "Security advice counter could not be written to file "
                                                              "%1: %2")
                                                   .arg(fileName, file.errorString())));
    logger->trace(__LINE__, QStringLiteral("Wrote security advice counter %1 to file %2.")
                                .arg(unsigned(static_cast<uint8_t>(value)))
                                .arg(fileName));
    logger->trace(__LINE__, QStringLiteral("Closed security advice file %1.").arg(fileName));
    logger->trace(__LINE__, "Exit SecurityAdviceHandler::setSecurityAdviceCounter.");
}

int SecurityAdviceHandler::getNextSecurityAdviceIndex() {
    logger->trace(__LINE__, "Enter SecurityAdviceHandler::getNextSecurityAdviceIndex");
    if (!_file.exists()) {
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
        _file.remove();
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
