/*
 * Runs a modal QMessageBox whose text is never read as rich text, and reports which standard
 * button closed it.
 */
#include "tavlo/internal/plainmessagebox.h"

#include <QString>
#include <QWidget>

QMessageBox::StandardButton showPlainMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                                const QString& text, QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton defaultButton) {
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    // With NoButton no default is set, and QMessageBox picks one from the button roles.
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    box.exec();
    // If the box closed without a button click, clickedButton() is null and this yields NoButton.
    return box.standardButton(box.clickedButton());
}
