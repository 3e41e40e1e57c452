/*
 * Qt Test suite for the Quorvik_OTP key dialog, driven mostly through its OtpProvider interface
 * the way a login flow would use it. Each test builds a dialog, then a Form that looks up its
 * named child widgets, and checks texts, focus, styles and accessibility names after each provider
 * call. Helpers from dialogtesting type answers, walk the tab chain, record focus announcements
 * and open help windows. The data-driven tests pair a _data function that fills QTest columns with
 * a body that fetches them by the same names and types.
 */
#include <memory>
#include <stdexcept>

#include <QDialogButtonBox>
#include <QLabel>
#include <QLinearGradient>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

#include "deps/cpp_modules/exceptions.h"
#include "tavlo/qlineeditwithoutpaste.h"
#include "tavlo/quorvik_otp.h"
#include "tests/support/labeltext.h"
#include "tests/support/qtestmain.h"
#include "tests/tavlo/accessibilityrecorder.h"
#include "tests/tavlo/dialogtesting.h"

namespace {

using namespace tavlo::test;

// Pointers into the dialog's child widgets, looked up by object name; the dialog owns them, so a
// Form must be built after its dialog and must not outlive it.
struct Form {
    explicit Form(Quorvik_OTP& dialog)
        : key(child<QLineEdit>(dialog, "tbKeyValue")), cardNumber(child<QLabel>(dialog, "lbKeyCardNumber")),
          codeNumber(child<QLabel>(dialog, "lbOTPNumberValue")), info(child<QLabel>(dialog, "lbInfo")),
          error(child<QLabel>(dialog, "lbError")), box(child<QDialogButtonBox>(dialog, "buttonBox")) {}
    // Looked up from the button box on each call rather than stored, so they follow whatever
    // buttons the box holds at that moment.
    QPushButton* accept() const { return acceptButton(box); }
    QPushButton* cancel() const { return cancelButton(box); }

    QLineEdit* key;
    QLabel* cardNumber;
    QLabel* codeNumber;
    QLabel* info;
    QLabel* error;
    QDialogButtonBox* box;
};

// Picks which error entry point errorThenOneKeystroke calls: showError with a server text, or
// showUnexpectedError with only the exception.
enum class Failure { Refusal, Unexpected };

} // namespace

// Required so Failure can serve as a QTest data column type in addColumn and QFETCH.
Q_DECLARE_METATYPE(Failure)

class TestQuorvikOtp : public QObject {
    Q_OBJECT

private slots:
    void form();
    void tabOrder();
    void setOtpInfo_data();
    void setOtpInfo();
    void serverTextsAreShownAsTheyCame();
    void getOtp_data();
    void getOtp();
    void errorThenOneKeystroke_data();
    void errorThenOneKeystroke();
    void showPutsTheFocusIntoTheKeyField();
    void movedFocusIsAnnounced_data();
    void movedFocusIsAnnounced();
    void closeBusyIdle();
    void deletingTheProviderDeletesTheDialog();
    void helpButtons_data();
    void helpButtons();
    void languageChangeRestoresTheFormTexts();
};

