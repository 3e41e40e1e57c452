#pragma once

#include <QLineEdit>

// The field for user ids, passwords and one-time codes. The user has to type them: the field refuses text from
// the clipboard and from the selection on every road a user has (paste keys, context menu, middle button,
// drag and drop), while typing and the other editing keys work as in any line edit.
class QLineEditWithoutPaste : public QLineEdit {
public:
    explicit QLineEditWithoutPaste(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};
