/*
 * Checks DialogGetCertificate through its UserIdAndPasswordAndNewestOnlyProvider interface: the
 * form's widgets and texts, tab order, get returning what the user typed or throwing
 * CancelException, error display and its removal at the next keystroke, busy state, deletion
 * through the interface, help buttons and what is logged. Form looks the named children up once
 * per dialog, and the helpers child, give, tabSequence, clickHelp, redFrame and redText come from
 * dialogtesting.h. While get blocks, a DeferredAction types and answers from the event loop, with
 * reject as its fallback.
 */
#include <memory>
#include <stdexcept>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLinearGradient>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "deps/cpp_modules/exceptions.h"
#include "tavlo/dialoggetcertificate.h"
#include "tavlo/qlineeditwithoutpaste.h"
#include "tests/support/logcapture.h"
#include "tests/support/qtestmain.h"
#include "tests/tavlo/dialogtesting.h"

namespace {

using namespace tavlo::test;

// Accessible name of the user field when no error is shown; each error name in
// errorThenOneKeystroke_data ends with this text.
const QString restingUserName = QStringLiteral(
    "Brugernavn. Indtast dit brugernavn her. Dette kan være C P R nummer, tavlo nummer eller selvvalgt bruger I D");

// Holds pointers into the dialog, so a Form must not outlive the dialog it was built from.
struct Form {
    explicit Form(DialogGetCertificate& dialog)
        : user(child<QLineEdit>(dialog, "txtUserName")), password(child<QLineEdit>(dialog, "txtPassword")),
          newestOnly(child<QCheckBox>(dialog, "cbGetNewestCertOnly")), info(child<QLabel>(dialog, "lbInfo")),
          box(child<QDialogButtonBox>(dialog, "buttonBox")) {}
    // The buttons are taken from the box on each call, so they are found again even if the box is
    // refilled.
    QPushButton* accept() const { return acceptButton(box); }
    QPushButton* cancel() const { return cancelButton(box); }

    QLineEdit* user;
    QLineEdit* password;
    QCheckBox* newestOnly;
    QLabel* info;
    QDialogButtonBox* box;
};

// Waits for the window to be active, not only exposed, because the tab-order and focus checks read
// the application's focus widget.
void showActive(QWidget& dialog) {
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
}

// Chooses whether errorThenOneKeystroke calls showError or showUnexpectedError.
enum class Failure { Refusal, Unexpected };

} // namespace

Q_DECLARE_METATYPE(Failure)

class TestDialogGetCertificate : public QObject {
    Q_OBJECT

private slots:
    void form();
    void tabOrder();
    void get_data();
    void get();
    void cancel_data();
    void cancel();
    void errorThenOneKeystroke_data();
    void errorThenOneKeystroke();
    void unexpectedErrorQuotesTheTechnicalText_data();
    void unexpectedErrorQuotesTheTechnicalText();
    void closeEndsAccepted();
    void busyAndIdle();
    void deletingTheProviderDeletesTheDialog();
    void helpButtons_data();
    void helpButtons();
    void typedSecretsAreNotLogged();
};

