#include "tests/support/testenvironment.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace tavlo {
namespace test {

namespace {
// Names the root of this process's test environment to the processes it starts.
constexpr const char* rootVariable = "TAVLO_TEST_ROOT";

std::string& rootPath() {
    static std::string path;
    return path;
}

void removeRoot() {
    if (!rootPath().empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(rootPath(), ignored);
    }
}

void makePrivateFolder(const std::string& folder) {
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
}

void setFolder(const char* variable, const std::string& folder) {
    makePrivateFolder(folder);
    ::setenv(variable, folder.c_str(), 1);
}
} // namespace

QString prepareTestEnvironment() {
    if (rootPath().empty()) {
        // A death test's child runs this binary again and dies without its exit handlers, so its root goes inside
        // the root of the test that started it, which that test removes at its own exit.
        std::error_code notThere;
        const char* enclosing = std::getenv(rootVariable);
        const std::filesystem::path base = enclosing != nullptr && std::filesystem::is_directory(enclosing, notThere)
                                               ? std::filesystem::path(enclosing)
                                               : std::filesystem::temp_directory_path();
        std::string templ = (base / "tavlo-test-XXXXXX").string();
        if (::mkdtemp(templ.data()) == nullptr)
            std::abort();
        rootPath() = templ;
        std::atexit(removeRoot);
        for (const auto& [variable, folder] : makeTestFolders(templ))
            ::setenv(variable, folder.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // Tests reach only their own loopback servers, never through a proxy of the machine's.
        for (const char* variable : {"http_proxy", "https_proxy", "all_proxy", "ftp_proxy", "no_proxy", "HTTP_PROXY",
                                     "HTTPS_PROXY", "ALL_PROXY", "FTP_PROXY", "NO_PROXY"})
            ::unsetenv(variable);
        // Nor through the desktop's. Qt's lookup here is libproxy 0.4, which asks a desktop module before the
        // environment wherever one is installed and the session names its desktop (GNOME_DESKTOP_SESSION_ID or
        // DESKTOP_SESSION for the GNOME and MATE module, which reads gsettings; KDE_FULL_SESSION for the KDE module,
        // which reads kioslaverc, the machine's under XDG_CONFIG_DIRS as well): its proxy, or its "none", would
        // stand in place of the variables a test sets. An empty module folder leaves libproxy its built-in modules,
        // where the environment is the one source of settings, and the test process has no desktop session.
        // libproxy reads both once, when Qt's first lookup starts it, so this comes before any lookup; the
        // processes that a test starts inherit them.
        setFolder("PX_MODULE_PATH", templ + "/libproxy-modules");
        for (const char* variable :
             {"GNOME_DESKTOP_SESSION_ID", "DESKTOP_SESSION", "KDE_FULL_SESSION", "XDG_CURRENT_DESKTOP"})
            ::unsetenv(variable);
    }
    return QString::fromStdString(rootPath());
}

std::vector<std::pair<const char*, std::string>> makeTestFolders(const std::string& root) {
    std::vector<std::pair<const char*, std::string>> folders{
        {rootVariable, root},
        {"HOME", root + "/home"},
        {"XDG_CONFIG_HOME", root + "/home/.config"},
        {"XDG_DATA_HOME", root + "/home/.local/share"},
        {"XDG_CACHE_HOME", root + "/home/.cache"},
        {"XDG_RUNTIME_DIR", root + "/runtime"},
    };
    for (const auto& [variable, folder] : folders)
        makePrivateFolder(folder);
    return folders;
}

QString testRoot() {
    return QString::fromStdString(rootPath());
}

void installClientSettings(const QByteArray& lines) {
    static int installed = 0;
    const QString folder = testRoot() + QStringLiteral("/settings-%1").arg(++installed);
    QFile file(folder + QStringLiteral("/Venmaro/Tavlo.ini"));
    if (!QDir().mkpath(folder + QStringLiteral("/Venmaro")) || !file.open(QIODevice::WriteOnly) ||
        file.write("[General]\n" + lines) < 0)
        throw std::runtime_error("test settings file");
    file.close();
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder));
}

QString sourceFile(const QString& relativePath) {
    const char* dir = std::getenv("TAVLO_SOURCE_DIR");
    return QDir(QString::fromLocal8Bit(dir != nullptr ? dir : TAVLO_SOURCE_DIR_FALLBACK)).filePath(relativePath);
}

ScopedEnvironmentVariable::ScopedEnvironmentVariable(const char* name, const char* value)
    : _name(name), _wasSet(qEnvironmentVariableIsSet(name)), _previous(qgetenv(name)) {
    if (value != nullptr)
        qputenv(name, value);
    else
        qunsetenv(name);
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable() {
    if (_wasSet)
        qputenv(_name, _previous);
    else
        qunsetenv(_name);
}

bool giveToAnotherUser(const QString& path) {
    constexpr uid_t anotherUser = 12345;
    return ::geteuid() != anotherUser && ::lchown(QFile::encodeName(path).constData(), anotherUser, anotherUser) == 0;
}

std::optional<struct stat> statusOf(const QString& path) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return status;
}

bool makeOld(const QString& path, int seconds, bool ownTime) {
    timespec times[2]{};
    if (::clock_gettime(CLOCK_REALTIME, &times[0]) != 0)
        return false;
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, ownTime ? AT_SYMLINK_NOFOLLOW : 0) == 0;
}

FileSizeLimit::FileSizeLimit() : _previousHandler(std::signal(SIGXFSZ, SIG_IGN)) {
    ::getrlimit(RLIMIT_FSIZE, &_previous);
    rlimit zero = _previous;
    zero.rlim_cur = 0;
    _active = ::setrlimit(RLIMIT_FSIZE, &zero) == 0;
}

FileSizeLimit::~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &_previous);
    std::signal(SIGXFSZ, _previousHandler);
}

} // namespace test
} // namespace tavlo
