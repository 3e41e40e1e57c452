#include "tavlo/qlineeditwithoutpaste.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>

namespace {

// The paste entry of a line edit's standard context menu. Newer Qt versions name the entry "edit-paste", which
// does not change with the language. Where it has no name, the entry is known by the text the toolkit gave it:
// "&Paste" translated in the line edit's context, followed by a tab and the shortcut when shortcuts are shown.
// It is translated here by the same translators as in the menu, so the comparison holds in every language.
bool isPasteEntry(const QAction* action) {
    if (action->objectName() == QLatin1String("edit-paste"))
        return true;
    const QString paste = QCoreApplication::translate("QLineEdit", "&Paste");
    const QString text = action->text();
    return text == paste || text.startsWith(paste + QLatin1Char('\t'));
}

} // namespace

QLineEditWithoutPaste::QLineEditWithoutPaste(QWidget* parent) : QLineEdit(parent) {
    // The application delivers no drag event to a widget that does not accept drops.
    setAcceptDrops(false);
}

void QLineEditWithoutPaste::keyPressEvent(QKeyEvent* event) {
    // QKeySequence::Paste holds every paste binding of the platform (Ctrl+V and Shift+Insert among them).
    if (event != nullptr && event->matches(QKeySequence::Paste)) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void QLineEditWithoutPaste::contextMenuEvent(QContextMenuEvent* event) {
    // The menu can be deleted while it runs (its line edit's window closing under it), hence the guard.
    QPointer<QMenu> menu = createStandardContextMenu();
    const QList<QAction*> actions = menu->actions();
    for (QAction* action : actions) {
        if (isPasteEntry(action)) {
            menu->removeAction(action);
            break;
        }
    }
    menu->exec(event->globalPos());
    delete menu.data();
}

void QLineEditWithoutPaste::mouseReleaseEvent(QMouseEvent* event) {
    // Where the window system has a selection clipboard (X11), releasing the middle button inserts its text.
    if (event->button() == Qt::MiddleButton) {
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}