void TestDialogGetCertificate::form() {
    DialogGetCertificate dialog;
    const Form form(dialog);
    QCOMPARE(dialog.metaObject()->className(), "DialogGetCertificate");
    QCOMPARE(dialog.objectName(), QStringLiteral("Quorvik_Window"));
    // qt_metacast by the interface name returns the same pointer as a static_cast to the
    // interface, so a lookup by that name through the meta-object system finds the interface part
    // of the dialog.
    QCOMPARE(dialog.qt_metacast("UserIdAndPasswordAndNewestOnlyProvider"),
             static_cast<void*>(static_cast<UserIdAndPasswordAndNewestOnlyProvider*>(&dialog)));
    QVERIFY(dialog.isModal());
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.minimumSize(), QSize(551, 238));
    QCOMPARE(dialog.maximumSize(), QSize(551, 238));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Hent Tavlo-certifikat"));
    QCOMPARE(dialog.accessibleName(),
             QStringLiteral("Hent certifikat. Indtast brugernavn og adgangskode for at hente dit certifikat"));

    for (QLineEdit* field : {form.user, form.password}) {
        // Both fields are QLineEditWithoutPaste and refuse drops, so text can only be typed into
        // them.
        QVERIFY(dynamic_cast<QLineEditWithoutPaste*>(field) != nullptr);
        QVERIFY(!field->acceptDrops());
        QVERIFY(field->text().isEmpty());
        // The fields keep the toolkit's font; the labels and buttons are Arial.
        QCOMPARE(field->font(), QApplication::font(field));
    }
    QCOMPARE(form.user->echoMode(), QLineEdit::Normal);
    QCOMPARE(form.password->echoMode(), QLineEdit::Password);
    QCOMPARE(form.user->accessibleName(), restingUserName);
    QCOMPARE(form.password->accessibleName(), QStringLiteral("Adgangskode. Indtast din adgangskode her"));
    QVERIFY(form.newestOnly->isChecked());
    QCOMPARE(form.newestOnly->text(), QStringLiteral("Hent kun det nyeste Tavlo-certifikat"));
    QCOMPARE(form.newestOnly->accessibleName(), QStringLiteral("Hent kun nyeste Tavlo certifikat. Har du flere "
                                                               "certifikater kan du vælge kun at hente det nyeste."));
    QCOMPARE(form.info->text(), QString());
    // These labels, buttons and the check box get the 12 pixel Arial font, unlike the two fields
    // checked above.
    for (const char* name : {"lblUsername", "lbInfo", "labelLoginChoices", "lblPassword", "cbGetNewestCertOnly",
                             "btnPasswordHelp", "btnUserIdHelp"}) {
        const QFont font = child<QWidget>(dialog, name)->font();
        QVERIFY2(font.family() == QLatin1String("Arial") && font.pixelSize() == 12, name);
    }

    QCOMPARE(form.box->buttons().size(), 2);
    QCOMPARE(form.accept()->text(), QStringLiteral("&Hent certifikat"));
    QVERIFY(form.accept()->isDefault());
    QCOMPARE(form.accept()->accessibleName(), QStringLiteral("&Hent certifikat. Tryk for at fortsætte"));
    QCOMPARE(form.cancel()->text(), QStringLiteral("&Afbryd"));

    const QBrush background = child<QWidget>(dialog, "coloredFrame")->palette().brush(QPalette::Window);
    QCOMPARE(background.style(), Qt::LinearGradientPattern);
    // The end point 250 matches the height passed to applyGradientBackground; autoFillBackground
    // is needed for a child widget to paint its palette's window brush at all.
    QCOMPARE(static_cast<const QLinearGradient*>(background.gradient())->finalStop(), QPointF(0, 250));
    QVERIFY(child<QWidget>(dialog, "coloredFrame")->autoFillBackground());
}

void TestDialogGetCertificate::tabOrder() {
    DialogGetCertificate dialog;
    const Form form(dialog);
    showActive(dialog);
    // The list ends with the user field, where tabbing starts, so it proves the focus cycle closes
    // after the cancel button.
    const QList<QWidget*> expected = {child<QWidget>(dialog, "btnUserIdHelp"),
                                      form.password,
                                      child<QWidget>(dialog, "btnPasswordHelp"),
                                      form.newestOnly,
                                      form.accept(),
                                      form.cancel(),
                                      form.user};
    QCOMPARE(tabSequence(form.user, expected.size()), expected);
}

void TestDialogGetCertificate::get_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("untickNewestOnly");
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<bool>("inPasswordField");
    QTest::newRow("accept button") << QStringLiteral("bruger") << QStringLiteral("hemmelig") << false
                                   << Answer::AcceptButton << false;
    // Leading, inner and trailing blanks must reach the caller unchanged, so get does no trimming.
    QTest::newRow("blanks are kept") << QStringLiteral("  bruger id ") << QStringLiteral(" pass word ") << true
                                     << Answer::AcceptButton << false;
    QTest::newRow("Enter in the user field")
        << QStringLiteral("0101011234") << QStringLiteral("ÆØÅ-æøå") << true << Answer::EnterKey << false;
    QTest::newRow("Enter in the password field")
        << QStringLiteral("bruger") << QStringLiteral("123456") << false << Answer::EnterKey << true;
    // With both fields empty, get still returns normally with empty strings; the dialog does not
    // refuse the answer itself.
    QTest::newRow("empty fields") << QString() << QString() << false << Answer::AcceptButton << false;
}