// Checks the state before any setOtpInfo call, so the card number and code still show their
// placeholders.
void TestQuorvikOtp::form() {
    Quorvik_OTP dialog;
    const Form form(dialog);
    QCOMPARE(dialog.metaObject()->className(), "Quorvik_OTP");
    QCOMPARE(dialog.objectName(), QStringLiteral("Quorvik_Window"));
    // The OtpProvider interface is known to Qt's meta-object system, and the cast must land on the
    // same OtpProvider subobject that a C++ static_cast gives.
    QCOMPARE(dialog.qt_metacast("OtpProvider"), static_cast<void*>(static_cast<OtpProvider*>(&dialog)));
    QVERIFY(!dialog.isVisible());
    // Minimum and maximum are equal, so the dialog cannot be resized.
    QCOMPARE(dialog.minimumSize(), QSize(231, 297));
    QCOMPARE(dialog.maximumSize(), QSize(231, 297));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Indtast nøgle"));
    QCOMPARE(dialog.accessibleName(), QStringLiteral("Indtast nøgle"));

    QVERIFY(dynamic_cast<QLineEditWithoutPaste*>(form.key) != nullptr);
    QCOMPARE(form.key->accessibleName(), QStringLiteral("Nøgle. Indtast din nøgle her."));
    QCOMPARE(form.key->size(), QSize(50, 20));
    QCOMPARE(form.cardNumber->text(), QStringLiteral("Nøglekort: X111-111-111"));
    QCOMPARE(form.codeNumber->text(), QStringLiteral("XXXX"));
    QCOMPARE(form.codeNumber->accessibleDescription(), QStringLiteral("Denne kode skal du finde på dit nøglekort"));
    QCOMPARE(form.error->text(), QString());
    QVERIFY(!child<QLabel>(dialog, "label")->pixmap().isNull());
    QCOMPARE(child<QLabel>(dialog, "lbEnterKey")->font().weight(), QFont::Bold);
    QCOMPARE(form.info->font().weight(), QFont::Normal);
    QCOMPARE(form.info->font().family(), QStringLiteral("Arial"));

    QCOMPARE(form.box->buttons().size(), 2);
    QCOMPARE(form.accept()->text(), QStringLiteral("&Log på"));
    QCOMPARE(form.accept()->accessibleName(), QStringLiteral("Log på. Tryk for at logge på"));
    QCOMPARE(form.cancel()->text(), QStringLiteral("&Afbryd"));

    const QBrush background = child<QWidget>(dialog, "coloredFrame")->palette().brush(QPalette::Window);
    QCOMPARE(background.style(), Qt::LinearGradientPattern);
    // The gradient ends at y = 297, the dialog's fixed height, so it spans the whole window.
    QCOMPARE(static_cast<const QLinearGradient*>(background.gradient())->finalStop(), QPointF(0, 297));
}

void TestQuorvikOtp::tabOrder() {
    Quorvik_OTP dialog;
    const Form form(dialog);
    dialog.show();
    // Focus and tab traversal only behave normally once the window is active.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    const QList<QWidget*> expected = {child<QWidget>(dialog, "btHelpKeyCardNumber"),
                                      child<QWidget>(dialog, "btHelpKey"), form.accept(), form.cancel(), form.key};
    // Five steps starting from the key field end back on it, so the chain is a closed loop through
    // exactly these widgets.
    QCOMPARE(tabSequence(form.key, expected.size()), expected);
}

// Only a 10-character card is grouped, as one character then three blocks of three: X111111111
// becomes X111-111-111, while 9 and 11 characters stay as given. Zero keys left gives the last-key
// warning, one gives the singular nøgle, other counts the plural nøgler.
void TestQuorvikOtp::setOtpInfo_data() {
    QTest::addColumn<QString>("card");
    QTest::addColumn<int>("keysLeft");
    QTest::addColumn<QString>("shownCard");
    QTest::addColumn<QString>("shownInfo");
    QTest::newRow("10 characters, last key")
        << QStringLiteral("X111111111") << 0 << QStringLiteral("X111-111-111")
        << QStringLiteral("Sidste nøgle på dette kort.<br>Brug nyt kort næste gang.");
    QTest::newRow("9 characters, one key")
        << QStringLiteral("X11111111") << 1 << QStringLiteral("X11111111") << QStringLiteral("Du har 1 nøgle tilbage.");
    QTest::newRow("11 characters, five keys") << QStringLiteral("X1234567890") << 5 << QStringLiteral("X1234567890")
                                              << QStringLiteral("Du har 5 nøgler tilbage.");
    QTest::newRow("10 characters, many keys") << QStringLiteral("A987654321") << 142 << QStringLiteral("A987-654-321")
                                              << QStringLiteral("Du har 142 nøgler tilbage.");
    QTest::newRow("empty card") << QString() << 2 << QString() << QStringLiteral("Du har 2 nøgler tilbage.");
}

