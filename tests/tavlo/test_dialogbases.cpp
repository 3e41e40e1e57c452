/*
 * Checks the shared dialog bases: the forms that Quorvik_Window and Quorvik_Dialog apply, busy and
 * idle states, the blocking waitForUser, how the button box is filled, and the free helpers for
 * fonts, error marks and the gradient palette. AskingDialog is a small subclass that exposes the
 * base's accept button, cancel button and result so the checks can read them. A wait is driven by
 * waitWithAnswer: it schedules give through DeferredAction, blocks in waitForUser, and turns a
 * CancelException into a boolean. Tests that send input first show the dialog and wait until it is
 * exposed.
 */
#include <QDialogButtonBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "deps/cpp_modules/exceptions.h"
#include "tavlo/quorvik_dialog.h"
#include "tests/support/modalwatcher.h"
#include "tests/support/qtestmain.h"

namespace {

// A dialog as the derived dialogs build it: a field and a button box filled by addButtons.
class AskingDialog : public Quorvik_Dialog {
public:
    // Both widgets are parented to the dialog, so the dialog deletes them; the tests use the field
    // as the target for Enter and Escape.
    QLineEdit* field;
    QDialogButtonBox* box;

    // The box starts with a standard Ok button so that buttonsAndTheirAccessibleNames can show
    // addButtons removing it; addButtons also sets the accept and cancel buttons the accessors
    // return.
    AskingDialog() : field(new QLineEdit(this)), box(new QDialogButtonBox(this)) {
        field->setGeometry(20, 40, 200, 24);
        box->setGeometry(20, 400, 400, 40);
        box->addButton(QDialogButtonBox::Ok);
        addButtons(box, QStringLiteral("&Hent certifikat"));
    }
    // These read members of Quorvik_Dialog. The shown checks give _result as -1 before any answer,
    // 1 after the accept button and 0 after the cancel button.
    QPushButton* acceptButton() const { return _acceptButton; }
    QPushButton* cancelButton() const { return _cancelButton; }
    int result() const { return _result; }
};

// Each value is one way a user can end a wait; give turns it into a real mouse click, key press or
// call on the dialog.
enum class Answer { AcceptButton, EnterKey, CancelButton, EscapeKey, CloseButton, Reject };

void give(AskingDialog& dialog, Answer answer) {
    switch (answer) {
    case Answer::AcceptButton:
        QTest::mouseClick(dialog.acceptButton(), Qt::LeftButton);
        break;
    case Answer::EnterKey:
        // Keys go to the line edit, so Return reaches the dialog's default button and Escape
        // reaches the dialog's own key handling, as they would when typing.
        QTest::keyClick(dialog.field, Qt::Key_Return);
        break;
    case Answer::CancelButton:
        QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
        break;
    case Answer::EscapeKey:
        QTest::keyClick(dialog.field, Qt::Key_Escape);
        break;
    case Answer::CloseButton:
        dialog.close();
        break;
    case Answer::Reject:
        dialog.reject();
        break;
    }
}

// Runs waitForUser while answer is given from the event loop; true when the wait ended in CancelException.
bool waitWithAnswer(AskingDialog& dialog, Answer answer, bool* timedOut) {
    // The first callable gives the answer while waitForUser is blocking. The second rejects the
    // dialog, and act.timedOut() reports whether that fallback was needed, so a wait that ignores
    // the answer ends instead of hanging.
    tavlo::test::DeferredAction act([&] { give(dialog, answer); }, [&] { dialog.reject(); });
    bool cancelled = false;
    try {
        // Per the waitForUser rows, this returns normally after an accept and throws
        // CancelException after a cancel button, Escape, close or reject.
        dialog.waitForUser();
    } catch (const CancelException&) {
        cancelled = true;
    }
    *timedOut = act.timedOut();
    return cancelled;
}

} // namespace

// Registers Answer with the meta-type system so it can be a QTest data column.
Q_DECLARE_METATYPE(Answer)

class TestDialogBases : public QObject {
    Q_OBJECT

private slots:
    void windowFlagsAndForms();
    void languageChangeRestoresTheWindowTexts();
    void fixedSizeCannotBeChanged();
    void busyBlocksInputUntilIdle();
    void busyDialogCannotBeClosed();
    void waitForUser_data();
    void waitForUser();
    void waitForUserStartsAfreshEachTime();
    void buttonsAndTheirAccessibleNames();
    void loginButtons();
    void fontsAreArial();
    void errorMarkAndItsRemoval();
    void gradientBackground();
};

