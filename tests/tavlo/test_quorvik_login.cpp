/*
 * Tests the log-on dialog Quorvik_Login through its UserIdAndPasswordProvider interface, with no
 * server involved. Each test builds the dialog itself, finds its widgets by object name through
 * Form and, where needed, shows it and waits until it is active with showActive. The checks cover
 * the fixed form, tab order, what get returns for each way of answering, how errors are shown and
 * cleared by the first keystroke, scrolling of long errors, focus on show, deletion through the
 * interface, and the help buttons.
 */
#include <memory>
#include <stdexcept>

#include <QDialogButtonBox>
#include <QLabel>
#include <QLinearGradient>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include "deps/cpp_modules/exceptions.h"
#include "tavlo/qlineeditwithoutpaste.h"
#include "tavlo/quorvik_login.h"
#include "tests/support/qtestmain.h"
#include "tests/tavlo/dialogtesting.h"

namespace {

using namespace tavlo::test;

// The user field's accessible name with no error shown. The spoken error names in
// errorThenOneKeystroke end with it.
const QString restingUser = QStringLiteral(
    "Bruger I D. Indtast bruger I D her. Dette kan være C P R nummer, tavlo nummer eller selvvalgt bruger I D.");

struct Form {
    explicit Form(Quorvik_Login& dialog)
        : user(child<QLineEdit>(dialog, "tbUser")), password(child<QLineEdit>(dialog, "tbPassword")),
          error(child<QLabel>(dialog, "lbPasswordInfo")), scrollArea(child<QScrollArea>(dialog, "scrollArea")),
          box(child<QDialogButtonBox>(dialog, "buttonBox")) {}
    QPushButton* accept() const { return acceptButton(box); }
    QPushButton* cancel() const { return cancelButton(box); }

    QLineEdit* user;
    QLineEdit* password;
    QLabel* error;
    QScrollArea* scrollArea;
    QDialogButtonBox* box;
};

// show is called through the provider interface, the way the program uses it. QVERIFY leaves only
// this helper, so the calling test carries on after a failed wait, which QtTest still records.
void showActive(Quorvik_Login& dialog) {
    static_cast<UserIdAndPasswordProvider&>(dialog).show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
}

// Chooses between showError with a given text and showUnexpectedError.
enum class Failure { Refusal, Unexpected };

} // namespace

Q_DECLARE_METATYPE(Failure)

class TestQuorvikLogin : public QObject {
    Q_OBJECT

private slots:
    void form();
    void tabOrder();
    void get_data();
    void get();
    void errorThenOneKeystroke_data();
    void errorThenOneKeystroke();
    void longErrorScrollsVertically();
    void showLeavesTheFocus();
    void deletingTheProviderDeletesTheDialog();
    void helpButtons_data();
    void helpButtons();
};

void TestQuorvikLogin::form() {
    Quorvik_Login dialog;
    const Form form(dialog);
    QCOMPARE(dialog.metaObject()->className(), "Quorvik_Login");
    // The interface pointer is taken with static_cast, so the comparison holds wherever the base
    // sits inside the dialog.
    QCOMPARE(dialog.qt_metacast("UserIdAndPasswordProvider"),
             static_cast<void*>(static_cast<UserIdAndPasswordProvider*>(&dialog)));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.minimumSize(), QSize(231, 297));
    QCOMPARE(dialog.maximumSize(), QSize(231, 297));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Log på"));
    QCOMPARE(dialog.accessibleName(), QStringLiteral("Log på. Indtast bruger ID og adgangskode for at logge på"));

    for (QLineEdit* field : {form.user, form.password})
        QVERIFY(dynamic_cast<QLineEditWithoutPaste*>(field) != nullptr);
    QCOMPARE(form.password->echoMode(), QLineEdit::Password);
    QCOMPARE(form.user->accessibleName(), restingUser);

    // The error label, emptied, is the scroll area's content; the form's placeholder content is gone.
    QCOMPARE(form.scrollArea->widget(), form.error);
    QVERIFY(dialog.findChild<QWidget*>(QStringLiteral("scrollAreaWidgetContents")) == nullptr);
    QCOMPARE(form.error->text(), QString());
    // The emptied error label still has an accessible name, "OK".
    QCOMPARE(form.error->accessibleName(), QStringLiteral("OK"));
    QCOMPARE(form.error->palette().color(QPalette::Window).alpha(), 0);
    QCOMPARE(form.scrollArea->palette().color(QPalette::Window).alpha(), 0);
    QCOMPARE(form.scrollArea->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // Taking no focus keeps the scroll area out of the tab chain checked in tabOrder.
    QCOMPARE(form.scrollArea->focusPolicy(), Qt::NoFocus);

    QCOMPARE(form.box->buttons().size(), 2);
    QCOMPARE(form.accept()->text(), QStringLiteral("&Næste"));
    QCOMPARE(form.accept()->accessibleName(), QStringLiteral("&Næste. Tryk for at fortsætte"));
    QCOMPARE(form.cancel()->text(), QStringLiteral("&Afbryd"));

    const QBrush background = child<QWidget>(dialog, "coloredFrame")->palette().brush(QPalette::Window);
    QCOMPARE(static_cast<const QLinearGradient*>(background.gradient())->finalStop(), QPointF(0, 297));
}

