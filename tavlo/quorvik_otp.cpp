/*
 * Runs the one-time-key dialog. The constructor styles, orders and sizes the form once. setOtpInfo
 * then fills in the card number, the code number and the keys-left text, and stores the code
 * number, which every later accessible name for the key field repeats. getOtp returns the field's
 * text as typed once waitForUser returns. The two error methods mark the field, show the text and
 * give the field a spoken name that asks for the key again; typing clears that mark. The help
 * buttons open their help dialogs modally.
 */
#include "tavlo/quorvik_otp.h"

#include <initializer_list>

#include <QEvent>

#include "deps/cpp_modules/exceptions.h"
#include "tavlo/internal/accessibility.h"
#include "tavlo/internal/inputerror.h"
#include "tavlo/internal/taborder.h"
#include "tavlo/quorvik_otp_cardnumber_help.h"
#include "tavlo/quorvik_otp_help.h"
#include "ui_quorvik_otp.h"

namespace {

// A card number of ten characters is easier to compare with the card in groups: X111111111 reads X111-111-111.
// Any other length is shown as it is.
QString displayedCardNumber(const QString& cardNumber) {
    if (cardNumber.size() != 10)
        return cardNumber;
    return cardNumber.left(4) + QLatin1Char('-') + cardNumber.mid(4, 3) + QLatin1Char('-') + cardNumber.right(3);
}

} // namespace

Quorvik_OTP::Quorvik_OTP(QWidget* parent) : Quorvik_Dialog(parent), _ui(std::make_unique<Ui::Quorvik_OTP>()) {
    _ui->setupUi(this);
    setNormalFont(_ui->lbInfo);
    setBoldFont(_ui->lbEnterKey);
    for (QWidget* widget : std::initializer_list<QWidget*>{_ui->lbKeyCardNumber, _ui->lbOTPNumberValue, _ui->lbError,
                                                           _ui->btHelpKeyCardNumber, _ui->tbKeyValue, _ui->btHelpKey})
        setNormalFont(widget);
    addLoginButtons(_ui->buttonBox);
    applyTabOrder({_ui->tbKeyValue, _ui->btHelpKeyCardNumber, _ui->btHelpKey, _ui->buttonBox});
    // The gradient below uses this same height, so its fade ends at the dialog's bottom edge.
    setFixedDialogSize(width(), height());
    _ui->coloredFrame->setPalette(applyGradientBackground(height()));
    _ui->coloredFrame->setAutoFillBackground(true);
    _ui->lbError->setText(QString());
    _ui->tbKeyValue->setFocus();
}

Quorvik_OTP::~Quorvik_OTP() = default;

void Quorvik_OTP::setOtpInfo(const QString& cardNumber, const QString& codeNumber, int keysLeft) {
    const QString card = displayedCardNumber(cardNumber);
    _ui->lbKeyCardNumber->setText(QStringLiteral("Nøglekort: %1").arg(card));
    _ui->lbOTPNumberValue->setText(codeNumber);
    // keysLeft picks one of three texts: zero and one get their own wording, and any other count,
    // negative included, goes into the plural text through %1.
    if (keysLeft == 0)
        _ui->lbInfo->setText(tr("Sidste nøgle på dette kort.<br>Brug nyt kort næste gang."));
    else if (keysLeft == 1)
        _ui->lbInfo->setText(tr("Du har 1 nøgle tilbage."));
    else
        _ui->lbInfo->setText(tr("Du har %1 nøgler tilbage.").arg(keysLeft));
    // Kept for the error and text-change handlers, which rebuild the field's accessible name from
    // it.
    _codeNumber = codeNumber;
    _ui->tbKeyValue->setAccessibleName(QStringLiteral("Indtast nøgle. Du skal bruge kode nummer ") + codeNumber +
                                       QStringLiteral(" fra nøglekortet ") + card + QStringLiteral(". "));
    bringToFront();
    focusKeyField();
}

QString Quorvik_OTP::getOtp() {
    waitForUser();
    return _ui->tbKeyValue->text();
}

// The cause is not shown. The user text is shown, and the spoken name adds the request to type the
// key again with the same code number.
void Quorvik_OTP::showError(const QString& userText, const std::exception&) {
    showErrorText(userText,
                  userText + QStringLiteral(". Indtast nøgle igen. Du skal bruge kode nummer ") + _codeNumber);
}

void Quorvik_OTP::showUnexpectedError(const std::exception& error) {
    showErrorText(tr("Der opstod en uventet fejl (%0)").arg(QString::fromLatin1(error.what())),
                  QStringLiteral("Der opstod en uventet fejl. Indtast nøgle igen. Du skal bruge kode nummer ") +
                      _codeNumber);
}

void Quorvik_OTP::showErrorText(const QString& text, const QString& accessibleName) {
    showInputError({_ui->tbKeyValue}, _ui->lbError, text);
    _ui->tbKeyValue->setAccessibleName(accessibleName);
    _ui->tbKeyValue->setFocus();
}

void Quorvik_OTP::show() {
    bringToFront();
    setFocus();
    focusKeyField();
}

void Quorvik_OTP::focusKeyField() {
    _ui->tbKeyValue->setFocus();
    announceFocus(this);
    announceFocus(_ui->tbKeyValue);
}

void Quorvik_OTP::close() {
    // Ends the dialog with result code 1.
    done(1);
}

void Quorvik_OTP::setBusy() {
    Quorvik_Window::setBusy();
}

void Quorvik_OTP::setIdle() {
    Quorvik_Window::setIdle();
}

void Quorvik_OTP::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        _ui->retranslateUi(this);
}

void Quorvik_OTP::on_btHelpKey_clicked() {
    // With no parent the help dialog is a window of its own; exec blocks until its button accepts
    // it.
    Quorvik_OTP_Help help(nullptr);
    help.exec();
}

void Quorvik_OTP::on_btHelpKeyCardNumber_clicked() {
    Quorvik_OTP_CardNumber_Help help(nullptr);
    help.exec();
}

// Any edit removes the error mark and restores the plain spoken name, so an old error is not
// announced for new input.
void Quorvik_OTP::on_tbKeyValue_textChanged(const QString&) {
    clearInputError({_ui->tbKeyValue}, _ui->lbError);
    _ui->tbKeyValue->setAccessibleName(QStringLiteral("Nøgle. Indtast din nøgle her. Du skal bruge kode nummer ") +
                                       _codeNumber);
    _ui->tbKeyValue->setFocus();
}
