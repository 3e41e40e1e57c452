/*
 * Lets tests make chosen system calls fail with a chosen errno, run an action once just before a
 * call, or count the bytes read, each limited to paths that a predicate accepts. SystemCallFault,
 * BeforeSystemCall and BytesRead objects add themselves to one process-wide registry when built
 * and leave it when destroyed, and each one concerns only the thread that built it. Each __wrap_
 * function asks the registry about its call, giving it a path that is worked out only when needed,
 * and then either sets errno and returns -1 or calls the system's own function.
 */
#include "tests/support/systemcallfaults.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <mutex>
#include <optional>

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The system's own calls, which the linker names __real_<call> in a binary that wraps them.
extern "C" {
int __real_fstatat(int dirfd, const char* path, struct stat* status, int flags);
int __real_openat(int dirfd, const char* path, int flags, ...);
int __real_fchmod(int fd, mode_t mode);
ssize_t __real_write(int fd, const void* buffer, size_t count);
ssize_t __real_read(int fd, void* buffer, size_t count);
int __real_fsync(int fd);
int __real_close(int fd);
int __real_renameat(int oldDirfd, const char* oldPath, int newDirfd, const char* newPath);
int __real_unlinkat(int dirfd, const char* path, int flags);
}

namespace tavlo {
namespace test {

namespace {

// Whether anything is armed: while nothing is, a wrapped call costs one load before the system's own.
std::atomic<int> armed{0};

// Reads the /proc/self link of the descriptor, or the working folder for AT_FDCWD. The length
// comes from readlink because readlink does not end the text with a null. An empty string means
// the link could not be read.
QString pathOfDescriptor(int fd) {
    const QByteArray link = fd == AT_FDCWD ? QByteArray("/proc/self/cwd") : "/proc/self/fd/" + QByteArray::number(fd);
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link.constData(), target, sizeof target);
    return length > 0 ? QFile::decodeName(QByteArray(target, int(length))) : QString();
}

// An absolute name is returned as it stands. A relative name is joined to the folder that dirfd
// names, so a dirfd open on /tmp/x with "a.ini" gives "/tmp/x/a.ini". Parts such as ".." are kept.
QString pathAt(int dirfd, const char* name) {
    const QString decoded = QFile::decodeName(name);
    if (decoded.startsWith(QLatin1Char('/')))
        return decoded;
    return pathOfDescriptor(dirfd) + QLatin1Char('/') + decoded;
}

// The path as the system names it, the folder's links resolved; the last part is taken as it stands.
QString systemPath(const QString& path) {
    // A descriptor's /proc link shows the resolved folder, so theFile compares against this form.
    // The file itself may not exist yet. If the folder cannot be resolved, the path is returned
    // unchanged.
    const QFileInfo info(path);
    const QString folder = QFileInfo(info.path()).canonicalFilePath();
    return folder.isEmpty() ? path : folder + QLatin1Char('/') + info.fileName();
}

} // namespace

// All three lists share one mutex. They hold pointers to objects they do not own, which add and
// remove themselves.
struct FaultRegistry {
    std::mutex mutex;
    std::vector<SystemCallFault*> faults;
    std::vector<BeforeSystemCall*> actions;
    std::vector<BytesRead*> counters;

    static FaultRegistry& instance() {
        static FaultRegistry registry;
        return registry;
    }

    // Runs what must happen before the call, then gives the error that the call must fail with, or 0 when no fault
    // of this thread concerns it.
    int intercept(SystemCall call, const std::function<QString()>& path) {
        // This is the fast path for every wrapped call while no object is registered.
        if (armed.load() == 0)
            return 0;
        // The action runs outside the lock: it may make calls of its own.
        if (const std::function<void()> action = takeAction(call, path))
            action();
        const std::lock_guard<std::mutex> lock(mutex);
        std::optional<QString> resolved;
        for (SystemCallFault* fault : faults) {
            if (fault->_call != call || fault->_thread != std::this_thread::get_id())
                continue;
            // The path is resolved at most once per call, and only when an entry for this call and
            // thread exists, since resolving costs a readlink.
            if (!resolved)
                resolved = path();
            // The first matching fault in the order of registration wins. Later faults are not
            // counted.
            if (fault->_matches(*resolved)) {
                ++fault->_hits;
                return fault->_error;
            }
        }
        return 0;
    }