void TestQuorvikOtp::setOtpInfo() {
    QFETCH(QString, card);
    QFETCH(int, keysLeft);
    QFETCH(QString, shownCard);
    QFETCH(QString, shownInfo);

    Quorvik_OTP dialog;
    const Form form(dialog);
    // Called through the interface, as a caller that only knows OtpProvider would.
    static_cast<OtpProvider&>(dialog).setOtpInfo(card, QStringLiteral("0042"), keysLeft);

    QCOMPARE(form.cardNumber->text(), QStringLiteral("Nøglekort: ") + shownCard);
    QCOMPARE(form.codeNumber->text(), QStringLiteral("0042"));
    QCOMPARE(form.info->text(), shownInfo);
    // The spoken name uses the formatted card number, not the raw one, and ends with a period and
    // a space.
    QCOMPARE(form.key->accessibleName(),
             QStringLiteral("Indtast nøgle. Du skal bruge kode nummer 0042 fra nøglekortet ") + shownCard +
                 QStringLiteral(". "));
    // Brought to the front with the focus in the key field.
    QVERIFY(dialog.isVisible());
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    // Focus arrives through queued window events, so the comparison is retried until it holds or
    // times out.
    QTRY_COMPARE(QApplication::focusWidget(), form.key);
}

// The card and code numbers and a refusal's text come from the server.
void TestQuorvikOtp::serverTextsAreShownAsTheyCame() {
    Quorvik_OTP dialog;
    const Form form(dialog);
    // The same markup string feeds every server-filled label and the error label, so each must
    // show it literally.
    static_cast<OtpProvider&>(dialog).setOtpInfo(markupServerText, markupServerText, 3);
    static_cast<OtpProvider&>(dialog).showError(markupServerText, std::runtime_error("refused"));
    QCOMPARE(shownText(form.cardNumber), QStringLiteral("Nøglekort: ") + markupServerText);
    QCOMPARE(shownText(form.codeNumber), markupServerText);
    QCOMPARE(shownText(form.error), markupServerText);
    for (const QLabel* label : {form.cardNumber, form.codeNumber, form.error})
        QVERIFY(!offersLink(label));
}

// Enter keeps the blanks, so getOtp returns the typed text untrimmed, and an empty accepted key is
// still an answer, not a cancellation; the cancel button, Escape and the close button must all
// throw CancelException.
void TestQuorvikOtp::getOtp_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<bool>("cancelled");
    QTest::newRow("accept button") << QStringLiteral("123456") << Answer::AcceptButton << false;
    QTest::newRow("Enter, blanks kept") << QStringLiteral(" 12 34 ") << Answer::EnterKey << false;
    QTest::newRow("empty") << QString() << Answer::AcceptButton << false;
    QTest::newRow("cancel button") << QStringLiteral("1234") << Answer::CancelButton << true;
    QTest::newRow("Escape") << QStringLiteral("1234") << Answer::EscapeKey << true;
    QTest::newRow("close button") << QStringLiteral("1234") << Answer::CloseButton << true;
}

void TestQuorvikOtp::getOtp() {
    QFETCH(QString, typed);
    QFETCH(Answer, answer);
    QFETCH(bool, cancelled);

    Quorvik_OTP dialog;
    const Form form(dialog);
    OtpProvider& provider = dialog;
    provider.setOtpInfo(QStringLiteral("X111111111"), QStringLiteral("0042"), 5);
    QVERIFY(QTest::qWaitForWindowActive(&dialog));

    // The first lambda types and answers while getOtp runs its event loop; the second is a
    // fallback that rejects the dialog so the test cannot hang, and the timedOut check at the end
    // confirms that the first lambda ran.
    tavlo::test::DeferredAction act(
        [&] {
            QTest::keyClicks(form.key, typed);
            give(dialog, form.box, form.key, answer);
        },
        [&] { dialog.reject(); });
    // A sentinel that proves a throwing getOtp leaves the variable unassigned.
    QString key = QStringLiteral("not returned");
    try {
        key = provider.getOtp();
        QVERIFY(!cancelled);
        QCOMPARE(key, typed);
    } catch (const CancelException&) {
        QVERIFY(cancelled);
        QCOMPARE(key, QStringLiteral("not returned"));
    }
    QVERIFY(!act.timedOut());
}

