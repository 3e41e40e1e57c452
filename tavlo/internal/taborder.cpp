/*
 * Chains setTabOrder over each consecutive pair of the given widgets.
 */
#include "tavlo/internal/taborder.h"

#include <QWidget>

void applyTabOrder(std::initializer_list<QWidget*> widgets) {
    // Example: {a, b, c} sets a to b, then b to c; one widget or none sets nothing.
    QWidget* previous = nullptr;
    for (QWidget* widget : widgets) {
        if (previous != nullptr)
            QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
}