void TestDialogGetCertificate::get() {
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, untickNewestOnly);
    QFETCH(Answer, answer);
    QFETCH(bool, inPasswordField);

    DialogGetCertificate dialog;
    const Form form(dialog);
    showActive(dialog);
    UserIdAndPasswordAndNewestOnlyProvider& provider = dialog;

    QString userId = QStringLiteral("old user");
    QString secret = QStringLiteral("old password");
    // The opposite of the answer, so that only get can make it right.
    bool newestOnly = untickNewestOnly;
    tavlo::test::DeferredAction act(
        [&] {
            QTest::keyClicks(form.user, user);
            QTest::keyClicks(form.password, password);
            if (untickNewestOnly)
                QTest::mouseClick(form.newestOnly, Qt::LeftButton);
            // inPasswordField decides which field receives Enter; the other answers ignore the
            // target.
            give(dialog, form.box, inPasswordField ? form.password : form.user, answer);
        },
        [&] { dialog.reject(); });
    // get blocks until the answer, then writes all three outputs.
    provider.get(userId, secret, newestOnly);
    QVERIFY(!act.timedOut());
    QCOMPARE(userId, user);
    QCOMPARE(secret, password);
    QCOMPARE(newestOnly, !untickNewestOnly);
    // After a normal get the dialog stays shown, so the caller can show an error or set busy and
    // call get again on the same window.
    QVERIFY(dialog.isVisible());
}

void TestDialogGetCertificate::cancel_data() {
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<bool>("visibleAfter");
    // As with the base dialog, only the cancel button keeps the window shown; Escape and the close
    // button hide it.
    QTest::newRow("cancel button") << Answer::CancelButton << true;
    QTest::newRow("Escape") << Answer::EscapeKey << false;
    QTest::newRow("close button") << Answer::CloseButton << false;
}

void TestDialogGetCertificate::cancel() {
    QFETCH(Answer, answer);
    QFETCH(bool, visibleAfter);

    DialogGetCertificate dialog;
    const Form form(dialog);
    showActive(dialog);
    UserIdAndPasswordAndNewestOnlyProvider& provider = dialog;

    QString userId = QStringLiteral("old user");
    QString secret = QStringLiteral("old password");
    bool newestOnly = false;
    tavlo::test::DeferredAction act(
        [&] {
            QTest::keyClicks(form.user, QStringLiteral("typed"));
            QTest::keyClicks(form.password, QStringLiteral("typed"));
            give(dialog, form.box, form.user, answer);
        },
        [&] { dialog.reject(); });
    // Although both fields hold typed text, a cancelled get leaves all three outputs as they were.
    QVERIFY_THROWS_EXCEPTION(CancelException, provider.get(userId, secret, newestOnly));
    QVERIFY(!act.timedOut());
    QCOMPARE(userId, QStringLiteral("old user"));
    QCOMPARE(secret, QStringLiteral("old password"));
    QCOMPARE(newestOnly, false);
    QCOMPARE(dialog.isVisible(), visibleAfter);
}

void TestDialogGetCertificate::errorThenOneKeystroke_data() {
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<bool>("typeInPassword");
    QTest::addColumn<QString>("shownText");
    QTest::addColumn<QString>("spokenText");
    const QString refusal = QStringLiteral("Forkert brugernavn eller adgangskode.");
    const QString unexpected = QStringLiteral("Der opstod en uventet fejl (Connection refused)");
    QTest::newRow("refusal, then the user field")
        << Failure::Refusal << false << refusal << refusal + QStringLiteral(" Prøv igen. ") + restingUserName;
    QTest::newRow("refusal, then the password field")
        << Failure::Refusal << true << refusal << refusal + QStringLiteral(" Prøv igen. ") + restingUserName;
    QTest::newRow("unexpected, then the user field")
        << Failure::Unexpected << false << unexpected
        << QStringLiteral("Der opstod en uventet fejl. Prøv igen. ") + restingUserName;
    QTest::newRow("unexpected, then the password field")
        << Failure::Unexpected << true << unexpected
        << QStringLiteral("Der opstod en uventet fejl. Prøv igen. ") + restingUserName;
}

