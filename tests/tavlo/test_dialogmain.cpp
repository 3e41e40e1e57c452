/*
 * Tests the main window DialogMain: its fixed-size top-level frame, its three own slots, its child
 * widgets' layout, texts, accessible names and look, the restoration of texts on a language
 * change, Quit ending the event loop, and the two operations behind its buttons. The download goes
 * through a real ProtocolRunner whose factory runs a per-test action and then throws. The listing
 * goes through a fake certificate handler that either fails or hands over a prepared list.
 * pressAndSee clicks a button, captures the one modal window that opens and closes it so the click
 * can return. Each test sets the fakes' action or failure before pressing.
 */
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMessageBox>
#include <QMetaMethod>
#include <QPushButton>
#include <QSpacerItem>
#include <QTimer>
#include <QtTest>

#include "certificates/certificatehandler.h"
#include "deps/cpp_modules/exceptions.h"
#include "protocol/longtermprotocol.h"
#include "protocol/longtermprotocolfactory.h"
#include "protocol/protocolrunner.h"
#include "tavlo/dialogmain.h"
#include "tavlo/dialognocertificatesinstalled.h"
#include "tavlo/dialogshowcertificates.h"
#include "tests/support/certificatebuilder.h"
#include "tests/support/logcapture.h"
#include "tests/support/modalwatcher.h"
#include "tests/support/qtestmain.h"
#include "tests/tavlo/accessibilityrecorder.h"
#include "tests/tavlo/dialogtesting.h"
#include "tests/tavlo/mainwindowlook.h"

using namespace tavlo::test;

namespace {

// A login-exchange factory that never gets as far as a login: create runs the test's action, which throws what
// the download is to end with. The runner calls it first, so it stands for everything the download can throw.
class ScriptedProtocolFactory : public LongTermProtocolFactory {
public:
    // Every call ends in an exception, so no protocol is ever returned. When the action returns
    // normally, the download ends as cancelled.
    LongTermProtocol create() override {
        // The count is raised before the action runs, so an action can read it and tell the first
        // download from one started inside it (calls > 1).
        ++calls;
        action();
        throw CancelException();
    }

    // The default does nothing, which leaves the download to end as cancelled.
    std::function<void()> action = [] {};
    int calls = 0;
};

// A runner over the scripted factory; the other services are never reached.
struct Download {
    ScriptedProtocolFactory factory;
    // Members are built in declaration order, so the factory exists before the runner takes its
    // address and outlives it on destruction.
    ProtocolRunner runner{&factory, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
};

// The stores as the main window sees them: a list to load, or a failure.
class FakeHandler : public CertificateHandler {
public:
    FakeHandler() : CertificateHandler(nullptr) {}

    // The failure hook runs before the list is replaced, so a throwing load leaves the handler's
    // list as it was. Otherwise the window sees a copy of installed, which is empty unless a test
    // fills it.
    void loadClientCertificates() override {
        ++loads;
        if (failure)
            failure();
        _userCertificates = installed;
    }
    // Each store change is a no-op; the tests here only load.
    void deleteUserCertificate(const MultiCertificate&) override {}
    void deleteIntermediateCaCertificate(const ByteArray&) override {}
    void deleteRootCaCertificate(const ByteArray&) override {}
    void saveUserCertificate(const MultiCertificate&, bool) override {}
    void saveIntermediateCaCertificate(const ByteArray&) override {}
    void saveRootCaCertificate(const ByteArray&) override {}

