#pragma once

#include <QByteArray>
#include <QPushButton>
#include <QWidget>

namespace tavlo {
namespace test {

// What a person (and a screen reader) sees of the main window at one moment: whether its buttons can be pressed
// and which cursor is over it.
struct MainWindowLook {
    bool showEnabled = false;
    bool getEnabled = false;
    bool quitEnabled = false;
    bool windowEnabled = false;
    Qt::CursorShape cursor = Qt::ArrowCursor;

    // An operation runs: the two operation buttons cannot be pressed and the wait cursor shows; the window and
    // its Quit button stay live.
    bool busy() const {
        return !showEnabled && !getEnabled && quitEnabled && windowEnabled && cursor == Qt::WaitCursor;
    }
    // Back to normal: every button can be pressed, under the ordinary cursor.
    bool idle() const { return showEnabled && getEnabled && quitEnabled && windowEnabled && cursor == Qt::ArrowCursor; }

    QByteArray text() const {
        return QByteArray("show ") + (showEnabled ? "enabled" : "disabled") + ", get " +
               (getEnabled ? "enabled" : "disabled") + ", quit " + (quitEnabled ? "enabled" : "disabled") +
               ", window " + (windowEnabled ? "enabled" : "disabled") + ", cursor shape " +
               QByteArray::number(int(cursor));
    }
};

inline MainWindowLook lookAt(const QWidget& window) {
    const auto enabled = [&](const char* name) {
        const auto* button = window.findChild<QPushButton*>(QLatin1String(name));
        return button != nullptr && button->isEnabled();
    };
    MainWindowLook look;
    look.showEnabled = enabled("pbShowClientCertificates");
    look.getEnabled = enabled("pbGetServerCertificate");
    look.quitEnabled = enabled("pbQuit");
    look.windowEnabled = window.isEnabled();
    look.cursor = window.cursor().shape();
    return look;
}

} // namespace test
} // namespace tavlo
