/*
 * Builds the one-time-key help dialog: once the form is set up, the shared help-dialog step gets
 * the header, four text labels and the coloured frame. Its button accepts the dialog, and language
 * changes retranslate this form.
 */
#include "tavlo/quorvik_otp_help.h"

#include <QEvent>

#include "tavlo/internal/helpdialog.h"
#include "ui_quorvik_otp_help.h"

Quorvik_OTP_Help::Quorvik_OTP_Help(QWidget* parent)
    : Quorvik_Dialog(parent), _ui(std::make_unique<Ui::Quorvik_OTP_Help>()) {
    _ui->setupUi(this);
    finishHelpDialog(this, _ui->lbHeader, {_ui->lbLine1, _ui->lbLine2start, _ui->lbLine2end, _ui->label_4},
                     _ui->coloredFrame);
}

Quorvik_OTP_Help::~Quorvik_OTP_Help() = default;

void Quorvik_OTP_Help::on_pushButton_clicked() {
    accept();
}

// Skips the bases: only this form's texts change with the language.
void Quorvik_OTP_Help::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        _ui->retranslateUi(this);
}
