#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <QByteArray>
#include <QString>

namespace tavlo {
namespace test {

// Opens a named pipe for writing, again and again, once a test has not finished with it by a deadline: a reader
// blocked in opening or reading it then comes back, and the test fails instead of hanging.
class PipeWatchdog {
public:
    explicit PipeWatchdog(const QString& path);
    ~PipeWatchdog();
    PipeWatchdog(const PipeWatchdog&) = delete;
    PipeWatchdog& operator=(const PipeWatchdog&) = delete;

    // Whether the deadline passed, so that something waited on the pipe.
    bool fired() const { return _fired; }

private:
    void watch();

    const QByteArray _path;
    std::mutex _mutex;
    std::condition_variable _wake;
    bool _done = false;
    std::atomic<bool> _fired{false};
    std::thread _thread; // last: it starts watching once the rest is in place
};

} // namespace test
} // namespace tavlo
