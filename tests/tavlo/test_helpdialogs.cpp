/*
 * Checks four fixed-size help dialogs: their size, titles, accessible names, fonts, texts, images,
 * how they close, the layout of the key line, retranslation on language change, and the advice
 * link table. The help enum picks the concrete dialog through make(), and data-driven slots feed
 * one row per dialog or per label to their test slots. Each test builds its own dialog, so no
 * state passes between tests. The closing test hands a callback to the modal watcher and then
 * calls exec(). The callback acts on the open window, and exec() returns the result code that the
 * row expects.
 */
#include <memory>

#include <QFrame>
#include <QLabel>
#include <QLinearGradient>
#include <QPushButton>
#include <QUrl>
#include <QtTest>

#include "tavlo/dialoggoodadvice.h"
#include "tavlo/quorvik_login_password_help.h"
#include "tavlo/quorvik_login_username_help.h"
#include "tavlo/quorvik_otp_cardnumber_help.h"
#include "tavlo/quorvik_otp_help.h"
#include "tests/support/modalwatcher.h"
#include "tests/support/qtestmain.h"

namespace {

// Selects one of the four help dialog classes; closing_data walks every value and make() maps each
// to its class.
enum class Help { UserId, Password, CardNumber, Key };
// The four ways of closing a dialog; the first two are expected to accept and the last two to
// reject.
enum class Closing { LukButton, EnterKey, EscapeKey, CloseButton };

// Returns a new dialog of the class chosen by help, owned by the caller; the nullptr after the
// switch is reached only for a value outside the enum, and callers use the result without a null
// check.
std::unique_ptr<Quorvik_Dialog> make(Help help) {
    switch (help) {
    case Help::UserId:
        return std::make_unique<Quorvik_Login_Username_Help>();
    case Help::Password:
        return std::make_unique<Quorvik_Login_Password_Help>();
    case Help::CardNumber:
        return std::make_unique<Quorvik_OTP_CardNumber_Help>();
    case Help::Key:
        return std::make_unique<Quorvik_OTP_Help>();
    }
    return nullptr;
}

// Gives the row-name prefix used by closing_data, so a row reads for example "password, Escape";
// the empty string after the switch is only for values outside the enum.
const char* name(Help help) {
    switch (help) {
    case Help::UserId:
        return "user id";
    case Help::Password:
        return "password";
    case Help::CardNumber:
        return "card number";
    case Help::Key:
        return "key";
    }
    return "";
}

// Finds a descendant widget of type T by object name; Qt returns null when none matches, and the
// callers here dereference it directly.
template <typename T> T* child(QWidget* dialog, const char* objectName) {
    return dialog->findChild<T*>(QLatin1String(objectName));
}

// Indent and square bullet character that the dialogs put before each list item; texts_data
// prefixes it to the expected list lines.
const QString bullet = QStringLiteral("    \u25aa ");

} // namespace

// Registering both enums as metatypes lets QTest::addColumn and QFETCH carry them in data rows.
Q_DECLARE_METATYPE(Help)
Q_DECLARE_METATYPE(Closing)

class TestHelpDialogs : public QObject {
    Q_OBJECT

private slots:
    void form_data();
    void form();
    void texts_data();
    void texts();
    void illustrationsKeepTheirImages();
    void closing_data();
    void closing();
    void keySymbolStandsInsideTheSentence();
    void languageChangeRestoresTheHelpTexts();
    void adviceLinksAreSecureAddresses();
};

