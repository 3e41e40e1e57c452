#include "platform/userfiles.h"

#include <cerrno>
#include <ctime>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// A temporary that has not been renamed into place this long after its last write belongs to a writer that
// died; a live writer finishes within moments.
constexpr std::time_t leftoverAge = 60;
// A temporary's name is the name it is written for, hidden, with the program's mark and random letters:
// ".<name>.tavlo-tmp-XXXXXX". Nobody names a copy of a file of their own like that by accident, so a sweep that
// takes this form and nothing else removes only what the program made.
const QLatin1String temporaryMark(".tavlo-tmp-");
// The random letters or digits at the end of a temporary's name.
constexpr int temporaryLetters = 6;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : _fd(fd) {}
    ~FileDescriptor() {
        if (_fd >= 0)
            ::close(_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return _fd; }
    // Closes now; false when closing reports an error, which for a file written is a write that failed.
    bool close() {
        const int fd = _fd;
        _fd = -1;
        return ::close(fd) == 0;
    }

private:
    int _fd;
};

bool isFolder(const QString& folder) {
    struct stat status {};
    return ::stat(QFile::encodeName(folder).constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Whether a file or folder belongs to the user the program runs as.
bool ownedByUser(const struct stat& status) {
    return status.st_uid == ::geteuid();
}

bool isUserFile(const struct stat& status) {
    return S_ISREG(status.st_mode) && ownedByUser(status);
}

bool writeAll(int fd, const QByteArray& bytes) {
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, p, std::size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        p += written;
        left -= written;
    }
    return true;
}

bool readUpTo(int fd, qint64 limit, QByteArray& bytes) {
    char buffer[16384];
    while (bytes.size() < limit) {
        const ssize_t got = ::read(fd, buffer, std::size_t(qMin<qint64>(qint64(sizeof buffer), limit - bytes.size())));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break;
        bytes.append(buffer, qsizetype(got));
    }
    return true;
}

bool isTemporaryLetter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
}

// The name that a temporary of the program's form is being written for, or an empty string when the name has
// not exactly that form.
QString temporaryTarget(const QString& name) {
    const qsizetype mark = name.size() - temporaryLetters - temporaryMark.size();
    if (mark < 2 || name.at(0) != QLatin1Char('.') ||
        QStringView(name).mid(mark, temporaryMark.size()) != temporaryMark)
        return QString();
    for (qsizetype i = name.size() - temporaryLetters; i < name.size(); ++i) {
        if (!isTemporaryLetter(name.at(i).unicode()))
            return QString();
    }
    return name.mid(1, mark - 1);
}

} // namespace

bool makeUserFolder(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) == 0)
        return true;
    if (errno == ENOENT) {
        const QString parent = QFileInfo(folder).dir().absolutePath();
        if (parent == folder || !makeUserFolder(parent))
            return false;
        if (::mkdir(path.constData(), 0700) == 0)
            return true;
    }
    // Another program may be creating the same folder at this moment: one that is there when creating it fails
    // is as good as one made here, and its owner is checked when it is opened, as any folder's is.
    return errno == EEXIST && isFolder(folder);
}

UserFolder::UserFolder(const QString& path, Access access) {
    const QByteArray encoded = QFile::encodeName(path);
    const int fd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        struct stat status {};
        _missing = ::stat(encoded.constData(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR);
        return;
    }
    struct stat status {};
    const int needed = access == Access::Read ? R_OK | X_OK : R_OK | W_OK | X_OK;
    if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode) && ownedByUser(status) &&
        ::faccessat(fd, ".", needed, AT_EACCESS) == 0)
        _fd = fd;
    else
        ::close(fd);
}

UserFolder::~UserFolder() {
    if (_fd >= 0)
        ::close(_fd);
}

QStringList UserFolder::names() const {
    QStringList names;
    if (_fd < 0)
        return names;
    // A descriptor of its own for the listing, so that the folder's one keeps no reading position.
    const int fd = ::openat(_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return names;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return names;
    }
    while (const dirent* entry = ::readdir(dir))
        names.append(QFile::decodeName(entry->d_name));
    ::closedir(dir);
    return names;
}