// Six Tab steps from the user field pass its help button, the password field and its help button,
// accept and cancel, then come back to the user field.
void TestQuorvikLogin::tabOrder() {
    Quorvik_Login dialog;
    const Form form(dialog);
    showActive(dialog);
    // The scroll area takes no focus, so Tab passes over it.
    const QList<QWidget*> expected = {child<QWidget>(dialog, "btUser"),
                                      form.password,
                                      child<QWidget>(dialog, "btPassword"),
                                      form.accept(),
                                      form.cancel(),
                                      form.user};
    QCOMPARE(tabSequence(form.user, expected.size()), expected);
}

// get hands back exactly what was typed. Blanks and non-ASCII letters are kept, and empty fields
// are accepted. In the cancelled rows the old values must stay untouched.
void TestQuorvikLogin::get_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<bool>("cancelled");
    QTest::newRow("Næste") << QStringLiteral("bruger") << QStringLiteral("hemmelig") << Answer::AcceptButton << false;
    QTest::newRow("Enter, blanks kept") << QStringLiteral(" bruger ") << QStringLiteral(" æ ø ") << Answer::EnterKey
                                        << false;
    QTest::newRow("empty") << QString() << QString() << Answer::AcceptButton << false;
    QTest::newRow("cancel button") << QStringLiteral("bruger") << QStringLiteral("x") << Answer::CancelButton << true;
    QTest::newRow("Escape") << QStringLiteral("bruger") << QStringLiteral("x") << Answer::EscapeKey << true;
    QTest::newRow("close button") << QStringLiteral("bruger") << QStringLiteral("x") << Answer::CloseButton << true;
}

void TestQuorvikLogin::get() {
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(Answer, answer);
    QFETCH(bool, cancelled);

    Quorvik_Login dialog;
    const Form form(dialog);
    showActive(dialog);
    UserIdAndPasswordProvider& provider = dialog;

    QString userId = QStringLiteral("old user");
    QString secret = QStringLiteral("old password");
    tavlo::test::DeferredAction act(
        [&] {
            QTest::keyClicks(form.user, user);
            QTest::keyClicks(form.password, password);
            // Enter is pressed in the password field. The other answers start from the user field.
            give(dialog, form.box, answer == Answer::EnterKey ? form.password : form.user, answer);
        },
        [&] { dialog.reject(); });
    if (cancelled) {
        // A cancel throws before either output string is written.
        QVERIFY_THROWS_EXCEPTION(CancelException, provider.get(userId, secret));
        QCOMPARE(userId, QStringLiteral("old user"));
        QCOMPARE(secret, QStringLiteral("old password"));
    } else {
        provider.get(userId, secret);
        QCOMPARE(userId, user);
        QCOMPARE(secret, password);
    }
    QVERIFY(!act.timedOut());
}

// The spoken name is the error, " Prøv igen. " and then the resting user name. With the cause
// "Timeout", the unexpected row shows "Der opstod en uventet fejl (Timeout)" but speaks it without
// the parenthesised part.
void TestQuorvikLogin::errorThenOneKeystroke_data() {
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<bool>("typeInPassword");
    QTest::addColumn<QString>("shownText");
    QTest::addColumn<QString>("spokenText");
    const QString refusal = QStringLiteral("Forkert adgangskode.");
    const QString unexpected = QStringLiteral("Der opstod en uventet fejl (Timeout)");
    QTest::newRow("refusal, then the user field")
        << Failure::Refusal << false << refusal << refusal + QStringLiteral(" Prøv igen. ") + restingUser;
    QTest::newRow("refusal, then the password field")
        << Failure::Refusal << true << refusal << refusal + QStringLiteral(" Prøv igen. ") + restingUser;
    QTest::newRow("unexpected, then the password field")
        << Failure::Unexpected << true << unexpected
        << QStringLiteral("Der opstod en uventet fejl. Prøv igen. ") + restingUser;
}

