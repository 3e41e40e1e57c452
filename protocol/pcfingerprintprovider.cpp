#include "protocol/pcfingerprintprovider.h"

#include <algorithm>
#include <cstdio>

#include <QByteArray>

#include "halcrin/halcrinhasher.h"
#include "logging/SimpleLogManager.h"
#include "platform/fingerprintsources.h"

// Collecting the fingerprint logs nothing: what the machine reports stays out of the log.
[[maybe_unused]] static Zarn::Quorvik::Logging::IQuorvikLogger* const logger =
    Zarn::Quorvik::Logging::getLogManager()->getLogger("protocol/pcfingerprintprovider");

namespace {

constexpr int slotCount = 32;
constexpr int digestSize = 32;
// The facts were gathered in a buffer of this size, terminator included; a longer text is cut to fit, so a
// damaged source cannot make the fingerprint unbounded. The machine's facts are short identifiers.
constexpr int workingBufferSize = 2000;

// The digest of a missing fact: SHA-256 of the slot's index as four little-endian bytes.
ByteArray indexDigest(int index) {
    ByteArray le;
    appendUInt32LE(le, static_cast<uint32_t>(index));
    return sha256Of(le);
}

ByteArray slotDigest(int index, QByteArray text) {
    if (text.isEmpty() || text.at(0) == '\0')
        return indexDigest(index);
    text.truncate(workingBufferSize - 1);
    return sha256Of(sliceOf(text));
}

QByteArray processorText(const std::optional<platform::ProcessorIdentity>& processor) {
    if (!processor)
        return {};
    char signature[9];
    std::snprintf(signature, sizeof signature, "%08X", processor->signature);
    return processor->vendor + ' ' + signature;
}

QByteArray languageText(const std::optional<uint16_t>& id) {
    if (!id)
        return {};
    char text[9];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(*id));
    return text;
}

QByteArray screenText(const std::optional<platform::ScreenSize>& screen) {
    if (!screen)
        return {};
    return QByteArray::number(screen->width) + " x " + QByteArray::number(screen->height);
}

QByteArray driveText(const std::optional<int64_t>& size) {
    return size ? QByteArray::number(static_cast<qlonglong>(*size)) : QByteArray();
}

} // namespace

PcFingerprintProvider::PcFingerprintProvider() : PcFingerprintProvider(platform::FingerprintSources()) {}

PcFingerprintProvider::PcFingerprintProvider(const platform::FingerprintSources& sources)
    : _slots(slotCount * digestSize) {
    const QByteArray texts[] = {
        sources.computerName(),
        sources.productId(),
        processorText(sources.processor()),
        sources.networkAdapterId(),
        sources.systemSerialNumber(),
        driveText(sources.systemDriveSize()),
        sources.batteryId(),
        sources.baseBoardSerialNumber(),
        sources.keyboardId(),
        sources.soundDeviceId(),
        sources.usbControllerId(),
        sources.productName(),
        sources.userName().left(1), // the user name's first byte only
        languageText(sources.userLanguageId()),
        screenText(sources.screenSize()),
        sources.networkAdapterDriver(),
    };
    constexpr int sourceCount = sizeof texts / sizeof texts[0];
    for (int index = 0; index < slotCount; ++index) {
        const ByteArray digest = index < sourceCount ? slotDigest(index, texts[index]) : indexDigest(index);
        std::copy(digest.begin(), digest.end(), _slots.begin() + index * digestSize);
    }
}

QString PcFingerprintProvider::GetVersion() const {
    return QStringLiteral("Win 0.4a 32");
}

ByteArray PcFingerprintProvider::GetIdentifiers() const {
    ByteArray identifiers;
    identifiers.reserve(slotCount * digestSize);
    for (int index = 0; index < slotCount; ++index) {
        char label[17];
        std::snprintf(label, sizeof label, "PcFpIdentifier%02d", index);
        Sha256 hasher;
        hasher.update(ConstSlice(reinterpret_cast<const byte*>(label), 16));
        hasher.update(ConstSlice(_slots.data() + index * digestSize, digestSize));
        identifiers.append(hasher.final());
    }
    return identifiers;
}