NameKind UserFolder::kindAt(const QString& name) const {
    struct stat status {};
    if (_fd < 0 || ::fstatat(_fd, QFile::encodeName(name).constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return NameKind::Nothing;
    if (isUserFile(status))
        return NameKind::UserFile;
    return S_ISDIR(status.st_mode) ? NameKind::Folder : NameKind::Other;
}

bool UserFolder::mayWrite(const QString& name) const {
    return _fd >= 0 &&
           ::faccessat(_fd, QFile::encodeName(name).constData(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
}

std::optional<QByteArray> UserFolder::readFile(const QString& name, qint64 limit) const {
    if (_fd < 0)
        return std::nullopt;
    const QByteArray fileName = QFile::encodeName(name);
    struct stat found {};
    if (::fstatat(_fd, fileName.constData(), &found, AT_SYMLINK_NOFOLLOW) != 0 || !isUserFile(found))
        return std::nullopt;
    // Something else may be swapped in between the look and the opening: a link is not followed, a named pipe is
    // not waited on, and what was opened must be the file that was looked at.
    FileDescriptor file(::openat(_fd, fileName.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (file.get() < 0 || ::fstat(file.get(), &opened) != 0 || !isUserFile(opened) || opened.st_dev != found.st_dev ||
        opened.st_ino != found.st_ino)
        return std::nullopt;
    QByteArray bytes;
    if (!readUpTo(file.get(), limit, bytes))
        return std::nullopt;
    return bytes;
}

FileWrite UserFolder::writeFile(const QString& name, const QByteArray& bytes) const {
    if (_fd < 0)
        return {FileWrite::NotCreated, EBADF};
    // A temporary of our own, created here, so that nothing planted at its name is written through.
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray temporaryName;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporaryName = QFile::encodeName(QLatin1Char('.') + name + temporaryMark);
        for (int i = 0; i < temporaryLetters; ++i)
            temporaryName += letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)];
        fd = ::openat(_fd, temporaryName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      S_IRUSR | S_IWUSR);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return {FileWrite::NotCreated, errno};
    FileDescriptor file(fd);
    // Every step that can meet a full disk is checked before the rename, so a failure never replaces a file with a
    // truncated one.
    bool written =
        ::fchmod(file.get(), S_IRUSR | S_IWUSR) == 0 && writeAll(file.get(), bytes) && ::fsync(file.get()) == 0;
    int error = errno;
    if (!file.close() && written) {
        written = false;
        error = errno;
    }
    if (written && ::renameat(_fd, temporaryName.constData(), _fd, QFile::encodeName(name).constData()) != 0) {
        written = false;
        error = errno;
    }
    if (!written) {
        ::unlinkat(_fd, temporaryName.constData(), 0);
        return {FileWrite::NotWritten, error};
    }
    // The rename itself reaches the disk too; the file is in place whether or not this succeeds.
    ::fsync(_fd);
    return {};
}

bool UserFolder::removeFile(const QString& name) const {
    if (_fd < 0)
        return false;
    const QByteArray fileName = QFile::encodeName(name);
    struct stat status {};
    if (::fstatat(_fd, fileName.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!isUserFile(status))
        return true;
    return ::unlinkat(_fd, fileName.constData(), 0) == 0 || errno == ENOENT;
}

void UserFolder::removeLeftoverTemporaries(const std::function<bool(const QString& target)>& isTarget) const {
    const std::time_t now = std::time(nullptr);
    for (const QString& name : names()) {
        const QString target = temporaryTarget(name);
        if (target.isEmpty() || !isTarget(target))
            continue;
        const QByteArray fileName = QFile::encodeName(name);
        struct stat status {};
        if (::fstatat(_fd, fileName.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 && isUserFile(status) &&
            now - status.st_mtime > leftoverAge)
            ::unlinkat(_fd, fileName.constData(), 0);
    }
}

} // namespace platform