// Both fields are emptied and framed, and the focus goes to the user field. One keystroke in
// either field clears the look of both fields and the label, and sets the user field's spoken name
// back to restingUser.
void TestQuorvikLogin::errorThenOneKeystroke() {
    QFETCH(Failure, failure);
    QFETCH(bool, typeInPassword);
    QFETCH(QString, shownText);
    QFETCH(QString, spokenText);

    Quorvik_Login dialog;
    const Form form(dialog);
    showActive(dialog);
    UserIdAndPasswordProvider& provider = dialog;
    QTest::keyClicks(form.user, QStringLiteral("bruger"));
    QTest::keyClicks(form.password, QStringLiteral("forkert"));

    const std::runtime_error cause("Timeout");
    if (failure == Failure::Refusal)
        provider.showError(shownText, cause);
    else
        provider.showUnexpectedError(cause);
    QCOMPARE(form.user->text(), QString());
    QCOMPARE(form.password->text(), QString());
    QCOMPARE(form.user->styleSheet(), redFrame);
    QCOMPARE(form.password->styleSheet(), redFrame);
    QCOMPARE(form.error->styleSheet(), redText);
    QCOMPARE(form.error->text(), shownText);
    QCOMPARE(form.user->accessibleName(), spokenText);
    QTRY_COMPARE(QApplication::focusWidget(), form.user);

    QTest::keyClick(typeInPassword ? form.password : form.user, Qt::Key_X);
    QCOMPARE(form.user->styleSheet(), QString());
    QCOMPARE(form.password->styleSheet(), QString());
    QCOMPARE(form.error->styleSheet(), QString());
    QCOMPARE(form.error->text(), QString());
    QCOMPARE(form.user->accessibleName(), restingUser);
}

// Twelve copies of one sentence make a text too long for the area.
void TestQuorvikLogin::longErrorScrollsVertically() {
    Quorvik_Login dialog;
    const Form form(dialog);
    showActive(dialog);
    QString text;
    for (int i = 0; i < 12; ++i)
        text += QStringLiteral("Serveren afviste forespørgslen. ");
    dialog.showError(text, std::runtime_error("refused"));
    // The label wraps at the area's width and grows downwards; only the vertical bar appears.
    QTRY_VERIFY(form.scrollArea->verticalScrollBar()->maximum() > 0);
    QCOMPARE(form.scrollArea->horizontalScrollBar()->maximum(), 0);
    QVERIFY(form.error->width() <= form.scrollArea->viewport()->width());
}

// Unlike the phone dialog, showing again leaves the focus where it was, here in the password
// field.
void TestQuorvikLogin::showLeavesTheFocus() {
    Quorvik_Login dialog;
    const Form form(dialog);
    showActive(dialog);
    form.password->setFocus();
    static_cast<UserIdAndPasswordProvider&>(dialog).show();
    QVERIFY(dialog.isVisible());
    QCOMPARE(QApplication::focusWidget(), form.password);
}

// Deleting through the interface pointer must destroy the dialog, which QPointer shows by turning
// null. Closing it leaves result 1.
void TestQuorvikLogin::deletingTheProviderDeletesTheDialog() {
    std::unique_ptr<UserIdAndPasswordProvider> provider = std::make_unique<Quorvik_Login>();
    QPointer<QDialog> dialog = dynamic_cast<QDialog*>(provider.get());
    QVERIFY(dialog);
    provider->show();
    provider->close();
    QVERIFY(!dialog->isVisible());
    QCOMPARE(dialog->result(), 1);
    provider.reset();
    QVERIFY(dialog.isNull());
}

void TestQuorvikLogin::helpButtons_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("help");
    QTest::newRow("user id") << QStringLiteral("btUser") << QStringLiteral("Quorvik_Login_Username_Help");
    QTest::newRow("password") << QStringLiteral("btPassword") << QStringLiteral("Quorvik_Login_Password_Help");
}

// Each help button must open a window of the named class with no parent, within clickHelp's wait,
// and the log-on dialog must stay visible.
void TestQuorvikLogin::helpButtons() {
    QFETCH(QString, button);
    QFETCH(QString, help);

    Quorvik_Login dialog;
    showActive(dialog);
    const OpenedHelp opened = clickHelp(dialog.findChild<QPushButton*>(button));
    QVERIFY(!opened.timedOut);
    QCOMPARE(opened.className, help);
    QVERIFY(opened.withoutParent);
    QVERIFY(dialog.isVisible());
}

TAVLO_QTEST_MAIN(TestQuorvikLogin)
#include "test_quorvik_login.moc"