    // _ran is set under the lock, so each action runs once, even if the action itself triggers the
    // same call. A copy of the function is returned so it can run after the lock is released.
    std::function<void()> takeAction(SystemCall call, const std::function<QString()>& path) {
        const std::lock_guard<std::mutex> lock(mutex);
        std::optional<QString> resolved;
        for (BeforeSystemCall* action : actions) {
            if (action->_ran || action->_call != call || action->_thread != std::this_thread::get_id())
                continue;
            if (!resolved)
                resolved = path();
            if (action->_matches(*resolved)) {
                action->_ran = true;
                return action->_action;
            }
        }
        return {};
    }

    // A failed or empty read adds nothing. Every matching counter of this thread adds the bytes,
    // whereas among faults only the first match counts.
    void countRead(int fd, ssize_t bytes) {
        if (armed.load() == 0 || bytes <= 0)
            return;
        const std::lock_guard<std::mutex> lock(mutex);
        std::optional<QString> resolved;
        for (BytesRead* counter : counters) {
            if (counter->_thread != std::this_thread::get_id())
                continue;
            if (!resolved)
                resolved = pathOfDescriptor(fd);
            if (counter->_matches(*resolved))
                counter->_bytes += bytes;
        }
    }

    // armed counts the entries of all three lists together, so it drops to zero only when every
    // list is empty. Because of that, add and remove must come in pairs.
    template <typename T> void add(std::vector<T*>& list, T* item) {
        const std::lock_guard<std::mutex> lock(mutex);
        list.push_back(item);
        ++armed;
    }

    template <typename T> void remove(std::vector<T*>& list, T* item) {
        const std::lock_guard<std::mutex> lock(mutex);
        list.erase(std::remove(list.begin(), list.end(), item), list.end());
        --armed;
    }
};

const char* nameOf(SystemCall call) {
    switch (call) {
    case SystemCall::FStatAt:
        return "fstatat";
    case SystemCall::OpenAt:
        return "openat";
    case SystemCall::FChmod:
        return "fchmod";
    case SystemCall::Write:
        return "write";
    case SystemCall::FSync:
        return "fsync";
    case SystemCall::Close:
        return "close";
    case SystemCall::RenameAt:
        return "renameat";
    case SystemCall::UnlinkAt:
        return "unlinkat";
    }
    return "?";
}

// The folder is made canonical once, when the predicate is made, so the folder must exist then. If
// it does not, the empty result never equals an absolute path's folder. The predicate matches a
// direct child whose name starts with '.' and contains ".tavlo-tmp-", for example
// "<folder>/.settings.ini.tavlo-tmp-1a2b".
PathMatch temporaryIn(const QString& folder) {
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return [canonical](const QString& path) {
        const QFileInfo info(path);
        return info.path() == canonical && info.fileName().startsWith(QLatin1Char('.')) &&
               info.fileName().contains(QLatin1String(".tavlo-tmp-"));
    };
}

// This is an exact match against the canonical form, which is what the /proc link of a descriptor
// opened on the folder shows.
PathMatch theFolder(const QString& folder) {
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return [canonical](const QString& path) { return path == canonical; };
}

PathMatch theFile(const QString& file) {
    const QString resolved = systemPath(file);
    return [resolved](const QString& path) { return path == resolved; };
}

// The fault is armed from construction on and concerns only the calls of the constructing thread.
SystemCallFault::SystemCallFault(SystemCall call, int error, PathMatch matches)
    : _call(call), _error(error), _matches(std::move(matches)), _thread(std::this_thread::get_id()) {
    FaultRegistry::instance().add(FaultRegistry::instance().faults, this);
}

SystemCallFault::~SystemCallFault() {
    FaultRegistry::instance().remove(FaultRegistry::instance().faults, this);
}

int SystemCallFault::hits() const {
    const std::lock_guard<std::mutex> lock(FaultRegistry::instance().mutex);
    return _hits;
}

BeforeSystemCall::BeforeSystemCall(SystemCall call, PathMatch matches, std::function<void()> action)
    : _call(call), _matches(std::move(matches)), _action(std::move(action)), _thread(std::this_thread::get_id()) {
    FaultRegistry::instance().add(FaultRegistry::instance().actions, this);
}

BeforeSystemCall::~BeforeSystemCall() {
    FaultRegistry::instance().remove(FaultRegistry::instance().actions, this);
}

bool BeforeSystemCall::ran() const {
    const std::lock_guard<std::mutex> lock(FaultRegistry::instance().mutex);
    return _ran;
}

BytesRead::BytesRead(PathMatch matches) : _matches(std::move(matches)), _thread(std::this_thread::get_id()) {
    FaultRegistry::instance().add(FaultRegistry::instance().counters, this);
}

BytesRead::~BytesRead() {
    FaultRegistry::instance().remove(FaultRegistry::instance().counters, this);
}

qint64 BytesRead::bytes() const {
    const std::lock_guard<std::mutex> lock(FaultRegistry::instance().mutex);
    return _bytes;
}

// The table is built once, on first use, and each entry names one step of writing through a
// temporary file together with the errno to fail it with.
const std::vector<WritePathFault>& writePathFaults() {
    static const std::vector<WritePathFault> faults = {
        {"no temporary can be made: no free inode", SystemCall::OpenAt, ENOSPC, false, true},
        {"the temporary's mode cannot be set", SystemCall::FChmod, EPERM, false, true},
        {"writing the temporary fails: the disk is full", SystemCall::Write, ENOSPC, false, true},
        {"flushing the temporary to the disk fails", SystemCall::FSync, EIO, false, true},
        {"closing the temporary reports a delayed write error", SystemCall::Close, EDQUOT, false, true},
        {"renaming the temporary over the file fails", SystemCall::RenameAt, EIO, false, true},
        {"flushing the folder after the rename fails", SystemCall::FSync, EIO, true, false},
    };
    return faults;
}

} // namespace test
} // namespace tavlo

