#include "tests/support/modalwatcher.h"

#include <QApplication>
#include <QDialog>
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
    _poll.stop();
    _handled = true;
    _handle(modal);
}

void ModalWatcher::expire() {
    _poll.stop();
    QWidget* modal = QApplication::activeModalWidget();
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

} // namespace test
} // namespace tavlo
