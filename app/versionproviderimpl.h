#pragma once

#include <QString>

#include "protocol/versionprovider.h"

// The program's version text: application name, platform and version number, as the handshake sends it and
// the version box shows it.
class VersionProviderImpl : public VersionProvider {
public:
    explicit VersionProviderImpl(const QString& applicationName);

    // "<application name>-<platform>-1.3.1".
    QString version() override;
    // The platform name the server knows the program by.
    QString platform();

private:
    QString _applicationName;
};
