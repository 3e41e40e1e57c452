/*
 * A background thread waits ten seconds for the destructor's signal; if none comes, it opens the
 * named pipe for writing every 50 ms until the destructor sets _done and joins it.
 */
#include "tests/support/pipewatchdog.h"

#include <chrono>

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace tavlo {
namespace test {

PipeWatchdog::PipeWatchdog(const QString& path) : _path(QFile::encodeName(path)), _thread([this] { watch(); }) {}

PipeWatchdog::~PipeWatchdog() {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _done = true;
    }
    _wake.notify_all();
    _thread.join();
}

void PipeWatchdog::watch() {
    std::unique_lock<std::mutex> lock(_mutex);
    const auto done = [this] { return _done; };
    if (_wake.wait_for(lock, std::chrono::seconds(10), done))
        return;
    _fired = true;
    while (!_done) {
        // With O_NONBLOCK the open fails at once when no reader is present; a reader waiting in
        // open is released, and the immediate close gives a blocked read end-of-file.
        const int fd = ::open(_path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
        _wake.wait_for(lock, std::chrono::milliseconds(50), done);
    }
}

} // namespace test
} // namespace tavlo
