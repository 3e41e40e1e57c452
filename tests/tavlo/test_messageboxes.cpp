/*
 * Tests the error and info boxes that the message box provider shows: their icon, texts,
 * accessible names, buttons, modality, width, link handling and keyboard navigation. show()
 * creates a provider and registers a watcher callback. While the box is open, the callback records
 * what it sees in a Seen and then dismisses the box, and the tests compare the recorded fields
 * afterwards. OpenedAddresses captures https addresses handed to QDesktopServices, so opening a
 * link from the keyboard can be checked without starting a browser. The keyboard test records
 * focus and link state step by step inside its callback and verifies everything only after the
 * provider call returns.
 */
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include "tavlo/messageboxproviderimpl.h"
#include "tests/support/labeltext.h"
#include "tests/support/modalwatcher.h"
#include "tests/support/qtestmain.h"

namespace {

// Chooses between the provider's showErrorDialog and showInfoDialog.
enum class Kind { Error, Info };
// Ways the watcher closes the box; the tests here do not check which result they produce.
enum class Dismissal { OkButton, EnterKey, EscapeKey };

// What the box showed while it was open.
struct Seen {
    // Defaults such as NoIcon, false and 0 stay in place when no box was seen, so the checks in
    // box() then fail instead of passing.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title, text, informativeText, detailedText, accessibleName;
    QStringList buttonTexts;
    QString okAccessibleName;
    bool okIsDefault = false;
    // True only when the window icon exists and offers a 256 × 256 size.
    bool iconFromResources = false;
    bool modal = false;
    int width = 0;
    // The main label's text as the helper reports it is shown, compared in the plain-text test
    // against the raw server string.
    QString shownText;
    bool textOffersLink = false;
    bool informativeOffersLink = false;
};

// OkButton clicks the box's default button, so it presses whichever button is the default; box()
// separately checks that this button is "OK".
void dismiss(QMessageBox* box, Dismissal dismissal) {
    switch (dismissal) {
    case Dismissal::OkButton:
        QTest::mouseClick(box->defaultButton(), Qt::LeftButton);
        break;
    case Dismissal::EnterKey:
        QTest::keyClick(box, Qt::Key_Return);
        break;
    case Dismissal::EscapeKey:
        QTest::keyClick(box, Qt::Key_Escape);
        break;
    }
}

// Shows one box through a new provider, as the download flow does, and records it.
Seen show(Kind kind, const QString& title, const QString& text, const QString& informativeText,
          const QString& detailedText, Dismissal dismissal, bool* timedOut) {
    Seen seen;
    // Only QMessageBox windows are recorded; any other modal window is left alone.
    tavlo::test::ModalWatcher watcher([&](QWidget* window) {
        auto* box = qobject_cast<QMessageBox*>(window);
        if (box == nullptr)
            return;
        seen.icon = box->icon();
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.informativeText = box->informativeText();
        seen.detailedText = box->detailedText();
        seen.accessibleName = box->accessibleName();
        for (QAbstractButton* button : box->buttons())
            seen.buttonTexts << button->text();
        if (QPushButton* ok = box->defaultButton()) {
            // Counts as true only if the default button exists and its text is exactly "OK".
            seen.okIsDefault = ok->text() == QLatin1String("OK");
            seen.okAccessibleName = ok->accessibleName();
        }
        seen.iconFromResources =
            !box->windowIcon().isNull() && box->windowIcon().availableSizes().contains(QSize(256, 256));
        seen.modal = box->isModal();
        seen.width = box->width();
        // qt_msgbox_label and qt_msgbox_informativelabel are the object names QMessageBox gives
        // its main and informative text labels; if a label is absent, its fields keep their
        // defaults.
        if (const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
            seen.shownText = tavlo::test::shownText(label);
            seen.textOffersLink = tavlo::test::offersLink(label);
        }
        if (const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
            seen.informativeOffersLink = tavlo::test::offersLink(label);
        // Dismissing last makes every field above come from the box while it was still open.
        dismiss(box, dismissal);
    });
    // A fresh provider for each call with a null parent.
    std::unique_ptr<MessageBoxProvider> provider = std::make_unique<MessageBoxProviderImpl>();
    if (kind == Kind::Error)
        provider->showErrorDialog(title, text, informativeText, detailedText, nullptr);
    else
        provider->showInfoDialog(title, text, informativeText, detailedText, nullptr);
    *timedOut = watcher.timedOut();
    return seen;
}

// Takes the addresses that the program asks the desktop to open, in place of a browser, while it lives.
class OpenedAddresses : public QObject {
    Q_OBJECT

public:
    // QDesktopServices will call the slot named "open" on this object for every https URL, so open
    // must stay a slot with a QUrl argument.
    OpenedAddresses() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open"); }
    // Removing the handler on destruction stops later tests from routing https addresses to a
    // destroyed object.
    ~OpenedAddresses() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }

    QStringList addresses;

public slots:
    void open(const QUrl& url) { addresses << url.toString(); }
};

} // namespace

Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(Dismissal)

