#include "platform/folders.h"

#include <QByteArrayView>
#include <QDir>
#include <QtGlobal>

namespace platform {

namespace {
// A folder named by the environment, or nothing. The toolkit names files by UTF-8 text: a name that is no UTF-8
// text (a Latin-1 "ø" in HOME, say) comes back with U+FFFD in place of the stray byte, which names a new folder
// beside the one meant, so such a name counts as unset, as a relative one does.
QString absoluteFolder(QByteArrayView bytes) {
    if (!bytes.isValidUtf8())
        return QString();
    const QString value = QString::fromUtf8(bytes);
    return QDir::isAbsolutePath(value) ? QDir::cleanPath(value) : QString();
}

QString absoluteVariable(const char* name) {
    return absoluteFolder(qgetenv(name));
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
    // Split before decoding, so that one entry that is no UTF-8 text costs no other.
    for (const QByteArray& entry : qgetenv("XDG_CONFIG_DIRS").split(':')) {
        const QString folder = absoluteFolder(entry);
        if (!folder.isEmpty())
            folders << folder;
    }
    if (folders.isEmpty())
        folders << QStringLiteral("/etc/xdg");
    return folders;
}

} // namespace platform
