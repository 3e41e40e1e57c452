/*
 * Provides the dialog base class and the shared styling helpers. The base sets up its form with a
 * title bar that has only a title, refuses to close while disabled, and switches between busy and
 * idle through the cursor and the enabled state. The free helpers give widgets a 12-pixel Arial
 * font and a red error border, and build a gradient palette.
 */
#include "tavlo/quorvik_window.h"

#include <QCloseEvent>
#include <QEvent>
#include <QFont>
#include <QLinearGradient>

#include "ui_quorvik_window.h"

Quorvik_Window::Quorvik_Window(QWidget* parent) : QDialog(parent), _ui(std::make_unique<Ui::Quorvik_Window>()) {
    _ui->setupUi(this);
    // CustomizeWindowHint makes Qt drop its default title-bar buttons, so only the title hint
    // takes effect.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
}

Quorvik_Window::~Quorvik_Window() = default;

void Quorvik_Window::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        _ui->retranslateUi(this);
}

void Quorvik_Window::closeEvent(QCloseEvent* event) {
    // setBusy disables the window, so a disabled window here means a busy one.
    if (!isEnabled()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void Quorvik_Window::setFixedDialogSize(int width, int height) {
    setFixedWidth(width);
    setFixedHeight(height);
}

void Quorvik_Window::bringToFront() {
    setVisible(true);
    raise();
    activateWindow();
}

void Quorvik_Window::setBusy() {
    setCursor(Qt::WaitCursor);
    setEnabled(false);
    update();
}

void Quorvik_Window::setIdle() {
    unsetCursor();
    setEnabled(true);
    update();
}

namespace {

void setArialFont(QWidget* widget, QFont::Weight weight) {
    QFont font = widget->font();
    font.setPixelSize(12);
    font.setWeight(weight);
    font.setFamily(QStringLiteral("Arial"));
    widget->setFont(font);
}

} // namespace

void setNormalFont(QWidget* widget) {
    setArialFont(widget, QFont::Normal);
}

void setBoldFont(QWidget* widget) {
    setArialFont(widget, QFont::Bold);
}

void markInvalidInput(QWidget* widget) {
    // 254, not 255: the same red as the dialogs' error texts.
    widget->setStyleSheet(QStringLiteral("border: 2px solid rgb(254,0,0);"));
}

void clearInputMark(QWidget* widget) {
    widget->setStyleSheet(QString());
}

QPalette applyGradientBackground(int height) {
    QPalette palette;
    QLinearGradient gradient(0, 0, 0, height);
    // An alpha of 25 out of 255 makes the top only a faint blue tint.
    gradient.setColorAt(0, QColor(1, 152, 225, 25));
    gradient.setColorAt(1, palette.window().color());
    palette.setBrush(QPalette::Window, QBrush(gradient));
    return palette;
}