void TestDialogGetCertificate::errorThenOneKeystroke() {
    QFETCH(Failure, failure);
    QFETCH(bool, typeInPassword);
    QFETCH(QString, shownText);
    QFETCH(QString, spokenText);

    DialogGetCertificate dialog;
    const Form form(dialog);
    showActive(dialog);
    UserIdAndPasswordAndNewestOnlyProvider& provider = dialog;
    // Both fields hold text, so emptying them runs the reset before the error look is applied.
    QTest::keyClicks(form.user, QStringLiteral("bruger"));
    QTest::keyClicks(form.password, QStringLiteral("forkert"));
    form.password->setFocus();

    const std::runtime_error cause("Connection refused");
    if (failure == Failure::Refusal)
        provider.showError(shownText, cause);
    else
        provider.showUnexpectedError(cause);

    // Showing an error empties both fields, frames them in red, writes the shown text in red and
    // puts the spoken text in the user field's accessible name. For a refusal the spoken text is
    // the shown text plus " Prøv igen. " plus the resting name; for an unexpected error the
    // technical text in brackets is left out of it.
    QCOMPARE(form.user->text(), QString());
    QCOMPARE(form.password->text(), QString());
    QCOMPARE(form.user->styleSheet(), redFrame);
    QCOMPARE(form.password->styleSheet(), redFrame);
    QCOMPARE(form.info->styleSheet(), redText);
    QCOMPARE(form.info->text(), shownText);
    QCOMPARE(form.user->accessibleName(), spokenText);
    // QTRY_COMPARE retries until focus has moved to the user field, which may only happen once
    // events have been processed.
    QTRY_COMPARE(QApplication::focusWidget(), form.user);

    // One keystroke in either field removes both frames, the info text and its style, and restores
    // the resting accessible name.
    QTest::keyClick(typeInPassword ? form.password : form.user, Qt::Key_X);
    QCOMPARE(form.user->styleSheet(), QString());
    QCOMPARE(form.password->styleSheet(), QString());
    QCOMPARE(form.info->styleSheet(), QString());
    QCOMPARE(form.info->text(), QString());
    QCOMPARE(form.user->accessibleName(), restingUserName);
}

void TestDialogGetCertificate::unexpectedErrorQuotesTheTechnicalText_data() {
    QTest::addColumn<QByteArray>("what");
    QTest::addColumn<QString>("shown");
    // An empty technical text still gives the brackets, so the shown text always ends with
    // "(...)".
    QTest::newRow("empty") << QByteArray() << QStringLiteral("Der opstod en uventet fejl ()");
    QTest::newRow("plain") << QByteArray("Timeout") << QStringLiteral("Der opstod en uventet fejl (Timeout)");
    // Technical texts are 8-bit Latin-1, as the protocol makes them from translated texts.
    QTest::newRow("Latin-1") << QByteArray("Fejl i forbindelsen til IVR-udbyderen \xf8")
                             << QStringLiteral("Der opstod en uventet fejl (Fejl i forbindelsen til IVR-udbyderen ø)");
    // Place markers in the technical text are shown as they are, so it is not passed through a
    // later argument substitution.
    QTest::newRow("place marker") << QByteArray("%1 %2") << QStringLiteral("Der opstod en uventet fejl (%1 %2)");
}

void TestDialogGetCertificate::unexpectedErrorQuotesTheTechnicalText() {
    QFETCH(QByteArray, what);
    QFETCH(QString, shown);
    DialogGetCertificate dialog;
    // The QByteArray bytes are copied unchanged into the std::string that the exception carries.
    dialog.showUnexpectedError(std::runtime_error(what.toStdString()));
    QCOMPARE(Form(dialog).info->text(), shown);
}

void TestDialogGetCertificate::closeEndsAccepted() {
    DialogGetCertificate dialog;
    showActive(dialog);
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    QSignalSpy rejected(&dialog, &QDialog::rejected);
    QSignalSpy finished(&dialog, &QDialog::finished);
    // The provider's close ends the dialog as accepted: result 1, accepted and finished(1) each
    // emitted once, and rejected not at all. This differs from QWidget::close, which rejects.
    static_cast<UserIdAndPasswordAndNewestOnlyProvider&>(dialog).close();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), 1);
    QCOMPARE(accepted.size(), 1);
    QCOMPARE(rejected.size(), 0);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), 1);
}

