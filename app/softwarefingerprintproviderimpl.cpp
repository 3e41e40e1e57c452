/*
 * Computes the software fingerprint once, when the provider is built. It opens the program file
 * read-only, feeds it to SHA-256 in pieces of 1 MiB and keeps the digest for fingerprint() to
 * return. A failure to open or read is logged and thrown, so no provider ever exists without a
 * digest.
 */
#include "app/softwarefingerprintproviderimpl.h"

#include <stdexcept>

#include <QFile>

#include "halcrin/halcrinhasher.h"
#include "logging/SimpleLogManager.h"

static Zarn::Quorvik::Logging::IQuorvikLogger* const logger =
    Zarn::Quorvik::Logging::getLogManager()->getLogger("app/softwarefingerprintproviderimpl");

namespace {

[[noreturn]] void fail(const QString& text) {
    logger->error(__LINE__, text);
    throw std::runtime_error(text.toStdString());
}

} // namespace

SoftwareFingerprintProviderImpl::SoftwareFingerprintProviderImpl(const QString& programFile) {
    logger->trace(__LINE__, "SoftwareFingerprintProviderImpl::SoftwareFingerprintProviderImpl enter");
    QFile file(programFile);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("Cannot open the program file %1 for the software fingerprint: %2")
                 .arg(programFile, file.errorString()));

    Sha256 hasher;
    // Read in pieces: the executable can be large, and the whole of it need not be in memory at once.
    QByteArray piece(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 read = file.read(piece.data(), piece.size());
        if (read < 0)
            fail(QStringLiteral("Cannot read the program file %1 for the software fingerprint: %2")
                     .arg(programFile, file.errorString()));
        if (read == 0)
            break;
        // Only the bytes this read returned are hashed, so a short last piece brings in no stale
        // bytes from the uninitialised buffer: a 2.5 MiB file is hashed as 1 MiB, 1 MiB and 0.5
        // MiB, and the read of 0 then ends the loop.
        hasher.update(sliceOf(QByteArray::fromRawData(piece.constData(), static_cast<qsizetype>(read))));
    }
    _fingerprint = hasher.final();
}

ByteArray SoftwareFingerprintProviderImpl::fingerprint() {
    return _fingerprint;
}