void TestDialogBases::windowFlagsAndForms() {
    Quorvik_Window window;
    // Window flags are compared as a plain integer, so any change to the flag set must update this
    // constant.
    QCOMPARE(int(window.windowFlags()), 0x02001001);
    QCOMPARE(window.objectName(), QStringLiteral("Quorvik_Window"));
    QCOMPARE(window.size(), QSize(512, 532));
    QCOMPARE(window.windowTitle(), QStringLiteral("Dialog"));
    QCOMPARE(window.palette().brush(QPalette::Inactive, QPalette::Window).color(), QColor(Qt::white));
    QVERIFY(!window.windowIcon().isNull());
    const auto* logo = window.findChild<QLabel*>(QStringLiteral("lbLogo"));
    QVERIFY(logo != nullptr);
    QVERIFY(!logo->pixmap().isNull());

    Quorvik_Dialog dialog;
    QCOMPARE(int(dialog.windowFlags()), 0x0A003003);
    // The dialog's form is applied over the window's, which has already named the widget.
    QCOMPARE(dialog.objectName(), QStringLiteral("Quorvik_Window"));
    // Only direct children are counted; there is one bgWidget per applied form. The pinned
    // geometries differ only in height, 511 against 520.
    const auto backgrounds = dialog.findChildren<QWidget*>(QStringLiteral("bgWidget"), Qt::FindDirectChildrenOnly);
    QCOMPARE(backgrounds.size(), 2);
    QCOMPARE(backgrounds.at(0)->geometry(), QRect(0, 20, 512, 511));
    QCOMPARE(backgrounds.at(1)->geometry(), QRect(0, 20, 512, 520));
    QCOMPARE(dialog.findChildren<QLabel*>(QStringLiteral("lbLogo")).size(), 2);
}

// A language change retranslates the form, so a title or accessible name set after construction
// goes back to the form's values: title "Dialog" and an empty accessible name.
void TestDialogBases::languageChangeRestoresTheWindowTexts() {
    Quorvik_Dialog dialog;
    dialog.setWindowTitle(QStringLiteral("x"));
    dialog.setAccessibleName(QStringLiteral("x"));
    QEvent change(QEvent::LanguageChange);
    QApplication::sendEvent(&dialog, &change);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Dialog"));
    QCOMPARE(dialog.accessibleName(), QString());
}

void TestDialogBases::fixedSizeCannotBeChanged() {
    Quorvik_Dialog dialog;
    // Both minimum and maximum are set to the given size, which is why the resize after showing
    // has no effect.
    dialog.setFixedDialogSize(331, 308);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.resize(600, 600);
    QCOMPARE(dialog.size(), QSize(331, 308));
    QCOMPARE(dialog.minimumSize(), QSize(331, 308));
    QCOMPARE(dialog.maximumSize(), QSize(331, 308));
}

void TestDialogBases::busyBlocksInputUntilIdle() {
    AskingDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    // setBusy disables the whole dialog and sets the wait cursor; setIdle reverses both.
    dialog.setBusy();
    QVERIFY(!dialog.isEnabled());
    QCOMPARE(dialog.cursor().shape(), Qt::WaitCursor);
    // A disabled widget refuses the key press and the release of each character.
    for (int i = 0; i < 6; ++i)
        QTest::ignoreMessage(QtWarningMsg, "Keyboard event not accepted by receiving widget");
    QTest::keyClicks(dialog.field, QStringLiteral("abc"));
    // A click on the disabled accept button is ignored, so the result keeps -1, the value for no
    // answer yet.
    QTest::mouseClick(dialog.acceptButton(), Qt::LeftButton);
    QCOMPARE(dialog.field->text(), QString());
    QCOMPARE(dialog.result(), -1);

    dialog.setIdle();
    QVERIFY(dialog.isEnabled());
    QCOMPARE(dialog.cursor().shape(), Qt::ArrowCursor);
    QTest::keyClicks(dialog.field, QStringLiteral("abc"));
    QCOMPARE(dialog.field->text(), QStringLiteral("abc"));
}