class TestMessageBoxes : public QObject {
    Q_OBJECT

private slots:
    void box_data();
    void box();
    void longTitleWidensTheBox();
    void theTextIsPlainTheInformativeLinkStaysALink_data();
    void theTextIsPlainTheInformativeLinkStaysALink();
    void theKeyboardReachesAndOpensTheLink_data();
    void theKeyboardReachesAndOpensTheLink();
};

// Eight rows: each kind with no extra text, informative text, detailed text, and both, spread over
// the three dismissals. The expected accessible name joins title and text with ". " for errors,
// e.g. "Fejl" + ". " + "Der opstod en fejl.", and with "." and no space for info boxes.
void TestMessageBoxes::box_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("informativeText");
    QTest::addColumn<QString>("detailedText");
    QTest::addColumn<Dismissal>("dismissal");
    QTest::addColumn<QMessageBox::Icon>("icon");
    QTest::addColumn<QString>("accessibleName");

    const QString informative = QStringLiteral("Se <a href=\"https://www.quorvik.example/\">hjælp</a>.");
    const QString detailed = QStringLiteral("HTTP status 503");
    const QString errorName = QStringLiteral("Fejl. Der opstod en fejl.");
    const QString infoName = QStringLiteral("Fejl.Der opstod en fejl.");
    QTest::newRow("error, text only, OK")
        << Kind::Error << QString() << QString() << Dismissal::OkButton << QMessageBox::Warning << errorName;
    QTest::newRow("error, informative, Enter")
        << Kind::Error << informative << QString() << Dismissal::EnterKey << QMessageBox::Warning << errorName;
    QTest::newRow("error, detailed, Escape")
        << Kind::Error << QString() << detailed << Dismissal::EscapeKey << QMessageBox::Warning << errorName;
    QTest::newRow("error, both, OK") << Kind::Error << informative << detailed << Dismissal::OkButton
                                     << QMessageBox::Warning << errorName;
    QTest::newRow("info, text only, Escape")
        << Kind::Info << QString() << QString() << Dismissal::EscapeKey << QMessageBox::Information << infoName;
    QTest::newRow("info, informative, OK")
        << Kind::Info << informative << QString() << Dismissal::OkButton << QMessageBox::Information << infoName;
    QTest::newRow("info, detailed, Enter")
        << Kind::Info << QString() << detailed << Dismissal::EnterKey << QMessageBox::Information << infoName;
    QTest::newRow("info, both, Escape") << Kind::Info << informative << detailed << Dismissal::EscapeKey
                                        << QMessageBox::Information << infoName;
}