    // An empty list makes the listing open DialogNoCertificatesInstalled; one entry makes it open
    // DialogShowCertificates.
    QList<MultiCertificate> installed;
    // Left empty, the load succeeds; a hook that throws makes the load fail with that exception.
    std::function<void()> failure;
    int loads = 0;
};

// Wraps the user certificate from the test support chain in a MultiCertificate, which is enough
// for the window to find one installed certificate.
MultiCertificate installedCertificate() {
    const QByteArray der = standardChain().user;
    return MultiCertificate(QStringLiteral("Tavlo_x"), ByteArray(sliceOf(der)));
}

// What the one modal window that a press opened was.
struct Seen {
    // Taken from the meta-object, so subclasses such as DialogShowCertificates show up under their
    // own class name rather than as QDialog.
    QString className;
    QWidget* parent = nullptr;
    // This field and the four after it stay at their defaults unless the modal is a QMessageBox.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    bool hasDefaultButton = false;
    // Recorded when the modal appeared, while its parent may still be busy.
    bool enabled = false;
    // The window it belongs to, as it looked meanwhile.
    MainWindowLook parentLook;
};

// Presses button and records the modal window it opens (closing it), or nothing when none opens in time.
std::optional<Seen> pressAndSee(QPushButton* button, int waitMs = 3000) {
    // Set only by the watcher's callback; it stays empty when no modal appears within waitMs.
    std::optional<Seen> seen;
    ModalWatcher watcher(
        [&](QWidget* modal) {
            Seen s;
            s.className = QString::fromLatin1(modal->metaObject()->className());
            s.parent = modal->parentWidget();
            s.enabled = modal->isEnabled();
            // The parent's look is taken only when there is a parent, so a parentless modal leaves
            // parentLook default-constructed.
            if (s.parent != nullptr)
                s.parentLook = lookAt(*s.parent);
            // qobject_cast yields null for any other modal class, so dialogs keep the message-box
            // fields at their defaults.
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                s.icon = box->icon();
                s.title = box->windowTitle();
                s.text = box->text();
                s.buttons = box->standardButtons();
                s.hasDefaultButton = box->defaultButton() != nullptr;
            }
            // The record is stored before the modal is closed, so closing it cannot lose what was
            // seen.
            seen = s;
            // Closing ends the modal's own loop, which lets the slot and the click that started it
            // return. A dialog closed this way counts as rejected.
            closeModalWindows();
        },
        waitMs);
    QTest::mouseClick(button, Qt::LeftButton);
    // A press that opens nothing returns at once; give a late window the chance to appear.
    if (!seen)
        QTest::qWait(50);
    return seen;
}

// Sends a key to whatever has the keyboard focus, as the keyboard does; a key held down repeats.
void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, int repeats = 0) {
    // The key goes to the current focus widget, as a real keyboard would deliver it. QVERIFY
    // inside a helper returns only from the helper; the failure is still recorded, and the calling
    // test goes on.
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus);
    // The held-down presses are sent with autoRepeat set and without releases, and keyClick then
    // adds one ordinary press and release. With repeats 5 the widget gets six presses and one
    // release.
    for (int i = 0; i < repeats; ++i) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, QString(), true);
        QApplication::sendEvent(focus, &press);
    }
    QTest::keyClick(focus, key, modifiers);
}

} // namespace

// QtTest runs the private slots in the order declared; each name_data slot supplies the rows for
// the slot of the same name without the suffix.
class TestDialogMain : public QObject {
    Q_OBJECT

private slots:
    void windowAndMetaObject();
    void form_data();
    void form();
    void textsAndAccessibleNames_data();
    void textsAndAccessibleNames();
    void buttonRows();
    void looks();
    void languageChangeRestoresTexts();
    void quitEndsTheEventLoop();
    void getCertificateFailures_data();
    void getCertificateFailures();
    void getCertificateNotAvailable();
    void showCertificates_data();
    void showCertificates();
    void showCertificatesFailures_data();
    void showCertificatesFailures();
    void busyWhileAnOperationRuns_data();
    void busyWhileAnOperationRuns();
    void secondPressDuringAnOperationIsIgnored();
    void inputDuringAKeyboardStartedOperation_data();
    void inputDuringAKeyboardStartedOperation();
};

