/*
 * Sets up, and later checks, a folder of leftover temporaries for tests of code that sweeps them.
 * leftByAKilledWrite forks a child that drops its file-size limit to zero and runs the write, so
 * the kernel kills it with SIGXFSZ at its first byte, then compares the folder's names before and
 * after. LeftoverTable runs that twice to learn the program's form of temporary names, plants real
 * temporaries beside look-alikes of several kinds, ages them, and keeps one row per entry saying
 * whether a sweep must remove it. expectSwept and expectUntouched then check every row against the
 * folder.
 */
#include "tests/support/leftovertemporaries.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <thread>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/testenvironment.h"

namespace tavlo {
namespace test {

namespace {

// A killed write is over in moments; a child that is still there by then is stuck, and is ended.
constexpr std::chrono::seconds childDeadline(60);

// Every entry, hidden ones, links, pipes and folders included, so that any new name the killed
// write made shows up; . and .. are left out so that two listings compare by names alone.
QStringList namesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// Gives "<unreadable>" when the file cannot be opened, which no planted content equals, so such a
// file fails the content checks.
QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// The kernel ends a process with SIGXFSZ when it writes beyond its file-size limit: with the limit at zero, the
// first byte written kills the writer after it has made its temporary and before anything is renamed.
[[noreturn]] void runKilledAtFirstByte(const std::function<void()>& write) {
    // A core dump after the SIGXFSZ death would be one more file written by the child; with the
    // core limit at zero none is made.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    // Only the soft limit goes to zero; the hard limit stays as read.
    rlimit size{};
    ::getrlimit(RLIMIT_FSIZE, &size);
    size.rlim_cur = 0;
    ::setrlimit(RLIMIT_FSIZE, &size);
    // The default action of SIGXFSZ ends the process; a handler, or an ignored signal inherited
    // from the parent, would instead let the write fail with EFBIG and carry on.
    std::signal(SIGXFSZ, SIG_DFL);
    // The forked child has the forking thread's signal mask; unblocking the signal makes sure it
    // is delivered and not held.
    sigset_t fileSize;
    sigemptyset(&fileSize);
    sigaddset(&fileSize, SIGXFSZ);
    ::pthread_sigmask(SIG_UNBLOCK, &fileSize, nullptr);
    // An exception from the write must not unwind into the test code copied into this child; every
    // way the write returns ends in _exit(0), which the parent reads as not killed.
    try {
        write();
    } catch (...) {
    }
    ::_exit(0);
}

} // namespace

// The names are listed before the fork and after the child has been reaped, so only what the child
// made counts. On a failed fork, a child past the deadline, or one that ends any way but by
// SIGXFSZ, a test failure is added and the list is empty.
QStringList leftByAKilledWrite(const QString& folder, const std::function<void()>& write) {
    const QStringList before = namesIn(folder);
    // Flushes stdio before the fork so that output buffered in the parent is not also held in the
    // child's copy of the buffers.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        ADD_FAILURE() << "no child process could be started";
        return {};
    }
    // The child never comes back from here.
    if (child == 0)
        runKilledAtFirstByte(write);

    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + childDeadline;
    pid_t ended = 0;
    // Polls every 10 ms instead of blocking, so that a stuck child can be killed at the deadline;
    // ended stays 0 while the child runs.
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Past the deadline the child is killed and then reaped, so that no zombie is left, and the
    // test fails.
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        ADD_FAILURE() << "the write did not end by the deadline";
        return {};
    }
    // A failing waitpid (ended negative), a normal exit and death by any other signal all end
    // here.
    if (ended != child || !WIFSIGNALED(status) || WTERMSIG(status) != SIGXFSZ) {
        ADD_FAILURE() << "the write was not killed in its middle";
        return {};
    }
    // Names present now and not before, in the order of the listing.
    QStringList left;
    for (const QString& name : namesIn(folder)) {
        if (!before.contains(name))
            left << name;
    }
    return left;
}

