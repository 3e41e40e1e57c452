#pragma once

#include <functional>
#include <thread>
#include <vector>

#include <QString>
#include <QtGlobal>

// Makes the file calls of the program fail on purpose, the way a full disk, a quota, a failing device or a file
// system that refuses a change makes them fail, or lets another program's change come just before one of them, so
// that tests can see what the program does then. A test binary
// that links this library has the calls below, as its own code makes them, routed through it by the linker
// (--wrap); calls that other libraries make, such as the toolkit's, go straight to the system. A call that no
// fault concerns goes through unchanged.

namespace tavlo {
namespace test {

enum class SystemCall { FStatAt, OpenAt, FChmod, Write, FSync, Close, RenameAt, UnlinkAt };

const char* nameOf(SystemCall call);

// Which calls a fault concerns, by the path of what they work on as the system names it (links resolved): for a
// call on a descriptor, the path it was opened at; for a rename, the old name.
using PathMatch = std::function<bool(const QString& path)>;
// The temporaries that the program writes in the folder before renaming them over a file: ".<name>.tavlo-tmp-XXXXXX".
PathMatch temporaryIn(const QString& folder);
PathMatch theFolder(const QString& folder);
PathMatch theFile(const QString& path);

// While it lives, every call of that kind that this thread makes on a matching path fails with the error. A failing
// close releases the descriptor all the same, as the system's does; every other failing call changes nothing.
class SystemCallFault {
public:
    SystemCallFault(SystemCall call, int error, PathMatch matches);
    ~SystemCallFault();
    SystemCallFault(const SystemCallFault&) = delete;
    SystemCallFault& operator=(const SystemCallFault&) = delete;

    // How many calls it made fail: none means the program never made the call.
    int hits() const;

private:
    friend struct FaultRegistry;
    SystemCall _call;
    int _error;
    PathMatch _matches;
    int _hits = 0;
    std::thread::id _thread;
};

// While it lives, runs the action once, just before the first call of that kind that this thread makes on a matching
// path: what another program might do at that very moment, such as putting something else at the path.
class BeforeSystemCall {
public:
    BeforeSystemCall(SystemCall call, PathMatch matches, std::function<void()> action);
    ~BeforeSystemCall();
    BeforeSystemCall(const BeforeSystemCall&) = delete;
    BeforeSystemCall& operator=(const BeforeSystemCall&) = delete;

    bool ran() const;

private:
    friend struct FaultRegistry;
    SystemCall _call;
    PathMatch _matches;
    std::function<void()> _action;
    bool _ran = false;
    std::thread::id _thread;
};

// Counts the bytes that this thread's reads take from matching files while it lives.
class BytesRead {
public:
    explicit BytesRead(PathMatch matches);
    ~BytesRead();
    BytesRead(const BytesRead&) = delete;
    BytesRead& operator=(const BytesRead&) = delete;

    qint64 bytes() const;

private:
    friend struct FaultRegistry;
    PathMatch _matches;
    qint64 _bytes = 0;
    std::thread::id _thread;
};

// One table of the ways a write through a temporary can fail, from making the temporary to flushing the folder
// after the rename, for every writer of the program's files that goes that way.
struct WritePathFault {
    const char* what;
    SystemCall call;
    int error;
    bool onFolder; // the call works on the folder itself, not on the temporary
    // Whether the write must be reported failed, with the old file kept. Flushing the folder comes after the rename:
    // the new file stands by then, and the write has happened.
    bool failsTheWrite;
};
const std::vector<WritePathFault>& writePathFaults();

} // namespace test
} // namespace tavlo