using tavlo::test::FaultRegistry;
using tavlo::test::SystemCall;

namespace {

// This follows the system-call convention: errno holds the error and the result is -1.
int failWith(int error) {
    errno = error;
    return -1;
}

} // namespace

extern "C" {

int __wrap_fstatat(int dirfd, const char* path, struct stat* status, int flags) {
    if (const int error =
            FaultRegistry::instance().intercept(SystemCall::FStatAt, [&] { return tavlo::test::pathAt(dirfd, path); }))
        return failWith(error);
    return __real_fstatat(dirfd, path, status, flags);
}

// The mode is read from the variable arguments only when O_CREAT or O_TMPFILE is set, because only
// then does the caller pass one. O_TMPFILE shares bits with O_DIRECTORY, which is why the whole
// mask is compared. When no mode was passed, the system's call receives 0 and ignores it.
int __wrap_openat(int dirfd, const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    if (const int error =
            FaultRegistry::instance().intercept(SystemCall::OpenAt, [&] { return tavlo::test::pathAt(dirfd, path); }))
        return failWith(error);
    return __real_openat(dirfd, path, flags, mode);
}

int __wrap_fchmod(int fd, mode_t mode) {
    if (const int error =
            FaultRegistry::instance().intercept(SystemCall::FChmod, [fd] { return tavlo::test::pathOfDescriptor(fd); }))
        return failWith(error);
    return __real_fchmod(fd, mode);
}

ssize_t __wrap_write(int fd, const void* buffer, size_t count) {
    if (const int error =
            FaultRegistry::instance().intercept(SystemCall::Write, [fd] { return tavlo::test::pathOfDescriptor(fd); }))
        return failWith(error);
    return __real_write(fd, buffer, count);
}

// Reads are never made to fail; they are only counted. errno is saved and put back because
// countRead may make calls of its own, such as readlink, that change it.
ssize_t __wrap_read(int fd, void* buffer, size_t count) {
    const ssize_t got = __real_read(fd, buffer, count);
    const int error = errno;
    FaultRegistry::instance().countRead(fd, got);
    errno = error;
    return got;
}

int __wrap_fsync(int fd) {
    if (const int error =
            FaultRegistry::instance().intercept(SystemCall::FSync, [fd] { return tavlo::test::pathOfDescriptor(fd); }))
        return failWith(error);
    return __real_fsync(fd);
}

// The path is resolved before the descriptor is released, since afterwards its /proc link is gone.
// The system's close always runs, so the descriptor is freed even when an error is reported.
int __wrap_close(int fd) {
    const int error =
        FaultRegistry::instance().intercept(SystemCall::Close, [fd] { return tavlo::test::pathOfDescriptor(fd); });
    const int result = __real_close(fd);
    return error != 0 ? failWith(error) : result;
}

// The match is made on the source path only, for example the temporary file rather than the file
// it replaces.
int __wrap_renameat(int oldDirfd, const char* oldPath, int newDirfd, const char* newPath) {
    if (const int error = FaultRegistry::instance().intercept(SystemCall::RenameAt,
                                                              [&] { return tavlo::test::pathAt(oldDirfd, oldPath); }))
        return failWith(error);
    return __real_renameat(oldDirfd, oldPath, newDirfd, newPath);
}

int __wrap_unlinkat(int dirfd, const char* path, int flags) {
    if (const int error =
            FaultRegistry::instance().intercept(SystemCall::UnlinkAt, [&] { return tavlo::test::pathAt(dirfd, path); }))
        return failWith(error);
    return __real_unlinkat(dirfd, path, flags);
}
}