// The two temporaries must share all but their last six characters; that shared part is the form
// from which every look-alike name is built. Any failed step adds a test failure and returns with
// _valid still false.
LeftoverTable::LeftoverTable(const QString& folder, const QString& name, const QString& otherName,
                             const std::function<void()>& write)
    : _folder(folder) {
    // The second killed write runs the sweep of its own writer first, while the first one's temporary is young.
    const QStringList first = leftByAKilledWrite(folder, write);
    const QStringList second = leftByAKilledWrite(folder, write);
    // Exactly one new name each: more would mean the writer leaves other files, none would mean it
    // left nothing.
    if (first.size() != 1 || second.size() != 1) {
        ADD_FAILURE() << "a killed write left " << first.join(u',').toStdString() << " and "
                      << second.join(u',').toStdString() << ", not one temporary each";
        return;
    }
    const QString old = first.front();
    const QString young = second.front();
    // Names of the program's form are made from the temporaries the killed writes left: the same name with other
    // random letters, or for another name.
    if (old.count(name) != 1 || old.size() <= 6 || old.chopped(6) != young.chopped(6)) {
        // The name must occur once in the temporary so that replace() in formFor swaps exactly
        // that occurrence.
        ADD_FAILURE() << "the temporaries " << old.toStdString() << " and " << young.toStdString()
                      << " do not differ in six random letters at the end only";
        return;
    }
    // For example, with name "data.json", old ".data.json.Ab12Cd" and young ".data.json.Xy34Zw",
    // form is ".data.json." and formFor("other.json", "Qr56St") gives ".other.json.Qr56St".
    const QString form = old.chopped(6);
    const auto formFor = [&](const QString& target, const char* letters) {
        return QString(form).replace(name, target) + QLatin1String(letters);
    };

    // Every planted link points here; its content is checked after each sweep, so a sweep that
    // writes or removes through a link is caught.
    _linkTarget = folder + QStringLiteral("/notes.txt");
    {
        QFile notes(_linkTarget);
        if (!notes.open(QIODevice::WriteOnly) || notes.write("notes") != 5) {
            ADD_FAILURE() << "cannot write " << _linkTarget.toStdString();
            return;
        }
    }
    // Each row holds the text for the trace, the entry's name, its kind, whether a sweep must
    // remove it, and for files the content expected afterwards. Only two rows are leftovers: the
    // killed write's temporary over a minute old and the other file's old temporary; every other
    // row is a name a sweep must leave, by letter count, line break, missing leading part, unknown
    // target name or kind.
    _rows = {
        {"a killed write's temporary, over a minute old", old, Kind::File, true, contentOf(folder + u'/' + old)},
        {"a killed write's temporary, half a minute old", young, Kind::File, false, contentOf(folder + u'/' + young)},
        {"an old temporary of the other file's", formFor(otherName, "Qr56St"), Kind::File, true, "half a file"},
        {"a person's <name>.backup", name + QStringLiteral(".backup"), Kind::File, false, "a backup"},
        {"a person's <name>.orig01", name + QStringLiteral(".orig01"), Kind::File, false, "an original"},
        {"<name>.Ab12Cd, a person's or an earlier build's", name + QStringLiteral(".Ab12Cd"), Kind::File, false,
         "a copy"},
        {"<name>, a line break, .Notes1", name + QStringLiteral("\n.Notes1"), Kind::File, false, "notes"},
        {"the program's form with a line break after the name", formFor(name + u'\n', "Nl34Br"), Kind::File, false,
         "a line break"},
        {"the program's form with a line break at the end", form + QStringLiteral("Ab12Cd\n"), Kind::File, false,
         "a line break"},
        {"the program's form with five letters", form + QStringLiteral("Ab12C"), Kind::File, false, "five"},
        {"the program's form with seven letters", form + QStringLiteral("Ab12Cde"), Kind::File, false, "seven"},
        {"the program's form for a name of no such file", formFor(QStringLiteral("notes.txt"), "Ab12Cd"), Kind::File,
         false, "notes"},
        {"the program's form without its leading part", (form + QStringLiteral("Vw78Xy")).mid(1), Kind::File, false,
         "shown"},
        {"a link of the program's form", form + QStringLiteral("Lk56Mn"), Kind::Link, false, {}},
        {"a named pipe of the program's form", form + QStringLiteral("Pp78Qq"), Kind::Pipe, false, {}},
        {"a folder of the program's form", form + QStringLiteral("Dd90Ee"), Kind::Folder, false, {}},
    };
    // Planted like the rest, but kept in the table only when it can be handed to another user;
    // otherwise it is removed again, so that the folder holds no entry the checks do not cover.
    const Row anotherUsers{"another user's file of the program's form", form + QStringLiteral("Ou12Fi"), Kind::File,
                           false, "another user's"};
    for (const Row& row : _rows)
        plant(row);
    plant(anotherUsers);
    if (giveToAnotherUser(folder + u'/' + anotherUsers.name))
        _rows.push_back(anotherUsers);
    else
        ::unlink(QFile::encodeName(folder + u'/' + anotherUsers.name).constData());

    // The sweep takes the time from the coarse clock, which can still show the second before the one that makeOld
    // reads from the precise clock: ages stand well clear of the minute on either side.
    for (const Row& row : _rows) {
        // 70 s and 30 s put the killed writes' temporaries on either side of the minute; every
        // other entry is an hour old, so whether it goes depends on its name and kind alone.
        const int age = row.name == old ? 70 : row.name == young ? 30 : 3600;
        if (!makeOld(folder + u'/' + row.name, age, row.kind == Kind::Link)) {
            ADD_FAILURE() << "cannot age " << row.what;
            return;
        }
    }
    // Valid only when no failure has been added in the test so far, those of plant() included,
    // whose EXPECT_TRUE does not return early.
    _valid = !::testing::Test::HasFailure();
}

