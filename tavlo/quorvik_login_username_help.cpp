/*
 * Builds the user-id help dialog from its form and hands the header, five text lines and coloured
 * frame to the shared help-dialog finishing step. Its one button accepts the dialog, and a
 * language change retranslates only this form.
 */
#include "tavlo/quorvik_login_username_help.h"

#include <QEvent>

#include "tavlo/internal/helpdialog.h"
#include "ui_quorvik_login_username_help.h"

Quorvik_Login_Username_Help::Quorvik_Login_Username_Help(QWidget* parent)
    : Quorvik_Dialog(parent), _ui(std::make_unique<Ui::Quorvik_Login_Username_Help>()) {
    _ui->setupUi(this);
    finishHelpDialog(this, _ui->lbHeader, {_ui->lbLine1, _ui->lbLine2, _ui->lbLine3, _ui->lbLine4, _ui->lbLine5},
                     _ui->coloredFrame);
}

Quorvik_Login_Username_Help::~Quorvik_Login_Username_Help() = default;

void Quorvik_Login_Username_Help::on_pushButton_clicked() {
    accept();
}

// Skips the bases: only this form's texts change with the language.
void Quorvik_Login_Username_Help::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        _ui->retranslateUi(this);
}
