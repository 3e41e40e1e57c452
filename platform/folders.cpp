#include "platform/folders.h"

#include <QDir>
#include <QtGlobal>

namespace platform {

namespace {
QString absoluteVariable(const char* name) {
    const QString value = qEnvironmentVariable(name);
    return QDir::isAbsolutePath(value) ? QDir::cleanPath(value) : QString();
}

QString baseFolder(const char* variable, const char* defaultUnderHome) {
    const QString folder = absoluteVariable(variable);
    if (!folder.isEmpty())
        return folder;
    const QString home = homeFolder();
    if (home.isEmpty())
        return QString();
    return QDir::cleanPath(home + QLatin1Char('/') + QLatin1String(defaultUnderHome));
}
} // namespace

QString homeFolder() {
    return absoluteVariable("HOME");
}

QString lowIntegrityApplicationDataFolder() {
    return baseFolder("XDG_DATA_HOME", ".local/share");
}

QString roamingApplicationDataFolder() {
    return baseFolder("XDG_CONFIG_HOME", ".config");
}

QStringList systemSettingsFolders() {
    QStringList folders;
    for (const QString& entry : qEnvironmentVariable("XDG_CONFIG_DIRS").split(QLatin1Char(':'))) {
        if (QDir::isAbsolutePath(entry))
            folders << QDir::cleanPath(entry);
    }
    if (folders.isEmpty())
        folders << QStringLiteral("/etc/xdg");
    return folders;
}

} // namespace platform
