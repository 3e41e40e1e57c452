/*
 * Sets up the telephone-key dialog and serves the OtpProvider calls. getOtp blocks in waitForUser
 * and then reads the key field. The error methods empty and mark that field and give it a spoken
 * version of the message. The phone button asks the protocol to start the call while the dialog is
 * busy, and showFailure sorts any failure into a user-facing or an unexpected error. Typing into
 * the field clears the mark again.
 */
#include "tavlo/quorvik_ivr.h"

#include <exception>
#include <stdexcept>

#include "deps/cpp_modules/exceptions.h"
#include "protocol/longtermprotocol.h"
#include "tavlo/internal/accessibility.h"
#include "tavlo/internal/inputerror.h"
#include "tavlo/internal/taborder.h"
#include "ui_quorvik_ivr.h"

Quorvik_IVR::Quorvik_IVR(int32_t, LongTermProtocol* protocol, QWidget* parent)
    : Quorvik_Dialog(parent), _ui(std::make_unique<Ui::Quorvik_IVR>()), _protocol(protocol) {
    _ui->setupUi(this);
    setFixedDialogSize(width(), height());
    setBoldFont(_ui->lbEnterKey);
    setNormalFont(_ui->lbInfo);
    setBoldFont(_ui->lbKey);
    setNormalFont(_ui->lbError);
    _ui->lbError->setStyleSheet(errorTextStyle());
    _ui->lbError->setText(QString());
    setBoldFont(_ui->btPhoneMe);
    addLoginButtons(_ui->buttonBox);
    // Order: phone button, key field, then the login and cancel buttons.
    applyTabOrder({_ui->btPhoneMe, _ui->tbKeyValue, _ui->buttonBox});
    _ui->coloredFrame->setPalette(applyGradientBackground(height()));
    _ui->coloredFrame->setAutoFillBackground(true);
}

Quorvik_IVR::~Quorvik_IVR() = default;

void Quorvik_IVR::setOtpInfo(const QString&, const QString&, int) {}

QString Quorvik_IVR::getOtp() {
    waitForUser();
    // Read only once the accept button was pressed, so this is whatever the user left in the
    // field.
    return _ui->tbKeyValue->text();
}

void Quorvik_IVR::showError(const QString& userText, const std::exception&) {
    showErrorText(userText, userText + QStringLiteral(". Indtast nøgle igen."));
}

void Quorvik_IVR::showUnexpectedError(const std::exception& error) {
    // what() is read as Latin-1, so any other bytes in it show as different characters.
    showErrorText(tr("Der opstod en uventet fejl (%0)").arg(QString::fromLatin1(error.what())),
                  QStringLiteral("Der opstod en uventet fejl. Indtast nøgle igen."));
}

void Quorvik_IVR::showErrorText(const QString& text, const QString& accessibleName) {
    showInputError({_ui->tbKeyValue}, _ui->lbError, text);
    _ui->tbKeyValue->setFocus();
    _ui->tbKeyValue->setAccessibleName(accessibleName);
}

void Quorvik_IVR::show() {
    bringToFront();
    setFocus();
    _ui->btPhoneMe->setFocus();
    // The dialog is announced before the button, so the window is named before the control inside
    // it.
    announceFocus(this);
    announceFocus(_ui->btPhoneMe);
}

void Quorvik_IVR::close() {
    // done(1) hides the dialog as accepted and does not emit rejected, so a waitForUser still
    // running keeps waiting.
    done(1);
}

void Quorvik_IVR::setBusy() {
    Quorvik_Window::setBusy();
}

void Quorvik_IVR::setIdle() {
    Quorvik_Window::setIdle();
}

void Quorvik_IVR::on_btPhoneMe_clicked() {
    setBusy();
    // Nothing may leave a slot through the event loop, and the dialog must be usable again whatever happened,
    // so a failure is shown only once the dialog is idle; the user can then press the button again.
    std::exception_ptr failure;
    try {
        _protocol->TriggerIvr();
    } catch (...) {
        failure = std::current_exception();
    }
    setIdle();
    if (failure)
        showFailure(failure);
    // The focus goes to the key field whether or not the call started, ready for the key or for
    // another try.
    _ui->tbKeyValue->setFocus();
    announceFocus(this);
    announceFocus(_ui->tbKeyValue);
}

void Quorvik_IVR::showFailure(const std::exception_ptr& failure) {
    try {
        // Rethrowing recovers the stored exception's type for the catch clauses below.
        std::rethrow_exception(failure);
    } catch (const LocalizedException& exception) {
        showError(exception.userText, exception);
    } catch (const std::exception& exception) {
        showUnexpectedError(exception);
    } catch (...) {
        // An exception of any other type has no text, so a fixed English text is shown.
        showUnexpectedError(std::runtime_error("Unknown failure"));
    }
}

void Quorvik_IVR::on_tbKeyValue_textChanged(const QString&) {
    clearInputError({_ui->tbKeyValue}, _ui->lbError);
}
