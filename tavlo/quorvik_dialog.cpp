/*
 * Builds the shared frame of the asking dialogs, fills a button box with an accept and a cancel
 * button, and blocks in a local event loop until the user answers. fillButtonBox creates the
 * buttons, connectButtons ties them to acceptClicked and rejectClicked, which record the answer in
 * _result, and waitForUser turns that answer into a return or a CancelException. addButtons or
 * addLoginButtons must run before waitForUser, because its loop quits only through those buttons
 * or through a rejection.
 */
#include "tavlo/quorvik_dialog.h"

#include <QDialogButtonBox>
#include <QEventLoop>
#include <QPushButton>

#include "deps/cpp_modules/exceptions.h"
#include "ui_quorvik_dialog.h"

Quorvik_Dialog::Quorvik_Dialog(QWidget* parent)
    : Quorvik_Window(parent), _dialogUi(std::make_unique<Ui::Quorvik_Dialog>()) {
    _dialogUi->setupUi(this);
    // CustomizeWindowHint switches off the default decorations, so only the title, the system menu
    // and the close button remain.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::CustomizeWindowHint |
                   Qt::WindowCloseButtonHint);
}

Quorvik_Dialog::~Quorvik_Dialog() = default;

void Quorvik_Dialog::acceptClicked() {
    _result = 1;
}

void Quorvik_Dialog::rejectClicked() {
    _result = 0;
}

void Quorvik_Dialog::fillButtonBox(QDialogButtonBox* box, const QString& acceptText) {
    // clear() deletes the buttons, including standard buttons that a form put into the box.
    box->clear();
    _acceptButton = new QPushButton(acceptText, box);
    setNormalFont(_acceptButton);
    // As the default button, the accept button answers Return anywhere in the dialog.
    _acceptButton->setDefault(true);
    box->addButton(_acceptButton, QDialogButtonBox::AcceptRole);
    _cancelButton = new QPushButton(tr("&Afbryd"), box);
    setNormalFont(_cancelButton);
    box->addButton(_cancelButton, QDialogButtonBox::RejectRole);
}

void Quorvik_Dialog::connectButtons() {
    connect(_acceptButton, &QPushButton::clicked, this, &Quorvik_Dialog::acceptClicked);
    connect(_cancelButton, &QPushButton::clicked, this, &Quorvik_Dialog::rejectClicked);
}

void Quorvik_Dialog::addButtons(QDialogButtonBox* box, const QString& acceptText) {
    fillButtonBox(box, acceptText);
    connectButtons();
    // The screen reader reads the label as given, mnemonic marker included.
    _acceptButton->setAccessibleName(acceptText + QStringLiteral(". Tryk for at fortsætte"));
    _cancelButton->setAccessibleName(QStringLiteral("Afbryd. Tryk for at afbryde"));
}

void Quorvik_Dialog::addLoginButtons(QDialogButtonBox* box) {
    fillButtonBox(box, tr("&Log på"));
    box->updateGeometry();
    connectButtons();
    _acceptButton->setAccessibleName(QStringLiteral("Log på. Tryk for at logge på"));
    _cancelButton->setAccessibleName(QStringLiteral("Afbryd. Tryk for at afbryde"));
}

void Quorvik_Dialog::waitForUser() {
    // Resetting the answer here is what makes a click made before the wait not count.
    _result = -1;
    QEventLoop loop;
    // The buttons were connected to acceptClicked and rejectClicked before these connections, so _result is
    // set by the time the loop quits.
    if (_acceptButton)
        connect(_acceptButton, &QPushButton::clicked, &loop, &QEventLoop::quit);
    if (_cancelButton)
        connect(_cancelButton, &QPushButton::clicked, &loop, &QEventLoop::quit);
    connect(this, &QDialog::rejected, &loop, &QEventLoop::quit);
    loop.exec();
    // A rejection leaves _result at -1, so it throws just as the cancel button does.
    if (_result != 1)
        throw CancelException();
}
