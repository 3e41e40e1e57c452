#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// The user's application-data folders, laid out by the desktop's base-directory rules. The environment
// names them, so tests point them at a fixture folder. A variable that is unset, empty, relative or no UTF-8
// text is ignored in favour of the default under HOME; each answers an empty string when HOME too is unset,
// empty, relative or no UTF-8 text. Neither creates the folder.

// The user's home folder: $HOME when it is absolute UTF-8 text, else an empty string.
QString homeFolder();

// The per-user data folder: $XDG_DATA_HOME, else $HOME/.local/share.
QString lowIntegrityApplicationDataFolder();

// The per-user settings folder: $XDG_CONFIG_HOME, else $HOME/.config.
QString roamingApplicationDataFolder();

// The system-wide settings folders, first to last: the absolute entries of $XDG_CONFIG_DIRS, relative and empty
// ones and those that are no UTF-8 text passed over, or /etc/xdg when it names none. They do not depend on HOME.
QStringList systemSettingsFolders();

} // namespace platform
