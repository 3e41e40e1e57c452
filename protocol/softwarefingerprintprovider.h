#pragma once

#include "deps/cpp_modules/ByteArray.h"

// A value that characterises the installed software and enters the password proof. LongTermProtocol takes it
// once, when it is constructed.
class SoftwareFingerprintProvider {
public:
    virtual ~SoftwareFingerprintProvider() = default;

    virtual ByteArray fingerprint() = 0;
};
