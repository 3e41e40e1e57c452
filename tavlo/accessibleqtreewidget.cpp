/*
 * Relays arrow keys from a tree widget. Each key press is first handled by the base tree, which
 * may move the current row. Any of the four arrow keys is then announced through arrowKeyPressed
 * with the same event. Other keys pass without a signal, and entry and exit are traced to the
 * logger.
 */
#include "tavlo/accessibleqtreewidget.h"

#include <QKeyEvent>

#include "logging/SimpleLogManager.h"

static Zarn::Quorvik::Logging::IQuorvikLogger* const logger =
    Zarn::Quorvik::Logging::getLogManager()->getLogger("tavlo/accessibleqtreewidget");

AccessibleQTreeWidget::AccessibleQTreeWidget(QWidget* parent) : QTreeWidget(parent) {}

void AccessibleQTreeWidget::keyPressEvent(QKeyEvent* event) {
    logger->trace(__LINE__, QStringLiteral("%1 enter").arg(QLatin1String("AccessibleQTreeWidget::keyPressEvent")));
    // The tree moves the current row first, so the owner sees where the key has taken it.
    logger->trace(__LINE__, "Call super function");
    QTreeWidget::keyPressEvent(event);
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
        logger->trace(__LINE__, "Arrow key pressed");
        emit arrowKeyPressed(event);
        break;
    default:
        break;
    }
    logger->trace(__LINE__, QStringLiteral("%1 exit").arg(QLatin1String("AccessibleQTreeWidget::keyPressEvent")));
}