// One row per dialog, giving its fixed size, its title, and the accessible names of the dialog and
// of its close button.
void TestHelpDialogs::form_data() {
    QTest::addColumn<Help>("help");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("accessibleName");
    QTest::addColumn<QString>("buttonAccessibleName");

    QTest::newRow("user id")
        << Help::UserId << QSize(331, 308) << "Hjælp til bruger-id"
        << "Hjælp til bruger I D. Som bruger I D kan du bruge dit: - C P R nummer - tavlo nummer - selvvalgte bruger "
           "I D. Er det første gang du logger på skal du bruge dit Tavlo nummer, som du finder i det brev du har fået "
           "fra Quorvik, i din bank eller hos Borgerservice."
        << "Som bruger i d kan du bruge dit c p r nummer, dit tavlo nummer eller dit selvvalgte bruger i d. Hvis det "
           "er første gang du logger på, skal du bruge dit tavlo nummer. Luk. Tryk for at lukke hjælpe vinduet";
    QTest::newRow("password")
        << Help::Password << QSize(521, 318) << "Hjælp til adgangskode"
        << "Hjælp til adgangskode. Indtast din adgangskode, som består af mindst 6 tegn og indeholder både tal og "
           "bogstaver. Er det første gang, du bruger Tavlo, eller har din adgang til Tavlo været spærret, skal du "
           "indtaste den 6-cifrede midlertidige adgangskode, som du har fået: - i din bank eller hos borgerservice - "
           "tilsendt i et brev fra quorvik - tilsendt via sms"
        << "Indtast din adgangskode, der består af mindst 6 tegn og indeholder både tal og bogstaver. Er det første "
           "gang du logger ind, eller har din Tavlo været spærret skal du indtaste den 6 cifrede kode du har fået "
           "udleveret eller tilsendt, for eksempel på c d rom. Luk. Tryk for at lukke hjælpe vinduet.";
    QTest::newRow("card number")
        << Help::CardNumber << QSize(491, 262) << "Hjælp til nøglekortnummer"
        << "Nummeret på nøglekortet står øverst på kortet. Det består af 1 bogstav og 9 tal. Tjek at du bruger det "
           "rigtige kort."
        << "Nummeret på nøgle kortet står øverst på kortet. Det består af et bogstav og 9 tal. Luk. Tryk for at lukke "
           "hjælpe vinduet.";
    QTest::newRow("key") << Help::Key << QSize(471, 268) << "Hjælp til nøgle"
                         << "Hjælp til nøgle. Under havelåge-tegnet på dit nøglekort finder du det 4-cifrede nummer, "
                            "som vises på skærmen. Indtast de 6 cifre, der står under nøgle-tegnet på dit nøglekort"
                         << "Under havelåge tegnet på dit nøglekort finder du det 4 cifrede nummer, som vises på "
                            "skærmen. Indtast de 6 cifre, der står under nøgle tegnet på dit nøglekort. Luk. Tryk for "
                            "at lukke hjælpe vinduet.";
}

// A size equal to both minimumSize and maximumSize means the dialog cannot be resized. The header
// label repeats the window title in bold 12 px Arial.
void TestHelpDialogs::form() {
    QFETCH(Help, help);
    QFETCH(QSize, size);
    QFETCH(QString, title);
    QFETCH(QString, accessibleName);
    QFETCH(QString, buttonAccessibleName);

    const auto dialog = make(help);
    QCOMPARE(dialog->objectName(), QStringLiteral("Quorvik_Window"));
    QCOMPARE(dialog->size(), size);
    QCOMPARE(dialog->minimumSize(), size);
    QCOMPARE(dialog->maximumSize(), size);
    QCOMPARE(dialog->windowTitle(), title);
    QCOMPARE(dialog->accessibleName(), accessibleName);
    QCOMPARE(dialog->accessibleDescription(), QString());

    const auto* header = child<QLabel>(dialog.get(), "lbHeader");
    QCOMPARE(header->text(), title);
    QCOMPARE(header->accessibleName(), title);
    QCOMPARE(header->font().family(), QStringLiteral("Arial"));
    QCOMPARE(header->font().pixelSize(), 12);
    QCOMPARE(header->font().weight(), QFont::Bold);

    const auto* button = child<QPushButton>(dialog.get(), "pushButton");
    QCOMPARE(button->text(), QStringLiteral("Luk"));
    // The button must be the default but not autoDefault, so Return triggers it wherever the focus
    // is; the closing test's Enter rows depend on this.
    QVERIFY(button->isDefault());
    QVERIFY(!button->autoDefault());
    QCOMPARE(button->accessibleName(), buttonAccessibleName);

    const auto* frame = child<QFrame>(dialog.get(), "coloredFrame");
    QVERIFY(frame->autoFillBackground());
    const QBrush background = frame->palette().brush(QPalette::Window);
    QCOMPARE(background.style(), Qt::LinearGradientPattern);
    // The frame's gradient runs straight down over the whole dialog height, ending at (0, height);
    // for the user id row that is (0, 308).
    QCOMPARE(static_cast<const QLinearGradient*>(background.gradient())->finalStop(), QPointF(0, size.height()));
}

