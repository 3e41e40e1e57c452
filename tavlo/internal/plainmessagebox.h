#pragma once

#include <QMessageBox>

class QString;
class QWidget;

// A modal box as QMessageBox's static functions make it, with its text shown as plain text: the text can hold what
// a server or a certificate it issued says (a holder's name, an error text), which must not bring formatting or
// links of its own into our window. Returns the button the user chose, or NoButton.
QMessageBox::StandardButton showPlainMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                                const QString& text, QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
