/*
 * Sets up the modal form for the certificate download and answers the calls the download flow
 * makes on it through the provider interface. get calls waitForUser and then hands back what the
 * two fields and the checkbox hold at that moment. Both show-error methods put a message in the
 * info label and place it at the start of the user-id field's accessible name, and any later edit
 * in either field undoes both. Each help button opens a separate modal help dialog.
 */
#include "tavlo/dialoggetcertificate.h"

#include <initializer_list>

#include "deps/cpp_modules/exceptions.h"
#include "logging/SimpleLogManager.h"
#include "tavlo/internal/inputerror.h"
#include "tavlo/internal/taborder.h"
#include "tavlo/quorvik_login_password_help.h"
#include "tavlo/quorvik_login_username_help.h"
#include "ui_dialoggetcertificate.h"

static Zarn::Quorvik::Logging::IQuorvikLogger* const logger =
    Zarn::Quorvik::Logging::getLogManager()->getLogger("tavlo/dialoggetcertificate");

namespace {

// What a screen reader says on entering the user-id field; after an error the error text goes in front.
const QString userNameAccessibleName = QStringLiteral(
    "Brugernavn. Indtast dit brugernavn her. Dette kan være C P R nummer, tavlo nummer eller selvvalgt bruger I D");

} // namespace

DialogGetCertificate::DialogGetCertificate(QWidget* parent)
    : Quorvik_Dialog(parent), _ui(std::make_unique<Ui::DialogGetCertificate>()) {
    logger->trace(__LINE__,
                  QStringLiteral("%1 enter").arg(QStringLiteral("DialogGetCertificate::DialogGetCertificate")));
    setModal(true);
    _ui->setupUi(this);
    // Comes after setupUi, so width() and height() are the size the form was laid out at.
    setFixedDialogSize(width(), height());
    _ui->coloredFrame->setPalette(applyGradientBackground(250));
    _ui->coloredFrame->setAutoFillBackground(true);
    for (QWidget* widget :
         std::initializer_list<QWidget*>{_ui->lblUsername, _ui->lbInfo, _ui->labelLoginChoices, _ui->lblPassword,
                                         _ui->cbGetNewestCertOnly, _ui->btnPasswordHelp, _ui->btnUserIdHelp})
        setNormalFont(widget);
    // The & makes H the button's keyboard mnemonic (Alt+H).
    addButtons(_ui->buttonBox, tr("&Hent certifikat"));
    // Each help button comes straight after the field it explains, so Tab reaches it before moving
    // on.
    applyTabOrder({_ui->txtUserName, _ui->btnUserIdHelp, _ui->txtPassword, _ui->btnPasswordHelp,
                   _ui->cbGetNewestCertOnly, _ui->buttonBox});
}

DialogGetCertificate::~DialogGetCertificate() {
    logger->trace(__LINE__,
                  QStringLiteral("%1 enter").arg(QStringLiteral("DialogGetCertificate::~DialogGetCertificate")));
}

void DialogGetCertificate::get(QString& userId, QString& password, bool& newestOnly) {
    waitForUser();
    userId = _ui->txtUserName->text();
    password = _ui->txtPassword->text();
    newestOnly = _ui->cbGetNewestCertOnly->isChecked();
}

// The cause is neither shown nor logged. The accessible name becomes userText, then "Prøv igen.",
// then the usual prompt, and it is set before the focus moves so that a screen reader announcing
// the focused field speaks the error first.
void DialogGetCertificate::showError(const QString& userText, const std::exception&) {
    showErrorText(userText);
    _ui->txtUserName->setAccessibleName(userText + QStringLiteral(" Prøv igen. ") + userNameAccessibleName);
    _ui->txtUserName->setFocus(Qt::OtherFocusReason);
}

void DialogGetCertificate::showUnexpectedError(const std::exception& error) {
    // what() is read as Latin-1; arg fills %0 because it is the lowest-numbered marker in the
    // text.
    showErrorText(tr("Der opstod en uventet fejl (%0)").arg(QString::fromLatin1(error.what())));
    _ui->txtUserName->setAccessibleName(QStringLiteral("Der opstod en uventet fejl. Prøv igen. ") +
                                        userNameAccessibleName);
    _ui->txtUserName->setFocus(Qt::OtherFocusReason);
}

void DialogGetCertificate::showErrorText(const QString& text) {
    showInputError({_ui->txtPassword, _ui->txtUserName}, _ui->lbInfo, text);
}

void DialogGetCertificate::show() {
    setVisible(true);
}

void DialogGetCertificate::close() {
    done(1);
}

void DialogGetCertificate::setBusy() {
    Quorvik_Window::setBusy();
}

void DialogGetCertificate::setIdle() {
    Quorvik_Window::setIdle();
}

void DialogGetCertificate::on_btnPasswordHelp_clicked() {
    // With no parent the help is its own top-level window; exec returns when it is closed, and the
    // object ends with this slot.
    Quorvik_Login_Password_Help help(nullptr);
    help.exec();
}

void DialogGetCertificate::on_btnUserIdHelp_clicked() {
    Quorvik_Login_Username_Help help(nullptr);
    help.exec();
}

void DialogGetCertificate::on_txtUserName_textChanged(const QString&) {
    clearErrorState();
}

void DialogGetCertificate::on_txtPassword_textChanged(const QString&) {
    clearErrorState();
}

// Putting back the plain name stops a screen reader from speaking an error that no longer applies.
void DialogGetCertificate::clearErrorState() {
    clearInputError({_ui->txtPassword, _ui->txtUserName}, _ui->lbInfo);
    _ui->txtUserName->setAccessibleName(userNameAccessibleName);
}