// Checks that the window is a non-modal, parentless top-level window with a fixed size, no
// minimise or maximise buttons, and exactly three slots of its own, in a fixed order.
void TestDialogMain::windowAndMetaObject() {
    Download download;
    FakeHandler handler;
    DialogMain window(&download.runner, &handler);

    // The bases named the window first; the form keeps their name.
    QCOMPARE(window.objectName(), QStringLiteral("Quorvik_Window"));
    QCOMPARE(window.parentWidget(), nullptr);
    QVERIFY(!window.isModal());
    QCOMPARE(window.windowType(), Qt::Window);
    // The type bits are masked off so that only the hint flags are compared.
    const Qt::WindowFlags hints = window.windowFlags() & ~Qt::WindowType_Mask;
    QCOMPARE(hints,
             Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);
    QVERIFY(!(window.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    // Equal minimum and maximum sizes fix the window at 501 by 266.
    QCOMPARE(window.minimumSize(), QSize(501, 266));
    QCOMPARE(window.maximumSize(), QSize(501, 266));

    const QMetaObject* meta = window.metaObject();
    QCOMPARE(meta->className(), "DialogMain");
    // Subtracting the offset leaves only methods declared in DialogMain itself, not those
    // inherited from its bases.
    QCOMPARE(meta->methodCount() - meta->methodOffset(), 3);
    QCOMPARE(meta->method(meta->methodOffset()).methodSignature(), QByteArray("on_pbGetServerCertificate_clicked()"));
    QCOMPARE(meta->method(meta->methodOffset() + 1).methodSignature(),
             QByteArray("on_pbShowClientCertificates_clicked()"));
    QCOMPARE(meta->method(meta->methodOffset() + 2).methodSignature(), QByteArray("on_pbQuit_clicked()"));
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
        QCOMPARE(meta->method(i).methodType(), QMetaMethod::Slot);
    // Equal counts mean DialogMain declares no properties of its own.
    QCOMPARE(meta->propertyCount(), meta->propertyOffset());

    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Checked after exposure, so any resizing by the platform would have happened by then.
    QCOMPARE(window.size(), QSize(501, 266));
}

// Each row gives a child widget's name, its parent's object name, and its geometry relative to
// that parent.
void TestDialogMain::form_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");
    QTest::newRow("coloredFrame") << "coloredFrame"
                                  << "Quorvik_Window" << QRect(10, 27, 481, 231);
    QTest::newRow("label") << "label"
                           << "coloredFrame" << QRect(10, 10, 549, 17);
    QTest::newRow("label_2") << "label_2"
                             << "coloredFrame" << QRect(10, 50, 549, 17);
    QTest::newRow("layoutWidget") << "layoutWidget"
                                  << "coloredFrame" << QRect(10, 70, 461, 32);
    QTest::newRow("label_3") << "label_3"
                             << "coloredFrame" << QRect(10, 120, 331, 17);
    QTest::newRow("layoutWidget_3") << "layoutWidget_3"
                                    << "coloredFrame" << QRect(10, 140, 461, 32);
    QTest::newRow("layoutWidget_2") << "layoutWidget_2"
                                    << "coloredFrame" << QRect(10, 190, 461, 32);
}

void TestDialogMain::form() {
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    // Building and laying out the form needs neither a runner nor a handler; this test presses
    // nothing.
    DialogMain window(nullptr, nullptr);
    window.show();
    // Geometry is read only once the window is exposed, after its layouts have been applied.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* widget = window.findChild<QWidget*>(name);
    QVERIFY(widget);
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    QCOMPARE(widget->geometry(), geometry);
}

// The labels are expected to have no accessible name; only the buttons carry one.
void TestDialogMain::textsAndAccessibleNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("accessibleName");
    QTest::newRow("label") << "label"
                           << "Her kan du ændre indstillinger for Tavlo-certifikater på din computer"
                           << "";
    QTest::newRow("label_2") << "label_2"
                             << "Se eller slet de Tavlo-certifikater der er installeret på din computer"
                             << "";
    QTest::newRow("label_3") << "label_3"
                             << "Hent dit Tavlo-certifikat ned på din computer"
                             << "";
    QTest::newRow("pbShowClientCertificates")
        << "pbShowClientCertificates"
        << "Vis Tavlo-certifikater..."
        << "Vis Certifikater. Tryk for at se eller slette de Tavlo certifikater der er installeret på din computer.";
    QTest::newRow("pbGetServerCertificate")
        << "pbGetServerCertificate"
        << "Hent Tavlo-certifikat..."
        << "Hent certifikat. Tryk for at hente dit Tavlo certifikat ned på din computer.";
    QTest::newRow("pbQuit") << "pbQuit"
                            << "Afslut program"
                            << "Afslut program. Tryk for at afslutte programmet.";
}

void TestDialogMain::textsAndAccessibleNames() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, accessibleName);
    DialogMain window(nullptr, nullptr);
    QWidget* widget = window.findChild<QWidget*>(name);
    QVERIFY(widget);
    // Reading the text through the property system works for QLabel and QPushButton alike.
    QCOMPARE(widget->property("text").toString(), text);
    QCOMPARE(widget->accessibleName(), accessibleName);
    QCOMPARE(widget->accessibleDescription(), QString());
    // Each listed widget, labels and buttons alike, must use 12-pixel Arial at normal weight.
    QCOMPARE(widget->font().family(), QStringLiteral("Arial"));
    QCOMPARE(widget->font().pixelSize(), 12);
    QCOMPARE(widget->font().weight(), QFont::Normal);

    QCOMPARE(window.windowTitle(), QStringLiteral("Tavlo Konfigurationsprogram"));
    QCOMPARE(window.accessibleName(),
             QStringLiteral("Her kan du ændre indstillinger for Tavlo certifikater på din computer."));
    QCOMPARE(window.accessibleDescription(), QString());
    auto* frame = child<QFrame>(window, "coloredFrame");
    QCOMPARE(frame->accessibleName(), QString());
    QCOMPARE(frame->accessibleDescription(), QString());
}

