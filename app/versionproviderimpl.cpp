/*
 * Builds the version text from the stored name, the fixed platform "win32" and 1.3.1, so the name
 * "App" gives "App-win32-1.3.1".
 */
#include "app/versionproviderimpl.h"

VersionProviderImpl::VersionProviderImpl(const QString& applicationName) : _applicationName(applicationName) {}

QString VersionProviderImpl::version() {
    return QStringLiteral("%1-%2-%3.%4.%5").arg(_applicationName).arg(platform()).arg(1).arg(3).arg(1);
}

QString VersionProviderImpl::platform() {
    return QStringLiteral("win32");
}