// A refusal shows the server text as is, while an unexpected error shows a generic message with
// the exception text in parentheses. The spoken name drops that parenthesised cause and adds a
// retry prompt with the current code.
void TestQuorvikOtp::errorThenOneKeystroke_data() {
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<QString>("shownText");
    QTest::addColumn<QString>("spokenText");
    QTest::newRow("refusal") << Failure::Refusal << QStringLiteral("Forkert nøgle")
                             << QStringLiteral("Forkert nøgle. Indtast nøgle igen. Du skal bruge kode nummer 0042");
    QTest::newRow("unexpected") << Failure::Unexpected << QStringLiteral("Der opstod en uventet fejl (Timeout)")
                                << QStringLiteral("Der opstod en uventet fejl. Indtast nøgle igen. Du skal bruge kode "
                                                  "nummer 0042");
}

void TestQuorvikOtp::errorThenOneKeystroke() {
    QFETCH(Failure, failure);
    QFETCH(QString, shownText);
    QFETCH(QString, spokenText);

    Quorvik_OTP dialog;
    const Form form(dialog);
    OtpProvider& provider = dialog;
    provider.setOtpInfo(QStringLiteral("X111111111"), QStringLiteral("0042"), 5);
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QTest::keyClicks(form.key, QStringLiteral("999999"));
    // Focus is moved away first so the test can see the error put it back in the key field.
    form.accept()->setFocus();

    const std::runtime_error cause("Timeout");
    if (failure == Failure::Refusal)
        provider.showError(shownText, cause);
    else
        provider.showUnexpectedError(cause);
    // Showing either error empties the key, frames the field red and colours the error text red.
    QCOMPARE(form.key->text(), QString());
    QCOMPARE(form.key->styleSheet(), redFrame);
    QCOMPARE(form.error->styleSheet(), redText);
    QCOMPARE(form.error->text(), shownText);
    QCOMPARE(form.key->accessibleName(), spokenText);
    QTRY_COMPARE(QApplication::focusWidget(), form.key);

    // A single keystroke clears both styles and the error text, and the spoken name becomes the
    // base prompt plus the code hint.
    QTest::keyClick(form.key, Qt::Key_1);
    QCOMPARE(form.key->styleSheet(), QString());
    QCOMPARE(form.error->styleSheet(), QString());
    QCOMPARE(form.error->text(), QString());
    QCOMPARE(form.key->accessibleName(),
             QStringLiteral("Nøgle. Indtast din nøgle her. Du skal bruge kode nummer 0042"));
}

void TestQuorvikOtp::showPutsTheFocusIntoTheKeyField() {
    Quorvik_OTP dialog;
    const Form form(dialog);
    static_cast<OtpProvider&>(dialog).show();
    QVERIFY(dialog.isVisible());
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    form.accept()->setFocus();
    // A second show, with focus on the accept button, must still pull the focus back to the key
    // field.
    static_cast<OtpProvider&>(dialog).show();
    QTRY_COMPARE(QApplication::focusWidget(), form.key);
}

// Both ways of bringing the dialog up must announce the focus move.
void TestQuorvikOtp::movedFocusIsAnnounced_data() {
    QTest::addColumn<bool>("bySetOtpInfo");
    QTest::newRow("setOtpInfo") << true;
    QTest::newRow("show") << false;
}

