/*
 * Sets up the user-id and password dialog and serves its provider calls. get blocks in
 * waitForUser, then hands back both fields. The error methods empty and mark both fields, show the
 * message below them, and give the user-id field a spoken name that puts the message before its
 * usual description. Typing in either field restores the plain state and the usual name. Each help
 * button opens its help dialog modally.
 */
#include "tavlo/quorvik_login.h"

#include <QColor>
#include <QPalette>

#include "deps/cpp_modules/exceptions.h"
#include "tavlo/internal/inputerror.h"
#include "tavlo/internal/taborder.h"
#include "tavlo/quorvik_login_password_help.h"
#include "tavlo/quorvik_login_username_help.h"
#include "ui_quorvik_login.h"

namespace {

// The user-id field's spoken name while no error is shown; the error names end with it.
const QString userAccessibleName = QStringLiteral(
    "Bruger I D. Indtast bruger I D her. Dette kan være C P R nummer, tavlo nummer eller selvvalgt bruger I D.");

} // namespace

Quorvik_Login::Quorvik_Login(QWidget* parent) : Quorvik_Dialog(parent), _ui(std::make_unique<Ui::Quorvik_Login>()) {
    _ui->setupUi(this);
    setFixedDialogSize(width(), height());
    setNormalFont(_ui->lbUser);
    setNormalFont(_ui->lbInfo);
    setNormalFont(_ui->lbPassword);
    setNormalFont(_ui->lbPasswordInfo);
    _ui->lbPasswordInfo->setText(QString());
    setNormalFont(_ui->btPassword);
    setNormalFont(_ui->btUser);
    addButtons(_ui->buttonBox, tr("&Næste"));
    _ui->coloredFrame->setPalette(applyGradientBackground(height()));
    _ui->coloredFrame->setAutoFillBackground(true);
    // The error label fills the scroll area, which would otherwise paint over the gradient.
    const QPalette transparent{QColor(Qt::transparent)};
    _ui->scrollArea->setPalette(transparent);
    _ui->lbPasswordInfo->setPalette(transparent);
    // Deletes the form's empty content widget.
    _ui->scrollArea->setWidget(_ui->lbPasswordInfo);
    // Cleared because the object it pointed to has been deleted.
    _ui->scrollAreaWidgetContents = nullptr;
    applyTabOrder({_ui->tbUser, _ui->btUser, _ui->tbPassword, _ui->btPassword, _ui->scrollArea, _ui->buttonBox});
}

Quorvik_Login::~Quorvik_Login() = default;

void Quorvik_Login::get(QString& userId, QString& password) {
    waitForUser();
    userId = _ui->tbUser->text();
    password = _ui->tbPassword->text();
}

void Quorvik_Login::showError(const QString& userText, const std::exception&) {
    // The spoken name is the message, then " Prøv igen. ", then the usual description, so the
    // error is heard before the field's purpose.
    showErrorText(userText, userText + QStringLiteral(" Prøv igen. ") + userAccessibleName);
}

void Quorvik_Login::showUnexpectedError(const std::exception& error) {
    showErrorText(tr("Der opstod en uventet fejl (%0)").arg(QString::fromLatin1(error.what())),
                  QStringLiteral("Der opstod en uventet fejl. Prøv igen. ") + userAccessibleName);
}

void Quorvik_Login::showErrorText(const QString& text, const QString& userAccessibleNameWithError) {
    // Emptying the fields runs clearErrorState, which resets the spoken name, so the error name
    // has to be set after this call, as it is.
    showInputError({_ui->tbUser, _ui->tbPassword}, _ui->lbPasswordInfo, text);
    _ui->tbUser->setAccessibleName(userAccessibleNameWithError);
    // The focus goes to the first field once both have been emptied.
    _ui->tbUser->setFocus();
}

void Quorvik_Login::show() {
    // This only brings the window forward; no focus is set or announced here.
    bringToFront();
}

void Quorvik_Login::close() {
    // done(1) accepts without emitting rejected, so a waitForUser still running keeps waiting.
    done(1);
}

void Quorvik_Login::setBusy() {
    Quorvik_Window::setBusy();
}

void Quorvik_Login::setIdle() {
    Quorvik_Window::setIdle();
}

void Quorvik_Login::on_tbPassword_textChanged(const QString&) {
    clearErrorState();
}

void Quorvik_Login::on_tbUser_textChanged(const QString&) {
    clearErrorState();
}

void Quorvik_Login::clearErrorState() {
    clearInputError({_ui->tbUser, _ui->tbPassword}, _ui->lbPasswordInfo);
    // This undoes the error text that showErrorText put into the spoken name.
    _ui->tbUser->setAccessibleName(userAccessibleName);
}

void Quorvik_Login::on_btUser_clicked() {
    // Without a parent, the help window is a top-level window of its own; exec runs it modally,
    // and it is destroyed when the slot returns.
    Quorvik_Login_Username_Help help(nullptr);
    help.exec();
}

void Quorvik_Login::on_btPassword_clicked() {
    Quorvik_Login_Password_Help help(nullptr);
    help.exec();
}