// One row per text label. Lines of a list carry the bullet prefix, and the key dialog's second
// sentence is split into lbLine2start and lbLine2end around the key icon.
void TestHelpDialogs::texts_data() {
    QTest::addColumn<Help>("help");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("text");

    QTest::newRow("user id 1") << Help::UserId << "lbLine1"
                               << "Som bruger-id kan du bruge";
    QTest::newRow("user id 2") << Help::UserId << "lbLine2" << bullet + "dit cpr-nummer (kun for privatpersoner)";
    QTest::newRow("user id 3") << Help::UserId << "lbLine3" << bullet + "dit Tavlo-nummer";
    QTest::newRow("user id 4") << Help::UserId << "lbLine4" << bullet + "dit selvvalgte bruger-id.";
    QTest::newRow("user id 5") << Help::UserId << "lbLine5"
                               << "Er det første gang, du logger på, skal du bruge dit Tavlo-nummer, som du finder i "
                                  "det brev, du har fået i din bank, fra Ostrel Quorvik, et borgerservice- eller "
                                  "skattecenter.";
    QTest::newRow("password 1") << Help::Password << "lbLine1"
                                << "Indtast din adgangskode, som består af mindst 6 tegn og indeholder både tal og "
                                   "bogstaver.";
    QTest::newRow("password 2") << Help::Password << "lbLine2"
                                << "Er det første gang, du bruger Tavlo, eller har dit Tavlo været spærret, skal du "
                                   "indtaste den 6-cifrede midlertidige adgangskode, som du har fået";
    QTest::newRow("password 3") << Help::Password << "lbLine3" << bullet + "tilsendt via SMS";
    QTest::newRow("password 4") << Help::Password << "lbLine4" << bullet + "tilsendt i et brev fra Ostrel Quorvik";
    QTest::newRow("password 5") << Help::Password << "lbLine5"
                                << bullet + "i din bank eller fra et borgerservice- eller skattecenter.";
    QTest::newRow("card number 1")
        << Help::CardNumber << "lbLine1"
        << "Nummeret på nøglekortet står øverst på kortet. Det består af 1 bogstav og 9 tal.";
    QTest::newRow("card number 2") << Help::CardNumber << "lbLine2"
                                   << "Tjek, at du bruger det rigtige kort.";
    QTest::newRow("key 1") << Help::Key << "lbLine1"
                           << "Under # på dit nøglekort finder du det 4-cifrede nummer, som vises på skærmen.";
    QTest::newRow("key 2 start") << Help::Key << "lbLine2start"
                                 << "Indtast det 6-cifrede tal, der står under";
    QTest::newRow("key 2 end") << Help::Key << "lbLine2end"
                               << "på dit nøglekort.";
}

// Looks the label up directly rather than through child(), so a missing label fails on QVERIFY
// instead of being dereferenced. Body text is normal weight, unlike the bold header.
void TestHelpDialogs::texts() {
    QFETCH(Help, help);
    QFETCH(QString, label);
    QFETCH(QString, text);
    const auto dialog = make(help);
    const auto* line = dialog->findChild<QLabel*>(label);
    QVERIFY(line != nullptr);
    QCOMPARE(line->text(), text);
    QCOMPARE(line->font().family(), QStringLiteral("Arial"));
    QCOMPARE(line->font().pixelSize(), 12);
    QCOMPARE(line->font().weight(), QFont::Normal);
}

// A label without a pixmap reports an empty size, so each comparison also fails when the image was
// not loaded; the two dialogs' label_4 images differ in height (69 vs 65).
void TestHelpDialogs::illustrationsKeepTheirImages() {
    Quorvik_OTP_CardNumber_Help cardNumber;
    QCOMPARE(child<QLabel>(&cardNumber, "label_4")->pixmap().size(), QSize(140, 69));
    Quorvik_OTP_Help key;
    QCOMPARE(child<QLabel>(&key, "label_4")->pixmap().size(), QSize(140, 65));
    QCOMPARE(child<QLabel>(&key, "lbKeyIcon")->pixmap().size(), QSize(56, 14));
}

