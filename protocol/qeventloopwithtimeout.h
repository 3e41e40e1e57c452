#pragma once

#include <QEventLoop>
#include <QObject>
#include <QTimer>

// An event loop that ends on quit() or after a time-out, and tells afterwards which of the two it was.
class QEventLoopWithTimeout : public QObject {
    Q_OBJECT
public:
    explicit QEventLoopWithTimeout(int timeoutMs);

    // Runs the loop (all events) until quit() or the time-out; returns the event loop's result.
    int exec();
    // True when the last exec() ended by the time-out.
    bool timedOut() const { return _timedOut; }

public slots:
    void timeout();
    void quit();

private:
    int _timeoutMs;
    bool _timedOut = false;
    QEventLoop _loop;
    // A timer of our own, restarted by every exec(): a time-out left over from an earlier run cannot end a
    // later one.
    QTimer _timer;
};
