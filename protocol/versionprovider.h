#pragma once

#include <QString>

class VersionProvider {
public:
    virtual ~VersionProvider() = default;

    // The program's version text, the same on every call: sent in the handshake, shown in the version box and
    // logged at start-up.
    virtual QString version() = 0;
};
