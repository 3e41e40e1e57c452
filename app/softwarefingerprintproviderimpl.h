#pragma once

#include <QString>

#include "deps/cpp_modules/ByteArray.h"
#include "platform/runningprogram.h"
#include "protocol/softwarefingerprintprovider.h"

// The software fingerprint of a release: the SHA-256 of the program's own executable, read once when the
// provider is built. The server knows the value of each release it accepts, so a changed program no longer
// derives the keys of the password proof that the server expects.
class SoftwareFingerprintProviderImpl : public SoftwareFingerprintProvider {
public:
    // Throws std::runtime_error when programFile cannot be read to its end.
    explicit SoftwareFingerprintProviderImpl(const QString& programFile = platform::runningProgramFile());

    // 32 bytes, the same on every call.
    ByteArray fingerprint() override;

private:
    ByteArray _fingerprint;
};
