#pragma once

#include <QAccessible>
#include <QAccessibleEvent>
#include <QList>
#include <QObject>
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

namespace tavlo {
namespace test {

// Switches accessibility on, as a connecting screen reader would, and records the objects of the Focus events
// raised while it lives (Qt's own, raised when a widget takes the focus, and those the dialogs raise).
class FocusAnnouncements {
public:
    FocusAnnouncements() {
        recorded().clear();
        _previous = QAccessible::installUpdateHandler(&record);
        platform()->setActive(true);
    }
    ~FocusAnnouncements() {
        platform()->setActive(false);
        QAccessible::installUpdateHandler(_previous);
    }
    FocusAnnouncements(const FocusAnnouncements&) = delete;
    FocusAnnouncements& operator=(const FocusAnnouncements&) = delete;

    const QList<QObject*>& objects() const { return recorded(); }
    void clear() { recorded().clear(); }

private:
    static QList<QObject*>& recorded() {
        static QList<QObject*> objects;
        return objects;
    }
    static void record(QAccessibleEvent* event) {
        if (event->type() == QAccessible::Focus)
            recorded() << event->object();
    }
    // Only the platform layer switches accessibility on.
    static QPlatformAccessibility* platform() { return QGuiApplicationPrivate::platformIntegration()->accessibility(); }

    QAccessible::UpdateHandler _previous = nullptr;
};

} // namespace test
} // namespace tavlo
