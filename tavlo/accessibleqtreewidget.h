#pragma once

#include <QTreeWidget>

class QKeyEvent;

// A tree widget that tells its owner about every arrow key after handling it, so that the owner can have a
// screen reader read the selected row again even when the key did not move the selection.
class AccessibleQTreeWidget : public QTreeWidget {
    Q_OBJECT

public:
    explicit AccessibleQTreeWidget(QWidget* parent = nullptr);

signals:
    // Carries the key event that the tree has just handled.
    void arrowKeyPressed(QKeyEvent* event);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