// Every row uses the same title and text; only the kind, the extra texts and the dismissal vary.
void TestMessageBoxes::box() {
    QFETCH(Kind, kind);
    QFETCH(QString, informativeText);
    QFETCH(QString, detailedText);
    QFETCH(Dismissal, dismissal);
    QFETCH(QMessageBox::Icon, icon);
    QFETCH(QString, accessibleName);

    bool timedOut = false;
    const Seen seen = show(kind, QStringLiteral("Fejl"), QStringLiteral("Der opstod en fejl."), informativeText,
                           detailedText, dismissal, &timedOut);
    QVERIFY2(!timedOut, "the box did not close");
    QCOMPARE(seen.icon, icon);
    QCOMPARE(seen.title, QStringLiteral("Fejl"));
    QCOMPARE(seen.text, QStringLiteral("Der opstod en fejl."));
    QCOMPARE(seen.informativeText, informativeText);
    QCOMPARE(seen.detailedText, detailedText);
    QCOMPARE(seen.accessibleName, accessibleName);
    QVERIFY(seen.okIsDefault);
    QCOMPARE(seen.okAccessibleName, QStringLiteral("OK"));
    QVERIFY(seen.iconFromResources);
    QVERIFY(seen.modal);
    // Only "OK", plus the button that unfolds the details when there are any.
    QCOMPARE(seen.buttonTexts.size(), detailedText.isEmpty() ? 1 : 2);
    QVERIFY(seen.buttonTexts.contains(QStringLiteral("OK")));
}

// The box must be at least 150 px wider than the title, measured in the font of a default
// QMessageBox; on failure the message shows the width that was found.
void TestMessageBoxes::longTitleWidensTheBox() {
    const QString title =
        QStringLiteral("Der opstod en fejl under forbindelsen til serveren, mens certifikaterne blev hentet");
    bool timedOut = false;
    const Seen seen =
        show(Kind::Info, title, QStringLiteral("Prøv igen."), QString(), QString(), Dismissal::OkButton, &timedOut);
    QVERIFY(!timedOut);
    QMessageBox probe;
    QVERIFY2(seen.width >= QFontMetrics(probe.font()).horizontalAdvance(title) + 150,
             qPrintable(QString::number(seen.width)));
}

void TestMessageBoxes::theTextIsPlainTheInformativeLinkStaysALink_data() {
    QTest::addColumn<Kind>("kind");
    QTest::newRow("error") << Kind::Error;
    QTest::newRow("info") << Kind::Info;
}

// The text can carry a server's words; the informative text is the program's own, with its one checked link.
void TestMessageBoxes::theTextIsPlainTheInformativeLinkStaysALink() {
    // The server text must come through unchanged both as the box's text and as what the label
    // shows, with no link in it, while the informative text keeps its link.
    QFETCH(Kind, kind);
    bool timedOut = false;
    const Seen seen = show(kind, QStringLiteral("Fejl"), tavlo::test::markupServerText,
                           QStringLiteral("Du kan hente den på <a href=\"https://www.tavlo.example/\">Tavlo's "
                                          "hjemmeside</a>."),
                           QString(), Dismissal::OkButton, &timedOut);
    QVERIFY(!timedOut);
    QCOMPARE(seen.text, tavlo::test::markupServerText);
    QCOMPARE(seen.shownText, tavlo::test::markupServerText);
    QVERIFY(!seen.textOffersLink);
    QVERIFY(seen.informativeOffersLink);
}

// Both rows link to the same address, which the test expects to be opened and announced.
void TestMessageBoxes::theKeyboardReachesAndOpensTheLink_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("informativeText");
    // The boxes of a newer version that may be had, and of one that is needed.
    QTest::newRow("update available") << Kind::Info
                                      << QStringLiteral("Du kan hente den på <a href=\"https://www.tavlo.example/ny\">"
                                                        "Tavlo's hjemmeside</a>.");
    QTest::newRow("update required") << Kind::Error
                                     << QStringLiteral("Du kan hente en nyere version på <a href=\"https://www.tavlo."
                                                       "example/ny\">Tavlo's hjemmeside</a>.");
}