// Crosses every dialog with every way of closing: 4 × 4 = 16 rows. Results are stored as int
// because that is what exec() returns.
void TestHelpDialogs::closing_data() {
    QTest::addColumn<Help>("help");
    QTest::addColumn<Closing>("closing");
    QTest::addColumn<int>("result");
    for (Help help : {Help::UserId, Help::Password, Help::CardNumber, Help::Key}) {
        QTest::addRow("%s, Luk", name(help)) << help << Closing::LukButton << int(QDialog::Accepted);
        QTest::addRow("%s, Enter", name(help)) << help << Closing::EnterKey << int(QDialog::Accepted);
        QTest::addRow("%s, Escape", name(help)) << help << Closing::EscapeKey << int(QDialog::Rejected);
        QTest::addRow("%s, close button", name(help)) << help << Closing::CloseButton << int(QDialog::Rejected);
    }
}

void TestHelpDialogs::closing() {
    QFETCH(Help, help);
    QFETCH(Closing, closing);
    QFETCH(int, result);

    const auto dialog = make(help);
    // The callback gets the modal window once it is open. Closing through window->close() goes
    // through the QDialog close event, which rejects, matching the Rejected rows.
    tavlo::test::ModalWatcher watcher([&](QWidget* window) {
        switch (closing) {
        case Closing::LukButton:
            QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("pushButton")), Qt::LeftButton);
            break;
        case Closing::EnterKey:
            QTest::keyClick(window, Qt::Key_Return);
            break;
        case Closing::EscapeKey:
            QTest::keyClick(window, Qt::Key_Escape);
            break;
        case Closing::CloseButton:
            window->close();
            break;
        }
    });
    // exec() runs until the callback closes the dialog. The watcher must have handled the window
    // without timing out, and afterwards the dialog must be hidden.
    QCOMPARE(dialog->exec(), result);
    QVERIFY(watcher.handled());
    QVERIFY(!watcher.timedOut());
    QVERIFY(!dialog->isVisible());
}

// Showing the dialog and waiting until it is exposed lets the layout give the labels their real
// geometry before any positions are read.
void TestHelpDialogs::keySymbolStandsInsideTheSentence() {
    Quorvik_OTP_Help dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QRect start = child<QLabel>(&dialog, "lbLine2start")->geometry();
    const QRect key = child<QLabel>(&dialog, "lbKeyIcon")->geometry();
    const QRect end = child<QLabel>(&dialog, "lbLine2end")->geometry();
    // The three parts must sit left to right without overlap. The key icon and the end label must
    // each cross the horizontal line through the start label's centre, which keeps all three on
    // one visual line.
    QVERIFY(start.right() < key.left());
    QVERIFY(key.right() < end.left());
    QVERIFY(key.contains(QPoint(key.center().x(), start.center().y())));
    QVERIFY(end.contains(QPoint(end.center().x(), start.center().y())));
}

// Overwrites the title and the first line, then sends LanguageChange; the dialog's handler must
// set both back to their help texts.
void TestHelpDialogs::languageChangeRestoresTheHelpTexts() {
    Quorvik_Login_Username_Help dialog;
    dialog.setWindowTitle(QStringLiteral("x"));
    child<QLabel>(&dialog, "lbLine1")->setText(QStringLiteral("x"));
    QEvent change(QEvent::LanguageChange);
    QApplication::sendEvent(&dialog, &change);
    // Not "Dialog": the bases' texts are not applied over the help dialog's.
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Hjælp til bruger-id"));
    QCOMPARE(child<QLabel>(&dialog, "lbLine1")->text(), QStringLiteral("Som bruger-id kan du bruge"));
}

// For each advice index, the host is joined to that path and must form a valid https URL, and the
// advice and link texts must be non-empty. The loop reads linkPaths, advices and linkTexts up to
// adviceCount, so each array needs at least that many entries.
void TestHelpDialogs::adviceLinksAreSecureAddresses() {
    for (int i = 0; i < DialogGoodAdvice::adviceCount; ++i) {
        const QUrl url(QString::fromUtf8(DialogGoodAdvice::linkHost) +
                       QString::fromUtf8(DialogGoodAdvice::linkPaths[i]));
        QVERIFY2(url.isValid(), DialogGoodAdvice::linkPaths[i]);
        QCOMPARE(url.scheme(), QStringLiteral("https"));
        QVERIFY(!QString::fromUtf8(DialogGoodAdvice::advices[i]).isEmpty());
        QVERIFY(!QString::fromUtf8(DialogGoodAdvice::linkTexts[i]).isEmpty());
    }
}

// The test classes are declared inside this .cpp, so the moc output for this file is included here
// at the end.
TAVLO_QTEST_MAIN(TestHelpDialogs)
#include "test_helpdialogs.moc"
