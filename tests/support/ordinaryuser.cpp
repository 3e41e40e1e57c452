#include "tests/support/ordinaryuser.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/testenvironment.h"

namespace tavlo {
namespace test {

namespace {

using Body = std::function<void(const QString& folder)>;

// A body does a few file operations; one still running after this long, at a tenth of this machine's speed too,
// is stuck.
constexpr std::chrono::seconds childDeadline(120);

// How the child ended, as its exit status. The sanitizers end a process with status 1, so that stays clear of
// these: any other status, or a signal, is a child that broke down.
enum ChildStatus { Passed = 0, Failed = 10, Skipped = 11, NotDropped = 12 };

// Ids no user or group has start here, well above those that systems hand out to people and services.
constexpr id_t firstFreeIdCandidate = 40000;
constexpr id_t lastFreeIdCandidate = 60000;

// The ids in the third field of the lines of /etc/passwd or /etc/group; nullopt when the file cannot be read.
std::optional<std::set<id_t>> idsNamedIn(const char* path) {
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    std::set<id_t> ids;
    while (!file.atEnd()) {
        const QList<QByteArray> fields = file.readLine().split(':');
        bool number = false;
        const id_t id = fields.size() > 2 ? fields[2].toUInt(&number) : 0;
        if (number)
            ids.insert(id);
    }
    return ids;
}

// One id for both user and group that neither file names, so that the body owns nothing but what it makes and is
// in no group that a file of the machine's admits.
std::optional<id_t> unusedId() {
    const std::optional<std::set<id_t>> users = idsNamedIn("/etc/passwd");
    const std::optional<std::set<id_t>> groups = idsNamedIn("/etc/group");
    if (!users || !groups)
        return std::nullopt;
    for (id_t id = firstFreeIdCandidate; id <= lastFreeIdCandidate; ++id) {
        if (users->count(id) == 0 && groups->count(id) == 0)
            return id;
    }
    return std::nullopt;
}

// Gives the owner every right on each folder below the path, a link not followed, so that whatever modes a body
// left behind, its folder can be removed.
void openUp(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    for (std::filesystem::directory_iterator entry(folder, ignored), end; entry != end; entry.increment(ignored)) {
        if (!entry->is_symlink(ignored) && entry->is_directory(ignored))
            openUp(entry->path());
    }
}

// The body's folder, made in base, removed with all in it at the end of the scope.
class BodyFolder {
public:
    explicit BodyFolder(const QString& base) : _path(QFile::encodeName(base).toStdString() + "/tavlo-user-XXXXXX") {
        if (::mkdtemp(_path.data()) == nullptr)
            _path.clear();
    }
    ~BodyFolder() {
        if (_path.empty())
            return;
        openUp(_path);
        std::error_code ignored;
        std::filesystem::remove_all(_path, ignored);
    }
    BodyFolder(const BodyFolder&) = delete;
    BodyFolder& operator=(const BodyFolder&) = delete;

    // Empty when the folder could not be made.
    const std::string& path() const { return _path; }

private:
    std::string _path;
};

const ::testing::TestResult* currentResult() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return test != nullptr ? test->result() : nullptr;
}

void writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        done += std::size_t(written);
    }
}

// Reads what the pipe holds now; false once the child has closed it.
bool readAvailable(int fd, std::string& text) {
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, std::size_t(got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        return got < 0; // EAGAIN: nothing more yet
    }
}

[[noreturn]] void finish(int report, ChildStatus status, const std::string& text) {
    writeAll(report, text);
    // _exit leaves the output buffers unwritten, as it leaves the parent's exit handlers and remaining tests.
    std::fflush(nullptr);
    ::_exit(status);
}

std::string failedStep(const char* step) {
    return std::string(step) + ": " + std::strerror(errno);
}

