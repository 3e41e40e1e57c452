#pragma once

#include <functional>

#include <QObject>
#include <QPointer>
#include <QTimer>

class QWidget;

namespace tavlo {
namespace test {

// Handles the modal window that the code under test opens and waits for (exec, a message box, a nested event
// loop). Create it before the call that blocks: it polls the event loop that the call runs and hands the first
// modal window that appears to handle, which inspects it and closes it. Should nothing appear, or handle leave
// the window open, the deadline closes every modal window, so the test fails instead of hanging.
class ModalWatcher : public QObject {
public:
    explicit ModalWatcher(std::function<void(QWidget*)> handle, int deadlineMs = 10000);

    // A modal window appeared and was given to handle.
    bool handled() const { return _handled; }
    // The deadline had to close a window (or none ever appeared).
    bool timedOut() const { return _timedOut; }

private:
    void poll();
    void expire();

    std::function<void(QWidget*)> _handle;
    QTimer _poll;
    QTimer _deadline;
    bool _handled = false;
    bool _timedOut = false;
};

// Runs action from the event loop once the current call starts waiting, with the same deadline as above:
// if the wait has not ended by then, every modal window is closed and reject is called so the wait ends.
class DeferredAction : public QObject {
public:
    DeferredAction(std::function<void()> action, std::function<void()> reject, int deadlineMs = 10000);

    bool timedOut() const { return _timedOut; }

private:
    QTimer _deadline;
    bool _timedOut = false;
};

// Closes every visible modal window; dialogs are rejected so that their exec returns.
void closeModalWindows();

// Counts the application's requests to quit while it lives, and keeps them from ending anything, so that a test
// can go on looking at the windows after one. The application asks only while its own event loop runs (outside
// it QCoreApplication::quit does nothing): look for requests inside runInApplicationLoop.
class QuitRequests : public QObject {
public:
    QuitRequests();

    int count() const { return _count; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int _count = 0;
};

// Runs scenario from inside the application's own event loop, as the program runs, and returns once it is done.
// Should the scenario not be done by the deadline, every modal window is closed and every event loop ended, and
// false is returned.
bool runInApplicationLoop(const std::function<void()>& scenario, int deadlineMs = 60000);

} // namespace test
} // namespace tavlo