// Tab from "OK" puts the focus on the link, Return opens it and leaves the box open, Tab goes back to "OK";
// Shift+Tab reaches the link the other way round. A screen reader hears the address.
void TestMessageBoxes::theKeyboardReachesAndOpensTheLink() {
    QFETCH(Kind, kind);
    QFETCH(QString, informativeText);
    // Constructed before the box appears and destroyed after the checks, so the link opened by
    // Return lands in opened.addresses.
    OpenedAddresses opened;
    // Results are only recorded inside the callback and checked after the provider returns,
    // because the box is open only while the callback runs.
    QString shownInformative;
    bool boxActive = false;
    bool linkAfterTab = false;
    QString chosenLink;
    QString heard;
    bool openAfterReturn = false;
    bool okAfterSecondTab = false;
    bool linkAfterShiftTab = false;
    tavlo::test::ModalWatcher watcher([&](QWidget* window) {
        auto* box = qobject_cast<QMessageBox*>(window);
        if (box == nullptr)
            return;
        QPushButton* ok = box->defaultButton();
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
        shownInformative = box->informativeText();
        // Keys go where the focus is, as the user's do; nothing more once the box has closed.
        const auto press = [box](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
            if (box->isVisible())
                QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : box, key, modifiers);
        };
        // Keys reach only the active window, which the box may not have become yet.
        box->activateWindow();
        boxActive = QTest::qWaitForWindowActive(box);
        // Starting from "OK" gives the Tab and Shift+Tab steps a known starting point.
        ok->setFocus();
        press(Qt::Key_Tab);
        linkAfterTab = label != nullptr && QApplication::focusWidget() == label;
        if (label != nullptr) {
            // After Tab the link is selected in the label, so selectedText gives the link's
            // visible text.
            chosenLink = label->selectedText();
            if (QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(label))
                heard =
                    accessible->text(QAccessible::Name) + QLatin1Char(' ') + accessible->text(QAccessible::Description);
        }
        press(Qt::Key_Return);
        // The box must still be visible after Return, so the link opened without the box closing.
        openAfterReturn = box->isVisible();
        press(Qt::Key_Tab);
        okAfterSecondTab = QApplication::focusWidget() == ok;
        press(Qt::Key_Tab, Qt::ShiftModifier);
        linkAfterShiftTab = label != nullptr && QApplication::focusWidget() == label;
        // Escape closes the box if it is still open, so the provider call can return even when an
        // earlier step went wrong.
        if (box->isVisible())
            QTest::keyClick(box, Qt::Key_Escape);
    });
    std::unique_ptr<MessageBoxProvider> provider = std::make_unique<MessageBoxProviderImpl>();
    if (kind == Kind::Error)
        provider->showErrorDialog(QStringLiteral("Opdatering af Tavlo softwaren nødvendig"),
                                  QStringLiteral("Der findes en nyere version af Tavlo softwaren. "), informativeText,
                                  QString(), nullptr);
    else
        provider->showInfoDialog(QStringLiteral("Opdatering tilgængelig"),
                                 QStringLiteral("Der er en nyere version af Tavlo softwaren tilgængelig."),
                                 informativeText, QString(), nullptr);
    QVERIFY(watcher.handled());
    QVERIFY(!watcher.timedOut());
    QCOMPARE(shownInformative, informativeText);
    QVERIFY(boxActive);
    QVERIFY(linkAfterTab);
    QCOMPARE(chosenLink, QStringLiteral("Tavlo's hjemmeside"));
    QVERIFY2(heard.contains(QStringLiteral("https://www.tavlo.example/ny")), qPrintable(heard));
    // Exactly one address is expected, because Return was pressed once while the link had the
    // focus.
    QCOMPARE(opened.addresses, QStringList{QStringLiteral("https://www.tavlo.example/ny")});
    QVERIFY(openAfterReturn);
    QVERIFY(okAfterSecondTab);
    QVERIFY(linkAfterShiftTab);
}

// TestMessageBoxes and OpenedAddresses are Q_OBJECT classes in this .cpp, so its moc output is
// included here.
TAVLO_QTEST_MAIN(TestMessageBoxes)
#include "test_messageboxes.moc"