// The child's side: gives up root, runs the body and tells the parent through the report pipe how it went, the
// failures (already shown here) or the reason for a skip.
[[noreturn]] void runInChild(id_t id, const std::string& folder, int report, int partsBefore, const Body& body) {
    // The groups go first: once the user id is given up, they can no longer be changed.
    if (::setgroups(0, nullptr) != 0)
        finish(report, NotDropped, failedStep("setgroups"));
    if (::setgid(id) != 0)
        finish(report, NotDropped, failedStep("setgid"));
    if (::setuid(id) != 0)
        finish(report, NotDropped, failedStep("setuid"));
    // A process that keeps its capabilities across the change of ids would still pass every permission check.
    if (::setuid(0) == 0 || ::setgid(0) == 0)
        finish(report, NotDropped, "root could be had back after giving it up");
    if (::getuid() != id || ::geteuid() != id || ::getgid() != id || ::getegid() != id)
        finish(report, NotDropped, "the ids did not all change to " + std::to_string(id));

    try {
        for (const auto& [variable, path] : makeTestFolders(folder))
            ::setenv(variable, path.c_str(), 1);
        body(QFile::decodeName(folder.c_str()));
    } catch (const std::exception& e) {
        ADD_FAILURE() << "the body threw: " << e.what();
    } catch (...) {
        ADD_FAILURE() << "the body threw";
    }

    // Parts the test had before the fork are the parent's to report.
    std::string failures;
    std::string skip;
    if (const ::testing::TestResult* result = currentResult()) {
        for (int i = partsBefore; i < result->total_part_count(); ++i) {
            const ::testing::TestPartResult& part = result->GetTestPartResult(i);
            if (part.failed())
                failures += std::string(part.file_name() != nullptr ? part.file_name() : "?") + ':' +
                            std::to_string(part.line_number()) + ": " + part.message() + '\n';
            else if (part.skipped())
                skip = part.message();
        }
    }
    if (!failures.empty())
        finish(report, Failed, failures);
    finish(report, skip.empty() ? Passed : Skipped, skip);
}

void runHere(const Body& body) {
    const BodyFolder folder(testRoot().isEmpty() ? QDir::tempPath() : testRoot());
    ASSERT_FALSE(folder.path().empty()) << "no folder for the body: " << std::strerror(errno);
    std::vector<std::unique_ptr<ScopedEnvironmentVariable>> variables;
    for (const auto& [variable, path] : makeTestFolders(folder.path()))
        variables.push_back(std::make_unique<ScopedEnvironmentVariable>(variable, path.c_str()));
    body(QFile::decodeName(folder.path().c_str()));
}

void runAsAnotherUser(const Body& body) {
    const std::optional<id_t> id = unusedId();
    if (!id)
        GTEST_SKIP() << "no user and group id is free on this machine";
    // Root's temporary folders are closed to the body; /tmp is open to every user.
    const BodyFolder folder(QStringLiteral("/tmp"));
    ASSERT_FALSE(folder.path().empty()) << "no folder for the body: " << std::strerror(errno);
    if (::chown(folder.path().c_str(), *id, *id) != 0)
        GTEST_SKIP() << "this system does not let a folder be given to user " << *id << ": " << std::strerror(errno);

    int report[2];
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0) << std::strerror(errno);
    const int partsBefore = currentResult() != nullptr ? currentResult()->total_part_count() : 0;
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        runInChild(*id, folder.path(), report[1], partsBefore, body);
    }
    ::close(report[1]);
    if (child < 0) {
        ::close(report[0]);
        FAIL() << "no child process could be started: " << std::strerror(errno);
    }
    ::fcntl(report[0], F_SETFL, O_NONBLOCK);

    std::string text;
    bool open = true;
    int status = 0;
    pid_t ended = 0;
    const auto deadline = std::chrono::steady_clock::now() + childDeadline;
    while (std::chrono::steady_clock::now() < deadline) {
        ended = ::waitpid(child, &status, WNOHANG);
        if (ended != 0 && !(ended < 0 && errno == EINTR))
            break;
        pollfd pipe{report[0], POLLIN, 0};
        ::poll(&pipe, open ? 1 : 0, 20);
        if (open)
            open = readAvailable(report[0], text);
    }
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    readAvailable(report[0], text);
    ::close(report[0]);

    if (ended == 0)
        FAIL() << "the body, run as user " << *id << ", was still running after " << childDeadline.count()
               << " s and was killed\n"
               << text;
    if (ended != child)
        FAIL() << "the child that ran the body as user " << *id << " was lost: " << std::strerror(errno);
    if (WIFEXITED(status)) {
        switch (WEXITSTATUS(status)) {
        case Passed:
            return;
        case Failed:
            FAIL() << "the body failed as user " << *id << ":\n" << text;
        case Skipped:
            GTEST_SKIP() << text;
        case NotDropped:
            GTEST_SKIP() << "this system does not let a process give up root: " << text;
        default:
            FAIL() << "the body, run as user " << *id << ", ended with status " << WEXITSTATUS(status) << "\n" << text;
        }
    }
    FAIL() << "the body, run as user " << *id << ", ended by signal " << WTERMSIG(status) << "\n" << text;
}

} // namespace

void runAsOrdinaryUser(const Body& body) {
    if (::geteuid() == 0)
        runAsAnotherUser(body);
    else
        runHere(body);
}

} // namespace test
} // namespace tavlo
