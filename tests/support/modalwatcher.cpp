/*
 * Test helpers that keep code which blocks on a modal window or a nested event loop from hanging a
 * test. ModalWatcher polls every 10 ms from whichever event loop is running and hands the first
 * visible modal widget to its handler. DeferredAction runs its callback on the next turn of the
 * loop. Both, like runInApplicationLoop, call closeModalWindows when their deadline passes.
 * QuitRequests filters the Quit events sent to the application object and counts them.
 */
#include "tests/support/modalwatcher.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QWidget>

namespace tavlo {
namespace test {

void closeModalWindows() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || !window->isModal())
            continue;
        if (auto* dialog = qobject_cast<QDialog*>(window))
            dialog->done(QDialog::Rejected);
        else
            window->close();
    }
}

// The timers fire only from an event loop, so the watcher must exist before the blocking call
// starts one; polling then runs inside that call's own loop.
ModalWatcher::ModalWatcher(std::function<void(QWidget*)> handle, int deadlineMs) : _handle(std::move(handle)) {
    _poll.setInterval(10);
    connect(&_poll, &QTimer::timeout, this, &ModalWatcher::poll);
    _poll.start();
    _deadline.setSingleShot(true);
    connect(&_deadline, &QTimer::timeout, this, &ModalWatcher::expire);
    _deadline.start(deadlineMs);
}

void ModalWatcher::poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible())
        return;
    // Stopping the poll before calling the handler means only the first modal window is handed
    // over, even if the handler opens another.
    _poll.stop();
    _handled = true;
    _handle(modal);
}

void ModalWatcher::expire() {
    _poll.stop();
    QWidget* modal = QApplication::activeModalWidget();
    // A timeout when no window was handled, or when a handled window is still open, for example
    // one the handler only inspected.
    if (!_handled || (modal != nullptr && modal->isVisible())) {
        _timedOut = true;
        closeModalWindows();
    }
}

DeferredAction::DeferredAction(std::function<void()> action, std::function<void()> reject, int deadlineMs) {
    QTimer::singleShot(0, this, std::move(action));
    _deadline.setSingleShot(true);
    connect(&_deadline, &QTimer::timeout, this, [this, reject = std::move(reject)] {
        _timedOut = true;
        closeModalWindows();
        reject();
    });
    _deadline.start(deadlineMs);
}

QuitRequests::QuitRequests() {
    QCoreApplication::instance()->installEventFilter(this);
}

bool QuitRequests::eventFilter(QObject* watched, QEvent* event) {
    if (watched != QCoreApplication::instance() || event->type() != QEvent::Quit)
        return false;
    ++_count;
    // Returning true swallows the Quit event, so the loop keeps running.
    return true;
}

bool runInApplicationLoop(const std::function<void()>& scenario, int deadlineMs) {
    bool timedOut = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&timedOut] {
        timedOut = true;
        closeModalWindows();
        QCoreApplication::exit(1);
    });
    deadline.start(deadlineMs);
    // The scenario starts from inside exec below; exit(0) ends the loop once it returns, while the
    // deadline's exit(1) ends it otherwise.
    QTimer::singleShot(0, &deadline, [&scenario] {
        scenario();
        QCoreApplication::exit(0);
    });
    QApplication::exec();
    return !timedOut;
}

} // namespace test
} // namespace tavlo
