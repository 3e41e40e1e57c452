#pragma once

#include <QMessageBox>

#include "protocol/messageboxprovider.h"

// Modal message boxes with the program's icon, one "OK" button and a screen-reader name made of title and
// text. Holds no state: every box lives for one call.
class MessageBoxProviderImpl : public MessageBoxProvider {
public:
    MessageBoxProviderImpl() = default;

    void showErrorDialog(const QString& title, const QString& text, const QString& informativeText,
                         const QString& detailedText, QWidget* parent) override;
    void showInfoDialog(const QString& title, const QString& text, const QString& informativeText,
                        const QString& detailedText, QWidget* parent) override;

private:
    static void showMessageBox(QMessageBox::Icon symbol, const QString& accessibleSeparator, const QString& title,
                               const QString& text, const QString& informativeText, const QString& detailedText,
                               QWidget* parent);
};
