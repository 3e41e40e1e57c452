/*
 * Runs an event loop until quit() or a single-shot timer ends it, and records which of the two
 * ended it.
 */
#include "protocol/qeventloopwithtimeout.h"

QEventLoopWithTimeout::QEventLoopWithTimeout(int timeoutMs) : _timeoutMs(timeoutMs) {
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, &QEventLoopWithTimeout::timeout);
}

int QEventLoopWithTimeout::exec() {
    _timer.start(_timeoutMs);
    _timedOut = false;
    const int result = _loop.exec(QEventLoop::AllEvents);
    _timer.stop();
    return result;
}

void QEventLoopWithTimeout::timeout() {
    _timedOut = true;
    _loop.quit();
}

void QEventLoopWithTimeout::quit() {
    // A quit after the timer already fired clears its mark, so the later ending decides
    // timedOut().
    _timedOut = false;
    _loop.quit();
}