// A file already present, such as a killed write's own temporary, is kept with its content; links,
// pipes and folders are always made new, so an entry already at their name makes planting fail.
void LeftoverTable::plant(const Row& row) {
    const QString path = _folder + u'/' + row.name;
    const QByteArray encoded = QFile::encodeName(path);
    bool planted = true;
    switch (row.kind) {
    case Kind::File:
        if (!statusOf(path)) {
            QFile file(path);
            planted = file.open(QIODevice::WriteOnly) && file.write(row.content) == row.content.size();
        }
        break;
    case Kind::Link:
        planted = ::symlink(QFile::encodeName(_linkTarget).constData(), encoded.constData()) == 0;
        break;
    case Kind::Pipe:
        // Owner-only permissions for the pipe and the folder.
        planted = ::mkfifo(encoded.constData(), 0600) == 0;
        break;
    case Kind::Folder:
        planted = ::mkdir(encoded.constData(), 0700) == 0;
        break;
    }
    EXPECT_TRUE(planted) << "cannot put " << row.what << " in place";
}

// After a sweep, rows marked leftover must be gone; every other row, and every row when swept is
// false, must still exist with its kind and, for files, its content unchanged.
void LeftoverTable::expect(bool swept) const {
    for (const Row& row : _rows) {
        SCOPED_TRACE(row.what);
        const QString path = _folder + u'/' + row.name;
        const std::optional<struct stat> status = statusOf(path);
        if (swept && row.leftover) {
            EXPECT_FALSE(status) << "still there";
            continue;
        }
        if (!status) {
            ADD_FAILURE() << "removed";
            continue;
        }
        switch (row.kind) {
        case Kind::File:
            EXPECT_TRUE(S_ISREG(status->st_mode));
            EXPECT_EQ(contentOf(path), row.content);
            break;
        case Kind::Link:
            EXPECT_TRUE(S_ISLNK(status->st_mode));
            break;
        case Kind::Pipe:
            EXPECT_TRUE(S_ISFIFO(status->st_mode));
            break;
        case Kind::Folder:
            EXPECT_TRUE(S_ISDIR(status->st_mode));
            break;
        }
    }
    // Checked in both cases, so that a change made through a planted link is caught.
    EXPECT_EQ(contentOf(_linkTarget), QByteArray("notes"));
}

void LeftoverTable::expectSwept() const {
    expect(true);
}

void LeftoverTable::expectUntouched() const {
    expect(false);
}

} // namespace test
} // namespace tavlo