// The dialog moves the focus while the user does nothing, so it tells the screen reader about the window and
// then the key field.
void TestQuorvikOtp::movedFocusIsAnnounced() {
    QFETCH(bool, bySetOtpInfo);
    Quorvik_OTP dialog;
    const Form form(dialog);
    FocusAnnouncements announcements;
    if (bySetOtpInfo)
        static_cast<OtpProvider&>(dialog).setOtpInfo(QStringLiteral("X111111111"), QStringLiteral("0042"), 5);
    else
        static_cast<OtpProvider&>(dialog).show();
    // Earlier focus events may also be recorded, so only the last two are compared: the window
    // first, then the key field.
    QVERIFY(announcements.objects().size() >= 2);
    QCOMPARE(announcements.objects().mid(announcements.objects().size() - 2), QList<QObject*>({&dialog, form.key}));
}

void TestQuorvikOtp::closeBusyIdle() {
    Quorvik_OTP dialog;
    OtpProvider& provider = dialog;
    provider.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Busy disables the whole dialog and shows the wait cursor; idle restores both.
    provider.setBusy();
    QVERIFY(!dialog.isEnabled());
    QCOMPARE(dialog.cursor().shape(), Qt::WaitCursor);
    provider.setIdle();
    QVERIFY(dialog.isEnabled());
    QCOMPARE(dialog.cursor().shape(), Qt::ArrowCursor);
    provider.close();
    QVERIFY(!dialog.isVisible());
    // A result of 1 is QDialog::Accepted, so closing through the provider does not count as a
    // rejection.
    QCOMPARE(dialog.result(), 1);
}

void TestQuorvikOtp::deletingTheProviderDeletesTheDialog() {
    std::unique_ptr<OtpProvider> provider = std::make_unique<Quorvik_OTP>();
    // QPointer becomes null when the QObject is destroyed, which lets the test see the deletion
    // after the owning pointer is reset.
    QPointer<QDialog> dialog = dynamic_cast<QDialog*>(provider.get());
    QVERIFY(dialog);
    provider->show();
    // Deleting through the OtpProvider pointer must reach the dialog's destructor even while the
    // dialog is shown.
    provider.reset();
    QVERIFY(dialog.isNull());
}

// Each help button opens a help window whose class name is given in the second column.
void TestQuorvikOtp::helpButtons_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("help");
    QTest::newRow("card number") << QStringLiteral("btHelpKeyCardNumber")
                                 << QStringLiteral("Quorvik_OTP_CardNumber_Help");
    QTest::newRow("key") << QStringLiteral("btHelpKey") << QStringLiteral("Quorvik_OTP_Help");
}

void TestQuorvikOtp::helpButtons() {
    QFETCH(QString, button);
    QFETCH(QString, help);

    Quorvik_OTP dialog;
    const Form form(dialog);
    static_cast<OtpProvider&>(dialog).setOtpInfo(QStringLiteral("X111111111"), QStringLiteral("0042"), 5);
    // A typed partial key lets the test show that opening help keeps the form's contents.
    QTest::keyClicks(form.key, QStringLiteral("12"));

    const OpenedHelp opened = clickHelp(dialog.findChild<QPushButton*>(button));
    QVERIFY(!opened.timedOut);
    QCOMPARE(opened.className, help);
    // The help window has no parent, and the dialog stays visible with its key and code untouched.
    QVERIFY(opened.withoutParent);
    QVERIFY(dialog.isVisible());
    QCOMPARE(form.key->text(), QStringLiteral("12"));
    QCOMPARE(form.codeNumber->text(), QStringLiteral("0042"));
}

void TestQuorvikOtp::languageChangeRestoresTheFormTexts() {
    Quorvik_OTP dialog;
    // A non-default title shows whether the language change event really re-applies the form
    // texts.
    dialog.setWindowTitle(QStringLiteral("x"));
    QEvent change(QEvent::LanguageChange);
    QApplication::sendEvent(&dialog, &change);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Indtast nøgle"));
}

TAVLO_QTEST_MAIN(TestQuorvikOtp)
#include "test_quorvik_otp.moc"