void TestDialogMain::buttonRows() {
    DialogMain window(nullptr, nullptr);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The upper buttons sit at the left edge of their rows, Quit at the right edge of its row.
    struct Row {
        const char* layout;
        const char* button;
        int buttonIndex;
    };
    // Each layout holds exactly one button and one expanding spacer. With buttonIndex 0 the button
    // comes first and the spacer pushes it left; with 1 the order is reversed and Quit is pushed
    // right.
    for (const Row& row :
         {Row{"horizontalLayout_3", "pbShowClientCertificates", 0},
          Row{"horizontalLayout_2", "pbGetServerCertificate", 0}, Row{"horizontalLayout", "pbQuit", 1}}) {
        auto* layout = window.findChild<QHBoxLayout*>(QLatin1String(row.layout));
        QVERIFY2(layout, row.layout);
        QCOMPARE(layout->count(), 2);
        QCOMPARE(layout->contentsMargins(), QMargins(0, 0, 0, 0));
        QCOMPARE(layout->itemAt(row.buttonIndex)->widget(), child<QPushButton>(window, row.button));
        // 1 - buttonIndex picks the other item: index 0 gives 1, and 1 gives 0.
        QSpacerItem* spacer = layout->itemAt(1 - row.buttonIndex)->spacerItem();
        QVERIFY(spacer);
        QCOMPARE(spacer->sizeHint(), QSize(40, 20));
        QCOMPARE(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        QCOMPARE(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
    }
    QCOMPARE(child<QPushButton>(window, "pbShowClientCertificates")->x(), 0);
    QCOMPARE(child<QPushButton>(window, "pbGetServerCertificate")->x(), 0);
    auto* quit = child<QPushButton>(window, "pbQuit");
    // The Quit row's layout widget is 461 wide, so a button flush with its right edge ends at x =
    // 0 + 461 - 1 = 460.
    QCOMPARE(quit->geometry().right(), 460);
}

void TestDialogMain::looks() {
    DialogMain window(nullptr, nullptr);
    auto* frame = child<QFrame>(window, "coloredFrame");
    QCOMPARE(frame->frameShape(), QFrame::NoFrame);
    QCOMPARE(frame->frameShadow(), QFrame::Raised);
    QVERIFY(frame->autoFillBackground());
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        // gradient() is null when the brush is not a gradient, which fails the QVERIFY below.
        const QGradient* gradient = frame->palette().brush(group, QPalette::Window).gradient();
        QVERIFY(gradient);
        QCOMPARE(gradient->type(), QGradient::LinearGradient);
        // The cast comes only after the type has been checked as linear.
        const auto* linear = static_cast<const QLinearGradient*>(gradient);
        QCOMPARE(linear->start(), QPointF(0, 0));
        // The gradient runs vertically, from the top down to y = 240.
        QCOMPARE(linear->finalStop(), QPointF(0, 240));
        // Only the first stop is checked: a colour with alpha 25.
        QCOMPARE(gradient->stops().first().second, QColor(1, 152, 225, 25));
    }
    auto* label = child<QLabel>(window, "label");
    QCOMPARE(label->margin(), 0);
    QCOMPARE(label->indent(), 0);
}

// Overwrites a label text, a button's accessible name and the window title, then sends
// LanguageChange; the window must set all three again from its own texts.
void TestDialogMain::languageChangeRestoresTexts() {
    DialogMain window(nullptr, nullptr);
    child<QLabel>(window, "label_3")->setText(QStringLiteral("x"));
    child<QPushButton>(window, "pbQuit")->setAccessibleName(QStringLiteral("x"));
    window.setWindowTitle(QStringLiteral("x"));
    QEvent change(QEvent::LanguageChange);
    QApplication::sendEvent(&window, &change);
    QCOMPARE(child<QLabel>(window, "label_3")->text(), QStringLiteral("Hent dit Tavlo-certifikat ned på din computer"));
    QCOMPARE(child<QPushButton>(window, "pbQuit")->accessibleName(),
             QStringLiteral("Afslut program. Tryk for at afslutte programmet."));
    QCOMPARE(window.windowTitle(), QStringLiteral("Tavlo Konfigurationsprogram"));
}

// Runs the real application event loop. The Quit click is queued with a zero-delay timer so that
// it fires only once exec() is running.
void TestDialogMain::quitEndsTheEventLoop() {
    DialogMain window(nullptr, nullptr);
    window.show();
    LogCapture log;
    QTimer::singleShot(0, &window, [&] { QTest::mouseClick(child<QPushButton>(window, "pbQuit"), Qt::LeftButton); });
    // Should the button not end the loop, the deadline does, with a code the test does not expect.
    QTimer deadline;
    deadline.setSingleShot(true);
    // exit(99) ends exec() with a code other than the expected 0, so a Quit that fails to end the
    // loop fails the comparison rather than hanging the run.
    connect(&deadline, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    deadline.start(10000);
    QCOMPARE(QApplication::exec(), 0);
    // Exactly one INFO line is expected from the window's log category.
    QCOMPARE(log.texts(QStringLiteral("tavlo/dialogmain"), QStringLiteral("INFO")),
             QStringList{QStringLiteral("Quitting application, the Quit Button was pressed.")});
}

// Rows cover the ways a download can end. A cancel shows nothing and logs no error. A
// LocalizedException shows its user text under "Fejl" and logs its second argument. Any other
// exception, ProtocolException included, shows the generic "Uventet fejl" and logs its message,
// with the expected text built from the bytes read as Latin-1.
void TestDialogMain::getCertificateFailures_data() {
    QTest::addColumn<std::function<void()>>("failure");
    QTest::addColumn<bool>("boxShown");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("loggedError");
    QTest::newRow("cancelled") << std::function<void()>([] { throw CancelException(); }) << false << QString()
                               << QString() << QString();
    QTest::newRow("failure with a user text") << std::function<void()>([] {
        throw LocalizedException(QStringLiteral("Forbindelsen til serveren blev afbrudt."), "connection closed");
    }) << true << "Fejl"
                                              << "Forbindelsen til serveren blev afbrudt."
                                              << "connection closed";
    QTest::newRow("unexpected failure") << std::function<void()>([] { throw std::runtime_error("bad \xE6 bytes"); })
                                        << true << "Uventet fejl"
                                        << "Uventet fejl" << QString::fromLatin1("bad \xE6 bytes");
    QTest::newRow("protocol failure is unexpected too")
        << std::function<void()>([] { throw ProtocolException("frame too short"); }) << true << "Uventet fejl"
        << "Uventet fejl"
        << "frame too short";
}

// Each failure is thrown from the factory, which is the first thing the runner calls, so the
// window sees it as the outcome of the whole download.
void TestDialogMain::getCertificateFailures() {
    QFETCH(std::function<void()>, failure);
    QFETCH(bool, boxShown);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(QString, loggedError);
    Download download;
    download.factory.action = failure;
    FakeHandler handler;
    DialogMain window(&download.runner, &handler);
    window.show();
    LogCapture log;

    const std::optional<Seen> seen = pressAndSee(child<QPushButton>(window, "pbGetServerCertificate"));
    QCOMPARE(download.factory.calls, 1);
    QCOMPARE(seen.has_value(), boxShown);
    // value(0) yields an empty string when there are no TRACE lines, so that case fails the
    // comparison instead of indexing out of range.
    QCOMPARE(log.texts(QStringLiteral("tavlo/dialogmain"), QStringLiteral("TRACE")).value(0),
             QStringLiteral("DialogMain::on_pbGetServerCertificate_clicked enter"));
    if (!boxShown) {
        QVERIFY(log.errors(QStringLiteral("tavlo/dialogmain")).isEmpty());
        return;
    }
    QCOMPARE(seen->icon, QMessageBox::Critical);
    QCOMPARE(seen->parent, &window);
    QCOMPARE(seen->title, title);
    QCOMPARE(seen->text, text);
    // Only an OK button is expected.
    QCOMPARE(seen->buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(log.errors(QStringLiteral("tavlo/dialogmain")), QStringList{loggedError});
}

// Without a runner the download button answers with an information box. The handler is still
// given, so the listing keeps working.
void TestDialogMain::getCertificateNotAvailable() {
    FakeHandler handler;
    DialogMain window(nullptr, &handler);
    window.show();
    const std::optional<Seen> seen = pressAndSee(child<QPushButton>(window, "pbGetServerCertificate"));
    QVERIFY(seen);
    QCOMPARE(seen->icon, QMessageBox::Information);
    QCOMPARE(seen->parent, &window);
    QCOMPARE(seen->title, QStringLiteral("Hent Tavlo-certifikat"));
    QCOMPARE(seen->text,
             QStringLiteral("Hentning af Tavlo-certifikater er ikke tilgængelig i denne opsætning af programmet."));
    QCOMPARE(seen->buttons, QMessageBox::StandardButtons(QMessageBox::Ok));

    // Listing does not need the download's dialogs.
    const std::optional<Seen> list = pressAndSee(child<QPushButton>(window, "pbShowClientCertificates"));
    QVERIFY(list);
    // The handler's list is empty, so the listing opens the no-certificates dialog.
    QCOMPARE(list->className, QStringLiteral("DialogNoCertificatesInstalled"));
}

void TestDialogMain::showCertificates_data() {
    QTest::addColumn<bool>("anyInstalled");
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("logged");
    QTest::newRow("none installed") << false << "DialogNoCertificatesInstalled"
                                    << "Showing dialog dlgNoCertsInstalled.";
    // With one certificate loaded, the window opens the listing dialog instead.
    QTest::newRow("one installed") << true << "DialogShowCertificates"
                                   << "Showing dialog dlgShowCertificates.";
}

void TestDialogMain::showCertificates() {
    QFETCH(bool, anyInstalled);
    QFETCH(QString, dialog);
    QFETCH(QString, logged);
    FakeHandler handler;
    if (anyInstalled)
        handler.installed = {installedCertificate()};
    DialogMain window(nullptr, &handler);
    window.show();
    LogCapture log;

    const std::optional<Seen> seen = pressAndSee(child<QPushButton>(window, "pbShowClientCertificates"));
    QVERIFY(seen);
    QCOMPARE(seen->className, dialog);
    QCOMPARE(seen->parent, &window);
    // Both TRACE lines are expected in this order: the one without "enter" comes first.
    QCOMPARE(log.texts(QStringLiteral("tavlo/dialogmain"), QStringLiteral("TRACE")),
             (QStringList{QStringLiteral("DialogMain::on_pbShowClientCertificates_clicked"),
                          QStringLiteral("DialogMain::on_pbShowClientCertificates_clicked enter")}));
    // Closed by the watcher: rejected.
    QCOMPARE(log.texts(QStringLiteral("tavlo/dialogmain"), QStringLiteral("INFO")),
             (QStringList{logged, QStringLiteral("Dialog exec return code: 0")}));
    // The dialog was destroyed when it closed.
    QTRY_VERIFY(window.findChildren<QDialog*>().isEmpty());
}

void TestDialogMain::showCertificatesFailures_data() {
    QTest::addColumn<std::function<void()>>("failure");
    QTest::addColumn<bool>("boxShown");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    // Rows cover how a failing load is reported: a plain exception gets the generic text, a
    // LocalizedException its own text, and a cancel no box at all.
    QTest::newRow("store cannot be opened")
        << std::function<void()>([] { throw std::runtime_error("Unable to open certificate store."); }) << true
        << "Uventet fejl"
        << "Uventet fejl";
    QTest::newRow("failure with a user text")
        << std::function<void()>([] { throw LocalizedException(QStringLiteral("Ingen adgang."), "denied"); }) << true
        << "Fejl"
        << "Ingen adgang.";
    QTest::newRow("cancelled") << std::function<void()>([] { throw CancelException(); }) << false << QString()
                               << QString();
}

void TestDialogMain::showCertificatesFailures() {
    QFETCH(std::function<void()>, failure);
    QFETCH(bool, boxShown);
    QFETCH(QString, title);
    QFETCH(QString, text);
    FakeHandler handler;
    handler.failure = failure;
    DialogMain window(nullptr, &handler);
    window.show();
    const std::optional<Seen> seen = pressAndSee(child<QPushButton>(window, "pbShowClientCertificates"));
    // The load happens exactly once per press, whatever it ends with.
    QCOMPARE(handler.loads, 1);
    QCOMPARE(seen.has_value(), boxShown);
    if (!boxShown)
        return;
    // The failure is shown in a plain QMessageBox, not in one of the listing dialogs.
    QCOMPARE(seen->className, QStringLiteral("QMessageBox"));
    QCOMPARE(seen->icon, QMessageBox::Critical);
    QCOMPARE(seen->title, title);
    QCOMPARE(seen->text, text);
}

// Each row names the button to press, how the operation ends, and the class of the modal expected
// afterwards; an empty class means nothing opens.
void TestDialogMain::busyWhileAnOperationRuns_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<std::function<void()>>("ending");
    QTest::addColumn<QString>("opened");
    const QString get = QStringLiteral("pbGetServerCertificate");
    const QString show = QStringLiteral("pbShowClientCertificates");
    QTest::newRow("download cancelled") << get << std::function<void()>([] { throw CancelException(); }) << QString();
    QTest::newRow("download failing with a user text") << get << std::function<void()>([] {
        throw LocalizedException(QStringLiteral("Forbindelsen til serveren blev afbrudt."), "connection closed");
    }) << "QMessageBox";
    QTest::newRow("download failing unexpectedly")
        << get << std::function<void()>([] { throw std::runtime_error("failed"); }) << "QMessageBox";
    // A load that does not throw hands over the empty default list, so the no-certificates dialog
    // opens.
    QTest::newRow("listing") << show << std::function<void()>([] {}) << "DialogNoCertificatesInstalled";
    QTest::newRow("listing failing") << show << std::function<void()>([] { throw std::runtime_error("failed"); })
                                     << "QMessageBox";
}

// While an operation runs, the window shows it in a way that also reaches a screen reader, and however the
// operation ends, the window is as before.
void TestDialogMain::busyWhileAnOperationRuns() {
    QFETCH(QString, button);
    QFETCH(std::function<void()>, ending);
    QFETCH(QString, opened);
    Download download;
    FakeHandler handler;
    DialogMain window(&download.runner, &handler);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(lookAt(window).idle());

    // Set from inside the operation, that is, while the slot that the press started is still
    // running.
    std::optional<MainWindowLook> during;
    const std::function<void()> operation = [&] {
        during = lookAt(window);
        ending();
    };
    // Both fakes get the same operation; only the one behind the pressed button is reached.
    download.factory.action = operation;
    handler.failure = operation;
    // The temporary from qPrintable lives until the end of this full expression, which covers the
    // call to child.
    auto* pressed = child<QPushButton>(window, qPrintable(button));
    const std::optional<Seen> seen = pressAndSee(pressed);

    QVERIFY(during);
    QVERIFY2(during->busy(), during->text());
    // An empty QString stands for "nothing opened", matching the rows whose expected class is
    // empty.
    QCOMPARE(seen ? seen->className : QString(), opened);
    // Message boxes are left out here; only a dialog opened by the operation itself must be
    // enabled, and the window behind it must still look busy.
    if (seen && opened != QStringLiteral("QMessageBox")) {
        // A dialog that the operation opens over the busy window can be used.
        QVERIFY(seen->enabled);
        QVERIFY2(seen->parentLook.busy(), seen->parentLook.text());
    }
    // The window must be idle again after every ending, including those that threw.
    QVERIFY2(lookAt(window).idle(), lookAt(window).text());
    // The press left the focus on the button; it is there again, not on the Quit button next to it.
    QCOMPARE(window.focusWidget(), pressed);
}

void TestDialogMain::secondPressDuringAnOperationIsIgnored() {
    // The download waits in nested event loops in which the window stays live; presses of either operation
    // button that arrive meanwhile must not start an operation inside it. The buttons cannot be pressed then,
    // and should their signal come all the same, the window ignores it.
    Download download;
    FakeHandler handler;
    DialogMain window(&download.runner, &handler);
    window.show();
    LogCapture log;
    download.factory.action = [&] {
        // The guard keeps a nested download, should one start, from pressing the buttons again and
        // recursing.
        if (download.factory.calls > 1)
            return; // a download started inside the first: the count below shows it
        QTest::mouseClick(child<QPushButton>(window, "pbGetServerCertificate"), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>(window, "pbShowClientCertificates"), Qt::LeftButton);
        // Emitting clicked directly bypasses the disabled buttons and reaches the slots. The
        // expected log has exactly one "Ignoring" line per button, so only these two signals
        // reached the slots, and the mouse clicks above started nothing.
        emit child<QPushButton>(window, "pbGetServerCertificate")->clicked();
        emit child<QPushButton>(window, "pbShowClientCertificates")->clicked();
        // Waiting runs the event loop, so anything the clicks queued is delivered while the
        // download is still running.
        QTest::qWait(20);
    };
    QTest::mouseClick(child<QPushButton>(window, "pbGetServerCertificate"), Qt::LeftButton);
    QCOMPARE(download.factory.calls, 1);
    QCOMPARE(handler.loads, 0);
    QCOMPARE(log.texts(QStringLiteral("tavlo/dialogmain"), QStringLiteral("INFO")),
             (QStringList{QStringLiteral("Ignoring DialogMain::on_pbGetServerCertificate_clicked: another operation "
                                         "is running."),
                          QStringLiteral("Ignoring DialogMain::on_pbShowClientCertificates_clicked: another operation "
                                         "is running.")}));

    // Once it has ended, the buttons start operations again, also after an operation that failed.
    download.factory.action = [] { throw std::runtime_error("failed"); };
    // A download that fails unexpectedly shows a message box, so pressAndSee returns a value.
    QVERIFY(pressAndSee(child<QPushButton>(window, "pbGetServerCertificate")));
    download.factory.action = [] {};
    // The no-op action ends the download as cancelled, so no box opens and a plain click returns.
    QTest::mouseClick(child<QPushButton>(window, "pbGetServerCertificate"), Qt::LeftButton);
    // One nested-press download, one failed download and this one make three calls.
    QCOMPARE(download.factory.calls, 3);
    QVERIFY(pressAndSee(child<QPushButton>(window, "pbShowClientCertificates")));
    // The listing runs for the first time here; the presses during the first download did not
    // load.
    QCOMPARE(handler.loads, 1);
}

// Each row says whether Quit is made the window's default button, what input arrives while the
// download runs, and how many quit requests that input may cause.
void TestDialogMain::inputDuringAKeyboardStartedOperation_data() {
    QTest::addColumn<bool>("quitIsDefault");
    QTest::addColumn<std::function<void(QWidget*)>>("input");
    QTest::addColumn<int>("quitRequests");
    // Builds input that ignores the Quit button it is given and only sends keys to the focus
    // widget.
    const auto keys = [](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, int repeats = 0) {
        return std::function<void(QWidget*)>([=](QWidget*) { pressKey(key, modifiers, repeats); });
    };
    // Impatience, key repeat, a screen-reader user confirming: none of it may end the program.
    QTest::newRow("Return") << false << keys(Qt::Key_Return) << 0;
    QTest::newRow("Enter") << false << keys(Qt::Key_Enter) << 0;
    QTest::newRow("keypad Enter") << false << keys(Qt::Key_Enter, Qt::KeypadModifier) << 0;
    QTest::newRow("Space") << false << keys(Qt::Key_Space) << 0;
    // Five auto-repeat presses followed by one full key click.
    QTest::newRow("Return held down") << false << keys(Qt::Key_Return, Qt::NoModifier, 5) << 0;
    // Even with Quit as the default button, Return during the operation must not quit.
    QTest::newRow("Return, Quit the window's default button") << true << keys(Qt::Key_Return) << 0;
    // Quit chosen on purpose still quits.
    const auto tabToQuitAnd = [](Qt::Key key) {
        return std::function<void(QWidget*)>([=](QWidget* quit) {
            pressKey(Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), quit);
            pressKey(key);
        });
    };
    QTest::newRow("Tab to Quit, Space") << false << tabToQuitAnd(Qt::Key_Space) << 1;
    QTest::newRow("Tab to Quit, Return") << false << tabToQuitAnd(Qt::Key_Return) << 1;
    QTest::newRow("click on Quit") << false << std::function<void(QWidget*)>([](QWidget* quit) {
        QTest::mouseClick(quit, Qt::LeftButton);
    }) << 1;
}

// Started from the keyboard, the download disables the button that has the focus. Keys pressed while it runs
// must not reach the Quit button through that, nor start anything; Quit itself stays at the user's hand.
void TestDialogMain::inputDuringAKeyboardStartedOperation() {
    QFETCH(bool, quitIsDefault);
    QFETCH(std::function<void(QWidget*)>, input);
    QFETCH(int, quitRequests);
    Download download;
    FakeHandler handler;
    DialogMain window(&download.runner, &handler);
    auto* get = child<QPushButton>(window, "pbGetServerCertificate");
    auto* quit = child<QPushButton>(window, "pbQuit");
    if (quitIsDefault)
        quit->setDefault(true);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Focus comes through Tab, as a keyboard user would give it, so that Return below starts the
    // download.
    get->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), get);
    LogCapture log;
    const QuitRequests quits;
    FocusAnnouncements announcements;
    QList<QObject*> announcedMeanwhile;
    // Runs inside the download. It records what was announced up to that point, before any input
    // arrives, and then delivers the row's input.
    download.factory.action = [&] {
        if (download.factory.calls > 1)
            return; // a download started inside the first: the count below shows it
        announcedMeanwhile = announcements.objects();
        input(quit);
    };

    // Return on the focused download button starts the download, and the row's input arrives
    // inside it.
    QVERIFY(runInApplicationLoop([&] { pressKey(Qt::Key_Return); }));
    QCOMPARE(quits.count(), quitRequests);
    // The logged quit lines must match the quit requests one for one.
    QCOMPARE(log.texts(QStringLiteral("tavlo/dialogmain"), QStringLiteral("INFO"))
                 .count(QStringLiteral("Quitting application, the Quit Button was pressed.")),
             quitRequests);
    // The window is still shown afterwards, in the rows where Quit was chosen as well.
    QVERIFY(window.isVisible());
    QCOMPARE(download.factory.calls, 1);
    QCOMPARE(handler.loads, 0);
    // Back on the button that started it, wherever the user went meanwhile.
    QCOMPARE(QApplication::focusWidget(), get);
    // A screen reader heard of the window, not of Quit, as the operation started, and of the button again after.
    QCOMPARE(announcedMeanwhile, QList<QObject*>{&window});
    // value() with index -1 on an empty list yields nullptr, so an empty announcement list fails
    // the comparison instead of crashing.
    QCOMPARE(announcements.objects().value(announcements.objects().size() - 1), get);
}

// The moc include that follows is needed because the Q_OBJECT class TestDialogMain is declared in
// this source file.
TAVLO_QTEST_MAIN(TestDialogMain)
#include "test_dialogmain.moc"