// The download makes its prompt busy between two waits. Closed then, the prompt would be hidden with nothing
// waiting for its answer, and the next wait would wait for a window that nobody can see.
void TestDialogBases::busyDialogCannotBeClosed() {
    AskingDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QSignalSpy rejected(&dialog, &QDialog::rejected);

    // While busy, close is refused: it returns false, the dialog stays shown and rejected is not
    // emitted.
    dialog.setBusy();
    QVERIFY(!dialog.close());
    QVERIFY(dialog.isVisible());
    QCOMPARE(rejected.size(), 0);

    dialog.setIdle();
    bool timedOut = false;
    // A full wait answered by the accept button shows the dialog works again after setIdle. The
    // accept button leaves the dialog visible, so the close below is what hides it and emits
    // rejected once.
    QVERIFY(!waitWithAnswer(dialog, Answer::AcceptButton, &timedOut));
    QVERIFY(!timedOut);
    QVERIFY(dialog.close());
    QVERIFY(!dialog.isVisible());
    QCOMPARE(rejected.size(), 1);
}

// Example rows: the cancel button ends the wait cancelled but leaves the dialog shown with result
// 0, while Escape, close and reject hide it and leave -1. In the last row an accept click before
// the wait first sets the result to 1, yet the wait still ends cancelled on Escape with -1.
void TestDialogBases::waitForUser_data() {
    QTest::addColumn<bool>("clickAcceptFirst");
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<bool>("visibleAfter");
    QTest::addColumn<int>("result");
    QTest::newRow("accept button") << false << Answer::AcceptButton << false << true << 1;
    QTest::newRow("Enter presses the default button") << false << Answer::EnterKey << false << true << 1;
    QTest::newRow("cancel button leaves the dialog open") << false << Answer::CancelButton << true << true << 0;
    QTest::newRow("Escape") << false << Answer::EscapeKey << true << false << -1;
    QTest::newRow("close button") << false << Answer::CloseButton << true << false << -1;
    QTest::newRow("reject") << false << Answer::Reject << true << false << -1;
    QTest::newRow("accept click before the wait does not count") << true << Answer::EscapeKey << true << false << -1;
}

void TestDialogBases::waitForUser() {
    QFETCH(bool, clickAcceptFirst);
    QFETCH(Answer, answer);
    QFETCH(bool, cancelled);
    QFETCH(bool, visibleAfter);
    QFETCH(int, result);

    AskingDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.field->setFocus();
    if (clickAcceptFirst) {
        QTest::mouseClick(dialog.acceptButton(), Qt::LeftButton);
        // This 1 is set outside any wait; the last data row shows it does not end the next wait.
        QCOMPARE(dialog.result(), 1);
    }

    bool timedOut = false;
    QCOMPARE(waitWithAnswer(dialog, answer, &timedOut), cancelled);
    QVERIFY(!timedOut);
    QCOMPARE(dialog.isVisible(), visibleAfter);
    QCOMPARE(dialog.result(), result);
}

// Three waits run in turn on one shown dialog. Each outcome follows only the answer given during
// that wait, which works because the cancel button leaves the dialog visible for the next wait.
void TestDialogBases::waitForUserStartsAfreshEachTime() {
    AskingDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    bool timedOut = false;
    QVERIFY(waitWithAnswer(dialog, Answer::CancelButton, &timedOut));
    QVERIFY(!waitWithAnswer(dialog, Answer::AcceptButton, &timedOut));
    QVERIFY(waitWithAnswer(dialog, Answer::CancelButton, &timedOut));
    QVERIFY(!timedOut);
}

void TestDialogBases::buttonsAndTheirAccessibleNames() {
    AskingDialog dialog;
    // The standard button that was in the box is gone.
    QCOMPARE(dialog.box->buttons().size(), 2);
    // addButtons gives the accept button AcceptRole and the cancel button RejectRole, and the
    // accept button becomes the default, so Enter in a field reaches it.
    QCOMPARE(dialog.box->buttonRole(dialog.acceptButton()), QDialogButtonBox::AcceptRole);
    QCOMPARE(dialog.box->buttonRole(dialog.cancelButton()), QDialogButtonBox::RejectRole);
    QCOMPARE(dialog.acceptButton()->text(), QStringLiteral("&Hent certifikat"));
    QCOMPARE(dialog.cancelButton()->text(), QStringLiteral("&Afbryd"));
    QVERIFY(dialog.acceptButton()->isDefault());
    QCOMPARE(dialog.acceptButton()->accessibleName(), QStringLiteral("&Hent certifikat. Tryk for at fortsætte"));
    QCOMPARE(dialog.cancelButton()->accessibleName(), QStringLiteral("Afbryd. Tryk for at afbryde"));

    // Filling the box again replaces the buttons rather than adding to them.
    dialog.addButtons(dialog.box, QStringLiteral("&OK"));
    // The count stays at 2 and the accessors now return the new buttons, which derived dialogs
    // rely on when they relabel a box.
    QCOMPARE(dialog.box->buttons().size(), 2);
    QCOMPARE(dialog.acceptButton()->accessibleName(), QStringLiteral("&OK. Tryk for at fortsætte"));
}

