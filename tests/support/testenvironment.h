#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

// Lets test failures show a QString as its text.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList& texts, std::ostream* out) {
    *out << "[\"" << texts.join(QStringLiteral("\", \"")).toStdString() << "\"]";
}

namespace tavlo {
namespace test {

// Points HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and XDG_RUNTIME_DIR at fresh folders under one
// temporary root, removed at exit, so no test touches the real user's settings, stores or logs. Selects the
// offscreen platform unless one is chosen; clears the proxy variables of the environment and the names of a
// desktop session, and keeps Qt's proxy lookup to the environment. Call before the application object exists.
QString prepareTestEnvironment();

// Makes the folders of a test environment under root, as prepareTestEnvironment() lays them out, and gives each
// with the variable that is to name it: root itself, where the processes that a test starts make their own roots,
// and the home, settings, data, cache and run-time folders, each 0700. Throws std::filesystem::filesystem_error
// when one cannot be made.
std::vector<std::pair<const char*, std::string>> makeTestFolders(const std::string& root);

// The temporary root made by prepareTestEnvironment().
QString testRoot();

// Writes settings lines into a new ini file that FileConfiguration then reads (a fresh folder each time, so
// no cached copy of an earlier file is seen), by pointing XDG_CONFIG_HOME at its folder.
void installClientSettings(const QByteArray& lines);

// A file of the source tree (for test data): $TAVLO_SOURCE_DIR/relativePath.
QString sourceFile(const QString& relativePath);

// Sets (or, with a null value, unsets) an environment variable for one scope and restores it afterwards.
class ScopedEnvironmentVariable {
public:
    ScopedEnvironmentVariable(const char* name, const char* value);
    ~ScopedEnvironmentVariable();
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    const char* _name;
    bool _wasSet;
    QByteArray _previous;
};

// Hands a file or folder (a link itself, not its target) to another user; false where this process may not change
// owners, which only the super-user may.
bool giveToAnotherUser(const QString& path);

// What stands at the path itself, a link not followed; nullopt when nothing does.
std::optional<struct stat> statusOf(const QString& path);

// Sets a file's times to the given number of seconds ago; with ownTime a link's own times, not its target's. False
// when they cannot be set.
bool makeOld(const QString& path, int seconds, bool ownTime = false);

// Holds the process's file-size limit at zero for one scope, as a full disk would, with the signal that the
// kernel sends for it ignored, so that writes fail with an error instead. active() tells whether the limit
// could be set here.
class FileSizeLimit {
public:
    FileSizeLimit();
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool active() const { return _active; }

private:
    rlimit _previous{};
    void (*_previousHandler)(int);
    bool _active = false;
};

} // namespace test
} // namespace tavlo