void TestDialogGetCertificate::busyAndIdle() {
    DialogGetCertificate dialog;
    UserIdAndPasswordAndNewestOnlyProvider& provider = dialog;
    provider.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    provider.setBusy();
    QVERIFY(!dialog.isEnabled());
    QCOMPARE(dialog.cursor().shape(), Qt::WaitCursor);
    // While the login runs, closing the window would leave the next get waiting on a hidden dialog.
    QVERIFY(!dialog.QWidget::close());
    QVERIFY(dialog.isVisible());
    provider.setIdle();
    QVERIFY(dialog.isEnabled());
    QCOMPARE(dialog.cursor().shape(), Qt::ArrowCursor);
}

void TestDialogGetCertificate::deletingTheProviderDeletesTheDialog() {
    // The dialog is owned only through the interface pointer, so resetting it must destroy the
    // whole dialog.
    std::unique_ptr<UserIdAndPasswordAndNewestOnlyProvider> provider = std::make_unique<DialogGetCertificate>();
    QPointer<QDialog> dialog = dynamic_cast<QDialog*>(provider.get());
    QVERIFY(dialog);
    provider->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    provider.reset();
    // QPointer is cleared when its QObject is destroyed, so a null pointer proves the dialog was
    // deleted, and no top-level window may stay shown after that.
    QVERIFY(dialog.isNull());
    for (QWidget* window : QApplication::topLevelWidgets())
        QVERIFY(!window->isVisible());
}

void TestDialogGetCertificate::helpButtons_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("help");
    QTest::newRow("user id") << QStringLiteral("btnUserIdHelp") << QStringLiteral("Quorvik_Login_Username_Help");
    QTest::newRow("password") << QStringLiteral("btnPasswordHelp") << QStringLiteral("Quorvik_Login_Password_Help");
}

void TestDialogGetCertificate::helpButtons() {
    QFETCH(QString, button);
    QFETCH(QString, help);

    DialogGetCertificate dialog;
    const Form form(dialog);
    showActive(dialog);
    QTest::keyClicks(form.user, QStringLiteral("bruger"));

    // clickHelp reports the class of the window the button opened, whether that window had no
    // parent, and whether it timed out waiting for the window.
    const OpenedHelp opened = clickHelp(dialog.findChild<QPushButton*>(button));
    QVERIFY(!opened.timedOut);
    QCOMPARE(opened.className, help);
    QVERIFY(opened.withoutParent);
    // The credential dialog waited behind the help and kept its state.
    QVERIFY(dialog.isVisible());
    QCOMPARE(form.user->text(), QStringLiteral("bruger"));
}

void TestDialogGetCertificate::typedSecretsAreNotLogged() {
    const QString secret = QStringLiteral("hemmelig-adgangskode");
    tavlo::test::LogCapture log;
    {
        DialogGetCertificate dialog;
        const Form form(dialog);
        showActive(dialog);
        QString userId;
        QString password;
        bool newestOnly = true;
        tavlo::test::DeferredAction act(
            [&] {
                QTest::keyClicks(form.user, QStringLiteral("bruger"));
                QTest::keyClicks(form.password, secret);
                QTest::mouseClick(form.accept(), Qt::LeftButton);
            },
            [&] { dialog.reject(); });
        dialog.get(userId, password, newestOnly);
        QCOMPARE(password, secret);
        // An error shown after a real login answer must not log the password or the typed user
        // name either.
        dialog.showError(QStringLiteral("Forkert adgangskode"), std::runtime_error("refused"));
    }
    const QString logger = QStringLiteral("tavlo/dialoggetcertificate");
    // The only trace lines are the constructor and destructor entries, so no line containing the
    // typed values can exist at that level, and none are allowed at INFO or as errors.
    QCOMPARE(log.texts(logger, QStringLiteral("TRACE")),
             QStringList({QStringLiteral("DialogGetCertificate::DialogGetCertificate enter"),
                          QStringLiteral("DialogGetCertificate::~DialogGetCertificate enter")}));
    QVERIFY(log.texts(logger, QStringLiteral("INFO")).isEmpty());
    QVERIFY(log.errors(logger).isEmpty());
}

TAVLO_QTEST_MAIN(TestDialogGetCertificate)
#include "test_dialoggetcertificate.moc"