void TestDialogBases::loginButtons() {
    AskingDialog dialog;
    // addLoginButtons fills the box like addButtons, but with its own label and accessible names;
    // the wait below shows its accept button ends a wait normally.
    dialog.addLoginButtons(dialog.box);
    QCOMPARE(dialog.box->buttons().size(), 2);
    QCOMPARE(dialog.acceptButton()->text(), QStringLiteral("&Log på"));
    QVERIFY(dialog.acceptButton()->isDefault());
    QCOMPARE(dialog.acceptButton()->accessibleName(), QStringLiteral("Log på. Tryk for at logge på"));
    QCOMPARE(dialog.cancelButton()->accessibleName(), QStringLiteral("Afbryd. Tryk for at afbryde"));

    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    bool timedOut = false;
    QVERIFY(!waitWithAnswer(dialog, Answer::AcceptButton, &timedOut));
    QVERIFY(!timedOut);
}

void TestDialogBases::fontsAreArial() {
    QLabel label;
    // Both helpers set a 12 pixel size; only the weight differs, so switching from bold to normal
    // keeps the size.
    setBoldFont(&label);
    QCOMPARE(label.font().pixelSize(), 12);
    QCOMPARE(label.font().weight(), QFont::Bold);
    QCOMPARE(label.font().family(), QStringLiteral("Arial"));
    setNormalFont(&label);
    QCOMPARE(label.font().pixelSize(), 12);
    QCOMPARE(label.font().weight(), QFont::Normal);
    // Arial itself is not installed here; fontconfig gives its metric-compatible stand-in.
    const QString resolved = QFontInfo(label.font()).family();
    QVERIFY2(resolved == QLatin1String("Arial") || resolved == QLatin1String("Liberation Sans"), qPrintable(resolved));
}

void TestDialogBases::errorMarkAndItsRemoval() {
    QLineEdit field;
    // The mark replaces the whole style sheet, and clearing leaves it empty, so any other style
    // sheet on the field would not survive either call.
    markInvalidInput(&field);
    QCOMPARE(field.styleSheet(), QStringLiteral("border: 2px solid rgb(254,0,0);"));
    clearInputMark(&field);
    QCOMPARE(field.styleSheet(), QString());
}

void TestDialogBases::gradientBackground() {
    // The argument becomes the gradient's end point on the y axis: 250 gives a vertical gradient
    // from (0,0) to (0,250). PadSpread continues the end colour below 250 pixels.
    const QPalette palette = applyGradientBackground(250);
    const QColor windowColour = QPalette().window().color();
    // All three colour groups get the same brush, so the background stays the same when the dialog
    // is inactive or disabled.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const QBrush brush = palette.brush(group, QPalette::Window);
        QCOMPARE(brush.style(), Qt::LinearGradientPattern);
        const auto* gradient = static_cast<const QLinearGradient*>(brush.gradient());
        QCOMPARE(gradient->start(), QPointF(0, 0));
        QCOMPARE(gradient->finalStop(), QPointF(0, 250));
        QCOMPARE(gradient->spread(), QGradient::PadSpread);
        const QGradientStops stops = gradient->stops();
        QCOMPARE(stops.size(), 2);
        QCOMPARE(stops.at(0), QGradientStop(0, QColor(1, 152, 225, 25)));
        // The end stop is the default palette's window colour, so the gradient fades from the
        // translucent colour at the top into the normal background.
        QCOMPARE(stops.at(1), QGradientStop(1, windowColour));
    }
}

TAVLO_QTEST_MAIN(TestDialogBases)
#include "test_dialogbases.moc"
