/*
 * Sends a Focus accessibility event for widget to listening screen readers.
 */
#include "tavlo/internal/accessibility.h"

#include <QAccessible>
#include <QWidget>

void announceFocus(QWidget* widget) {
    QAccessibleEvent event(widget, QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
}
