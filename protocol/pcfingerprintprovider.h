#pragma once

#include <QString>

#include "deps/cpp_modules/ByteArray.h"

namespace platform {
class FingerprintSources;
}

// The PC fingerprint: sixteen identifying facts of the machine, each reduced to a SHA-256 digest in a table of
// 32 slots when the provider is built, and handed to the server as 1024 identifier bytes with the version of
// their format. Built at start-up, before the application object exists; never throws.
class PcFingerprintProvider {
public:
    // Collects this machine's facts.
    PcFingerprintProvider();
    // Collects the facts that sources reports.
    explicit PcFingerprintProvider(const platform::FingerprintSources& sources);

    // The version of the identifiers' format.
    QString GetVersion() const;
    // For each slot i, 32 bytes at 32 * i: SHA-256 of "PcFpIdentifier" followed by i as two decimal digits,
    // then the slot's digest. The same bytes on every call.
    ByteArray GetIdentifiers() const;

private:
    // 32 slots of 32 bytes: SHA-256 of a fact, or of the slot's index when the fact is missing.
    ByteArray _slots;
};
