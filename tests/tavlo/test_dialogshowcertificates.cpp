/*
 * Tests the dialog that lists installed certificates, lets the user remove one and shows its
 * details. Each test gets a fresh temporary folder holding three store folders, set up through
 * `StoreConfiguration` in `init()` and released in `cleanup()`. `install()` writes certificates
 * with a separate handler, and the dialog reads them through `_handler`. `Boxes` polls for the
 * message boxes the dialog opens, answers them in order and records what each showed.
 * `RecordedAccessibility` collects the tree's own focus and description events in the global
 * `listEvents`, and `InstalledDetailsDialog` swaps the certificate viewer function for one test.
 */
#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include <QAccessible>
#include <QAccessibleEvent>
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include "certificates/certificatehandlerwindows.h"
#include "config/fileconfiguration.h"
#include "platform/certstore.h"
#include "platform/cryptui.h"
#include "tavlo/accessibleqtreewidget.h"
#include "tavlo/certificatedetailsdialog.h"
#include "tavlo/dialogshowcertificates.h"
#include "tests/support/certificatebuilder.h"
#include "tests/support/certstoreinspection.h"
#include "tests/support/labeltext.h"
#include "tests/support/modalwatcher.h"
#include "tests/support/qtestmain.h"
#include "tests/support/systemcallfaults.h"

using namespace tavlo::test;

namespace {

// Every announcement of the list starts with `opening`. When the list has no rows, `emptyList`
// follows it in place of a row's details.
const QString opening = QStringLiteral("Liste over Tavlo certifikater der er installeret på denne computer. Brug "
                                       "piletasterne til at vælge certifikat. ");
const QString emptyList = QStringLiteral("Listen er tom - der er ikke nogen certifikater på computeren.");

// The settings with the three store folders in a folder of the test's own.
class StoreConfiguration : public FileConfiguration {
public:
    // Each store lookup returns a public field, so a test can point a store somewhere else after
    // the dialog has loaded, as `removalFailures` does with `my`.
    QString certificateDir() const override { return my; }
    QString caCertificateDir() const override { return ca; }
    QString rootCertificateDir() const override { return root; }

    QString my, ca, root;
};

// A handler whose removal fails, as a store that refuses the deletion would.
class RefusingHandler : public CertificateHandlerWindows {
public:
    using CertificateHandlerWindows::CertificateHandlerWindows;
    // The dialog is expected to show this text, decoded from `refusal`, in a critical box;
    // `removalFailures` checks this.
    void deleteUserCertificate(const MultiCertificate&) override { throw std::runtime_error(refusal.toStdString()); }

    // Technical texts are 8-bit, each byte one Latin-1 character.
    QByteArray refusal = "Unable to delete certificate from certificate store.";
};

// What one message box showed.
struct SeenBox {
    // The defaults stand until `poll()` fills the fields. `shownText` and `offersLink` keep their
    // defaults when the box has no `qt_msgbox_label` child.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QWidget* parent = nullptr;
    // `text` is what was passed to the box. `shownText` is what its label actually renders, so a
    // difference between the two means the text was read as formatting.
    QString shownText;
    bool offersLink = false;
};

using Answer = std::function<void(QMessageBox*)>;

// Clicks the given standard button of the box.
Answer clickButton(QMessageBox::StandardButton which) {
    return [which](QMessageBox* box) { QTest::mouseClick(box->button(which), Qt::LeftButton); };
}

// Sends one key press and release to the box itself.
Answer pressKey(Qt::Key key) {
    return [key](QMessageBox* box) { QTest::keyClick(box, key); };
}

// Answers the message boxes that the dialog opens, one answer per box in order, and records what each box
// showed. A box beyond the answers is recorded and closed with Escape. Should the action not return before
// the deadline, every modal window is closed so that the test fails instead of hanging.
class Boxes : public QObject {
public:
    // Polls every 10 ms, and the deadline defaults to 10000 ms. The timers are members, so they
    // stop once the `Boxes` object is destroyed at the end of the test's scope.
    explicit Boxes(std::vector<Answer> answers, int deadlineMs = 10000) : _answers(std::move(answers)) {
        connect(&_poll, &QTimer::timeout, this, &Boxes::poll);
        _poll.start(10);
        _deadline.setSingleShot(true);
        connect(&_deadline, &QTimer::timeout, this, [this] {
            _timedOut = true;
            closeModalWindows();
        });
        _deadline.start(deadlineMs);
    }

    const std::vector<SeenBox>& seen() const { return _seen; }
    bool timedOut() const { return _timedOut; }

private:
    // A box is recorded only once. A box that is missing, hidden or the same one seen on the
    // previous poll is skipped while it waits for its answer to close it.
    void poll() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible() || box == _last.data())
            return;
        // `_last` is a `QPointer`, so it becomes null when the box is deleted. A later box created
        // at the same address is therefore not taken for the old one.
        _last = box;
        SeenBox seen;
        seen.icon = box->icon();
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.buttons = box->standardButtons();
        // The default is stored as a standard button so that a row can compare it with, for
        // example, `QMessageBox::No`. It is `NoButton` when the box has no default.
        seen.defaultButton = box->defaultButton() ? box->standardButton(box->defaultButton()) : QMessageBox::NoButton;
        seen.parent = box->parentWidget();
        // `qt_msgbox_label` is the object name `QMessageBox` gives the label that shows its text.
        if (const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
            seen.shownText = tavlo::test::shownText(label);
            seen.offersLink = tavlo::test::offersLink(label);
        }
        _seen.push_back(seen);
        // Answers are used in order, one per new box. Once they run out, Escape closes the box, so
        // an unexpected box still shows up in `seen()` without blocking the test.
        if (_next < _answers.size())
            _answers[_next++](box);
        else
            QTest::keyClick(box, Qt::Key_Escape);
    }

    std::vector<Answer> _answers;
    std::size_t _next = 0;
    std::vector<SeenBox> _seen;
    QPointer<QMessageBox> _last;
    QTimer _poll;
    QTimer _deadline;
    bool _timedOut = false;
};

// The accessibility events raised on a list itself (not on one of its rows) while it is alive.
struct Announcement {
    QAccessible::Event type;
    QString name;
};
// This must be a global because `QAccessible::installUpdateHandler` takes a plain function
// pointer, which cannot capture state.
std::vector<Announcement> listEvents;

void recordListEvent(QAccessibleEvent* event) {
    // `child()` is -1 only for events about the object as a whole, so events about single rows are
    // skipped, as are events from any object that is not a tree widget.
    if (event->child() != -1 || qobject_cast<QTreeWidget*>(event->object()) == nullptr)
        return;
    // The name is read when the event arrives, so each entry holds what a screen reader would have
    // heard at that moment.
    if (event->type() == QAccessible::Focus || event->type() == QAccessible::DescriptionChanged)
        listEvents.push_back({event->type(), static_cast<QWidget*>(event->object())->accessibleName()});
}

// Only the platform layer switches accessibility on, when a screen reader connects.
QPlatformAccessibility* platformAccessibility() {
    // `Q_ASSERT` checks only in debug builds. A release build returns the pointer unchecked.
    QPlatformAccessibility* accessibility = QGuiApplicationPrivate::platformIntegration()->accessibility();
    Q_ASSERT(accessibility);
    return accessibility;
}

// Switches accessibility on with a recording handler in place of a screen reader, for one test.
class RecordedAccessibility {
public:
    // The list is cleared and the handler installed before accessibility is switched on, so the
    // first event lands in a clean list. The destructor undoes these steps in reverse order.
    RecordedAccessibility() {
        listEvents.clear();
        _previous = QAccessible::installUpdateHandler(&recordListEvent);
        platformAccessibility()->setActive(true);
    }
    ~RecordedAccessibility() {
        platformAccessibility()->setActive(false);
        QAccessible::installUpdateHandler(_previous);
    }

private:
    QAccessible::UpdateHandler _previous = nullptr;
};

// Counts the recorded events of one type across everything since the last clear.
int count(QAccessible::Event type) {
    int n = 0;
    for (const Announcement& a : listEvents)
        n += a.type == type ? 1 : 0;
    return n;
}

// What the details dialog function was given.
QList<QByteArray> shownDetails;
// Records the DER of the certificate it was asked to show and reports success with no changed
// properties, so the dialog has nothing to reload.
bool recordingDetailsDialog(const platform::CryptUiViewCertificateStruct* info, bool* propertiesChanged) {
    shownDetails << info->pCertContext->encoded();
    *propertiesChanged = false;
    return true;
}

// Installs a details dialog function for one test and puts the program's own dialog back afterwards.
class InstalledDetailsDialog {
public:
    // Passing `nullptr` installs no viewer at all; `viewerFailureIsShownAndTheListStays` uses this
    // to make the details action fail.
    explicit InstalledDetailsDialog(platform::CryptUIDlgViewCertificateFunction function) {
        shownDetails.clear();
        platform::installCryptUiLibrary(function);
    }
    // Restores the program's own viewer even when the test fails partway, because destructors
    // still run as a failed check returns.
    ~InstalledDetailsDialog() { installCertificateDetailsDialog(); }
};

// Converts test DER into the handler's byte type for the save calls.
ByteArray bytes(const QByteArray& der) {
    return ByteArray(sliceOf(der));
}

// The long local form in which the list shows an expiry given as UTC clock fields.
QString localExpiry(const QDate& date, const QTime& time) {
    // Converts the UTC fields to local time and formats them in the system locale's long form, so
    // the expected text follows the machine running the test.
    return QLocale::system().toString(QDateTime(date, time, Qt::UTC).toLocalTime(), QLocale::LongFormat);
}

// A name inside one of the program's sentences stands in an isolate, so that it cannot reorder the sentence.
QString isolated(const QString& name) {
    // U+2068 (first strong isolate) and U+2069 (pop directional isolate) bracket the name.
    return QChar(0x2068) + name + QChar(0x2069);
}

// `arg()` does not scan the text it inserts, so a `%1` inside the holder's name stays as written;
// the percent-sign row checks this.
QString removalQuestion(const QString& holder) {
    return QStringLiteral("Er du sikker på, at du vil fjerne certifikat tilhørende %1 fra computeren?")
        .arg(isolated(holder));
}

// This is the full text expected on the tree for the current row: the opening, then holder, expiry
// and type, with only the holder isolated.
QString rowAnnouncement(const QString& holder, const QString& expiry, const QString& type) {
    return opening + QStringLiteral("Information om det valgte certifikat. Udstedt til: ") + isolated(holder) +
           QStringLiteral(". Udløbsdato: ") + expiry + QStringLiteral(". Type: ") + type + QStringLiteral(".");
}

// Holder, expiry and type, in column order.
QStringList rowTexts(const QTreeWidgetItem* item) {
    return {item->text(0), item->text(1), item->text(2)};
}

} // namespace

// These registrations let the data columns carry these types through `QFETCH`.
Q_DECLARE_METATYPE(std::vector<std::string>)
Q_DECLARE_METATYPE(tavlo::test::TestName)
Q_DECLARE_METATYPE(Answer)

class TestDialogShowCertificates : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void form();
    void columns_data();
    void columns();
    void holderName_data();
    void holderName();
    void firstRowIsCurrentAndAnnounced();
    void arrowKeysAnnounceTheSelectedRowAgain();
    void removal_data();
    void removal();
    void removingTheLastCertificateDisablesTheActions();
    void unreadableCertificateIsListedAndCanBeRemoved();
    void removalFailures_data();
    void removalFailures();
    void detailsShowTheSelectedCertificate();
    void viewerFailureIsShownAndTheListStays();
    void firstLoadingFailureLeavesTheConstructor();
    void closeEndsWithResultOne();
    void languageChangeRestoresTheFormTextsOnly();

private:
    // A user certificate under the standard chain's issuing CA.
    QByteArray userCertificate(uint64_t serial, const TestName& subject,
                               const std::vector<std::string>& policies = {personPolicy}) const {
        // Starts from the chain's user template, so issuer, key and validity stay those of the
        // standard chain. Only the serial, subject and policies change; the default policy makes
        // the certificate a personal one.
        CertificateSpec spec = _chain.userSpec;
        spec.serial = serial;
        spec.subject = subject;
        spec.policies = policies;
        return makeCertificate(spec);
    }

    QByteArray namedUser(uint64_t serial, const QString& commonName) const {
        // Builds a subject with a single UTF-8 common name.
        return userCertificate(serial, {utf8Attribute("CN", commonName)});
    }

    // Installs the certificate as the download does, with the CA certificates of the standard chain.
    void install(const QByteArray& user) {
        // A separate handler does the saving, so `_handler` and the dialog only see the
        // certificates when they load from the store.
        CertificateHandlerWindows handler(_configuration.get());
        handler.saveRootCaCertificate(bytes(_chain.root));
        handler.saveIntermediateCaCertificate(bytes(_chain.intermediate));
        handler.saveUserCertificate(MultiCertificate(QStringLiteral("bruger"), bytes(user)), false);
    }

    // Puts a certificate that the program cannot read into "MY" with the program's key-provider record, as
    // a damaged or foreign entry might be.
    void installUnreadable(const QByteArray& der) {
        // Opens "MY" in the test's own folders rather than the real user store.
        StoreHandle store(platform::CertOpenStore(folders(), platform::CERT_SYSTEM_STORE_CURRENT_USER, L"MY"));
        QVERIFY(store);
        ContextHandle context = contextOf(der);
        QVERIFY(context);
        // The key-provider record makes the entry look like one the program installed, so the
        // handler lists it even though it cannot parse it.
        QVERIFY(setKeyProv(context.get(), KeyProv{std::wstring(L"Tavlo_ukendt"), std::wstring(L"Tavlo CSP")}));
        QVERIFY(platform::CertAddCertificateContextToStore(store.get(), context.get(),
                                                           platform::CERT_STORE_ADD_REPLACE_EXISTING));
    }

    platform::CurrentUserStoreFolders folders() const {
        return {_configuration->my, _configuration->ca, _configuration->root};
    }

    // Reads a store straight from the folders, so checks do not depend on what the dialog or the
    // handler believes.
    QList<QByteArray> stored(const wchar_t* storeName) const {
        QList<QByteArray> ders;
        for (const StoredCertificate& entry : storedCertificates(folders(), storeName))
            ders << entry.der;
        return ders;
    }

    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<StoreConfiguration> _configuration;
    std::unique_ptr<CertificateHandlerWindows> _handler;
    // The chain is built once per test object and shared by every test function; each certificate
    // built from it differs only in the overridden fields.
    const TestChain _chain = standardChain();
};

// Runs before each test function. Only paths are built here, and the store folders come into being
// when something first saves to them.
void TestDialogShowCertificates::init() {
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
    _configuration = std::make_unique<StoreConfiguration>();
    _configuration->my = _dir->filePath(QStringLiteral("my"));
    _configuration->ca = _dir->filePath(QStringLiteral("ca"));
    _configuration->root = _dir->filePath(QStringLiteral("root"));
    // The handler keeps the configuration's address, which is why `cleanup()` destroys the handler
    // before the configuration.
    _handler = std::make_unique<CertificateHandlerWindows>(_configuration.get());
}

void TestDialogShowCertificates::cleanup() {
    // Closes any box a failed test left open, so it cannot answer into the next test. The members
    // are then released in reverse order of their dependencies.
    closeModalWindows();
    _handler.reset();
    _configuration.reset();
    _dir.reset();
}

void TestDialogShowCertificates::form() {
    // One certificate is installed so the dialog has a row to show.
    install(namedUser(1, QStringLiteral("Anne")));
    QWidget parent;
    DialogShowCertificates dialog(_handler.get(), &parent);

    QCOMPARE(dialog.parentWidget(), &parent);
    QVERIFY(dialog.isModal());
    QCOMPARE(dialog.minimumSize(), QSize(648, 297));
    QCOMPARE(dialog.maximumSize(), QSize(648, 297));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Installerede Tavlo-certifikater"));
    QCOMPARE(dialog.accessibleName(), QStringLiteral("Installerede Tavlo-certifikater. Her kan du se og fjerne de "
                                                     "Tavlo-certifikater der er installeret på din computer"));
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("label"))->text(),
             QStringLiteral("Her kan du se og fjerne de Tavlo-certifikater der er installeret på din computer"));

    struct Button {
        const char* name;
        QString text;
        QString accessibleName;
    };
    const Button buttons[] = {
        {"btnShowDetails", QStringLiteral("Vis detaljer..."),
         QStringLiteral("Vis detaljer. Tryk for at få vist detaljer om det valgte certifikat.")},
        {"btnRemoveCertificate", QStringLiteral("Fjern Certifikat"),
         QStringLiteral("Fjern certifikat. Tryk for at fjerne det valgte certifikat.")},
        {"btnClose", QStringLiteral("Luk"), QStringLiteral("Luk. Tryk for at lukke certifikat vinduet.")},
    };
    // Each button is looked up by name, and `QVERIFY2` reports which name was missing.
    for (const Button& b : buttons) {
        auto* button = dialog.findChild<QPushButton*>(QLatin1String(b.name));
        QVERIFY2(button, b.name);
        QCOMPARE(button->text(), b.text);
        QCOMPARE(button->accessibleName(), b.accessibleName);
        QCOMPARE(button->font().family(), QStringLiteral("Arial"));
        QCOMPARE(button->font().pixelSize(), 12);
    }

    // Looking the tree up as `AccessibleQTreeWidget` also checks the widget's class, not just its
    // name.
    auto* tree = dialog.findChild<AccessibleQTreeWidget*>(QStringLiteral("treeViewCertificates"));
    QVERIFY(tree);
    QCOMPARE(tree->columnCount(), 3);
    QCOMPARE(tree->headerItem()->text(0), QStringLiteral("Udstedt til"));
    QCOMPARE(tree->headerItem()->text(1), QStringLiteral("Udløbsdato"));
    QCOMPARE(tree->headerItem()->text(2), QStringLiteral("Type"));
    QCOMPARE(tree->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(tree->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(tree->selectionBehavior(), QAbstractItemView::SelectRows);
    QVERIFY(!tree->rootIsDecorated());
    QVERIFY(!tree->header()->sectionsMovable());
}

// With several policies, the type shown is Person before Medarbejder before Virksomhed. For
// example, company plus employee gives Medarbejder. Any other policy, or none, gives Ukendt.
void TestDialogShowCertificates::columns_data() {
    QTest::addColumn<std::vector<std::string>>("policies");
    QTest::addColumn<QString>("type");

    QTest::newRow("no policy") << std::vector<std::string>{} << QStringLiteral("Ukendt");
    QTest::newRow("person") << std::vector<std::string>{personPolicy} << QStringLiteral("Person");
    QTest::newRow("employee") << std::vector<std::string>{employeePolicy} << QStringLiteral("Medarbejder");
    QTest::newRow("company") << std::vector<std::string>{companyPolicy} << QStringLiteral("Virksomhed");
    QTest::newRow("all three") << std::vector<std::string>{companyPolicy, employeePolicy, personPolicy}
                               << QStringLiteral("Person");
    QTest::newRow("employee and company")
        << std::vector<std::string>{companyPolicy, employeePolicy} << QStringLiteral("Medarbejder");
    QTest::newRow("person and company") << std::vector<std::string>{companyPolicy, personPolicy}
                                        << QStringLiteral("Person");
    QTest::newRow("other policy only") << std::vector<std::string>{"1.2.208.169.1.1.1.20"} << QStringLiteral("Ukendt");
}

void TestDialogShowCertificates::columns() {
    QFETCH(std::vector<std::string>, policies);
    QFETCH(QString, type);

    // The subject puts an organisation name before two common names, so the holder must be the
    // first common name rather than the first attribute.
    CertificateSpec spec = _chain.userSpec;
    spec.subject = {utf8Attribute("O", QStringLiteral("Firma")), utf8Attribute("CN", QStringLiteral("Åse Ørn")),
                    utf8Attribute("CN", QStringLiteral("Anden"))};
    spec.policies = policies;
    // The start date uses `UTCTime` and the end date `GeneralizedTime`, so both encodings of a
    // validity time get parsed.
    spec.notBefore = utcTime("240229000000Z");
    spec.notAfter = generalizedTime("20291231235958Z");
    install(makeCertificate(spec));

    DialogShowCertificates dialog(_handler.get());
    auto* tree = dialog.findChild<QTreeWidget*>(QStringLiteral("treeViewCertificates"));
    // Exactly one row means each installed user certificate gives one row, and the CA certificates
    // are not listed.
    QCOMPARE(tree->topLevelItemCount(), 1);
    // The holder is the first common name; the expiry the end of the validity, not its start.
    QCOMPARE(rowTexts(tree->topLevelItem(0)),
             (QStringList{QStringLiteral("Åse Ørn"), localExpiry(QDate(2029, 12, 31), QTime(23, 59, 58)), type}));
}

void TestDialogShowCertificates::holderName_data() {
    QTest::addColumn<TestName>("subject");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("asked");

    QTest::newRow("common name") << TestName{printableAttribute("C", QStringLiteral("DK")),
                                             utf8Attribute("CN", QStringLiteral("Ida Holm"))}
                                 << QStringLiteral("Ida Holm") << QStringLiteral("Ida Holm");
    QTest::newRow("no common name") << TestName{printableAttribute("C", QStringLiteral("DK")),
                                                utf8Attribute("O", QStringLiteral("Firma"))}
                                    << QStringLiteral("<none>") << QStringLiteral("<none>");
    QTest::newRow("empty common name") << TestName{printableAttribute("C", QStringLiteral("DK")),
                                                   utf8Attribute("CN", QString())}
                                       << QString() << QStringLiteral("<none>");
    QTest::newRow("percent sign in the name") << TestName{utf8Attribute("CN", QStringLiteral("100%1 Holm"))}
                                              << QStringLiteral("100%1 Holm") << QStringLiteral("100%1 Holm");
    // The name comes from the server that issued the certificate: shown as it stands, never as formatting or a link.
    const QString markup =
        QString(tavlo::test::markupServerText).replace(QLatin1Char('\n'), QStringLiteral("<U+000A>"));
    QTest::newRow("markup in the name") << TestName{utf8Attribute("CN", tavlo::test::markupServerText)} << markup
                                        << markup;
    // A name that would put a question of its own above Yes and No, naming another holder.
    const QString twoQuestions = QStringLiteral("Dorte Dam\nfra computeren?\n\nEr du sikker på, at du vil fjerne "
                                                "certifikat tilhørende Erik Eg");
    const QString oneLine = QStringLiteral("Dorte Dam<U+000A>fra computeren?<U+000A><U+000A>Er du sikker på, at du "
                                           "vil fjerne certifikat tilhørende Erik Eg");
    // Writing line breaks as `<U+000A>` keeps the question on one line, so the name cannot add a
    // second question.
    QTest::newRow("line breaks in the name") << TestName{utf8Attribute("CN", twoQuestions)} << oneLine << oneLine;
    // What a screen reader hears must not end at the NUL.
    const QString nul = QStringLiteral("Gorm Gris") + QChar(0) + QStringLiteral("Mallory");
    // The NUL is expected as `<U+0000>`, keeping the text after it in both the column and the
    // question.
    QTest::newRow("NUL") << TestName{utf8Attribute("CN", nul)} << QStringLiteral("Gorm Gris<U+0000>Mallory")
                         << QStringLiteral("Gorm Gris<U+0000>Mallory");
}

void TestDialogShowCertificates::holderName() {
    QFETCH(TestName, subject);
    QFETCH(QString, column);
    QFETCH(QString, asked);

    install(userCertificate(7, subject));
    DialogShowCertificates dialog(_handler.get());
    dialog.show();
    auto* tree = dialog.findChild<QTreeWidget*>(QStringLiteral("treeViewCertificates"));
    const QStringList row = rowTexts(tree->topLevelItem(0));
    QCOMPARE(row[0], column);
    QCOMPARE(tree->accessibleName(), rowAnnouncement(column, row[1], row[2]));

    // No is the only answer, so the certificate stays and any further box is closed with Escape.
    Boxes boxes({clickButton(QMessageBox::No)});
    dialog.findChild<QPushButton*>(QStringLiteral("btnRemoveCertificate"))->click();
    QVERIFY(!boxes.timedOut());
    // Without this check, a missing box would make `seen()[0]` read past the end of an empty
    // vector.
    QVERIFY(!boxes.seen().empty());
    // One question on one line, the program's own, with the name inside it.
    QCOMPARE(boxes.seen()[0].text, removalQuestion(asked));
    // Equal texts show that the label rendered the question as plain text rather than interpreting
    // it.
    QCOMPARE(boxes.seen()[0].shownText, boxes.seen()[0].text);
    // No link in the label means markup in the name did not turn into a clickable link.
    QVERIFY(!boxes.seen()[0].offersLink);
}

void TestDialogShowCertificates::firstRowIsCurrentAndAnnounced() {
    install(namedUser(1, QStringLiteral("Anne")));
    install(namedUser(2, QStringLiteral("Bo")));
    install(namedUser(3, QStringLiteral("Carl")));

    // Recording starts before the dialog is constructed, because the constructor already announces
    // the first row.
    RecordedAccessibility accessibility;
    DialogShowCertificates dialog(_handler.get());
    auto* tree = dialog.findChild<QTreeWidget*>(QStringLiteral("treeViewCertificates"));
    QCOMPARE(tree->topLevelItemCount(), 3);
    QCOMPARE(tree->currentItem(), tree->topLevelItem(0));
    QCOMPARE(tree->selectedItems(), QList<QTreeWidgetItem*>{tree->topLevelItem(0)});

    // Row i is entry i of the handler's list.
    for (int row = 0; row < 3; ++row) {
        // Rows follow the handler's order, which is not necessarily the order of installation.
        const DidoCertificate parsed = _handler->certificates()[row].didoCertificate();
        QCOMPARE(tree->topLevelItem(row)->text(0), parsed.x509.subject.commonName().value());
    }

    const QStringList first = rowTexts(tree->topLevelItem(0));
    // The expected date is the end of the validity in the standard user template, shown in local
    // time.
    QCOMPARE(first[1], localExpiry(QDate(2028, 3, 1), QTime(11, 59, 59)));
    const QString expected = rowAnnouncement(first[0], first[1], QStringLiteral("Person"));
    QCOMPARE(tree->accessibleName(), expected);
    QCOMPARE(tree->accessibleDescription(), expected);
    // The first row is announced before it becomes current and again when it does.
    QCOMPARE(count(QAccessible::Focus), 2);
    QVERIFY(!listEvents.empty());
    // The last event must be the description change carrying the full row text, so a screen reader
    // ends on the current row.
    QCOMPARE(listEvents.back().type, QAccessible::DescriptionChanged);
    QCOMPARE(listEvents.back().name, expected);
    QVERIFY(dialog.findChild<QPushButton*>(QStringLiteral("btnShowDetails"))->isEnabled());
    QVERIFY(dialog.findChild<QPushButton*>(QStringLiteral("btnRemoveCertificate"))->isEnabled());
}

void TestDialogShowCertificates::arrowKeysAnnounceTheSelectedRowAgain() {
    install(namedUser(1, QStringLiteral("Anne")));
    install(namedUser(2, QStringLiteral("Bo")));

    RecordedAccessibility accessibility;
    DialogShowCertificates dialog(_handler.get());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* tree = dialog.findChild<QTreeWidget*>(QStringLiteral("treeViewCertificates"));
    // The tree needs focus to turn the key presses into moves of its current row.
    tree->setFocus();

    struct Step {
        Qt::Key key;
        int row;
        // An arrow key that moves the current row is announced twice, other keys only when they move it.
        int announcements;
    };
    // Arrow keys always announce, and once more when they move the row; Down on the last row
    // announces once. End announces only when it moves, so a second End gives none.
    const Step steps[] = {
        {Qt::Key_Down, 1, 2}, {Qt::Key_Down, 1, 1}, {Qt::Key_Right, 1, 1}, {Qt::Key_Up, 0, 2},
        {Qt::Key_Up, 0, 1},   {Qt::Key_Left, 0, 1}, {Qt::Key_End, 1, 1},   {Qt::Key_End, 1, 0},
    };
    for (const Step& step : steps) {
        // Clearing before each key means every count belongs to that key alone.
        listEvents.clear();
        QTest::keyClick(tree, step.key);
        QCOMPARE(tree->currentItem(), tree->topLevelItem(step.row));
        QCOMPARE(count(QAccessible::Focus), step.announcements);
        if (step.announcements == 0)
            continue;
        const QStringList texts = rowTexts(tree->topLevelItem(step.row));
        const QString expected = rowAnnouncement(texts[0], texts[1], texts[2]);
        // `>=` leaves room for extra description changes. Only the last one's type and text are
        // pinned.
        QVERIFY(count(QAccessible::DescriptionChanged) >= step.announcements);
        QCOMPARE(listEvents.back().type, QAccessible::DescriptionChanged);
        QCOMPARE(listEvents.back().name, expected);
        QCOMPARE(tree->accessibleDescription(), expected);
    }
}

void TestDialogShowCertificates::removal_data() {
    QTest::addColumn<int>("selectedRow");
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<bool>("removed");

    // The first and last rows check that the selected certificate is the one removed, wherever it
    // sits in the list.
    QTest::newRow("Yes, first row") << 0 << clickButton(QMessageBox::Yes) << true;
    QTest::newRow("Yes, last row") << 2 << clickButton(QMessageBox::Yes) << true;
    QTest::newRow("No") << 1 << clickButton(QMessageBox::No) << false;
    QTest::newRow("Escape") << 1 << pressKey(Qt::Key_Escape) << false;
    // Enter presses the default button, and the removal question's default is No.
    QTest::newRow("Enter takes the default No") << 1 << pressKey(Qt::Key_Return) << false;
}

void TestDialogShowCertificates::removal() {
    QFETCH(int, selectedRow);
    QFETCH(Answer, answer);
    QFETCH(bool, removed);

    install(namedUser(1, QStringLiteral("Anne")));
    install(namedUser(2, QStringLiteral("Bo")));
    install(namedUser(3, QStringLiteral("Carl")));

    DialogShowCertificates dialog(_handler.get());
    dialog.show();
    auto* tree = dialog.findChild<QTreeWidget*>(QStringLiteral("treeViewCertificates"));
    // Holder and DER are captured now, because a removal reloads the list and changes the row
    // order.
    tree->setCurrentItem(tree->topLevelItem(selectedRow));
    const QString holder = tree->topLevelItem(selectedRow)->text(0);
    const QByteArray chosen = toQByteArray(_handler->certificates()[selectedRow].certificateBytes());
    QStringList before;
    for (int row = 0; row < tree->topLevelItemCount(); ++row)
        before << tree->topLevelItem(row)->text(0);

    // Both outcomes end with an information box, which the second answer closes with Ok.
    Boxes boxes({answer, clickButton(QMessageBox::Ok)});
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("btnRemoveCertificate")), Qt::LeftButton);
    QVERIFY(!boxes.timedOut());
    QCOMPARE(boxes.seen().size(), std::size_t(2));

    const SeenBox& question = boxes.seen()[0];
    QCOMPARE(question.icon, QMessageBox::Question);
    QCOMPARE(question.title, QStringLiteral("Bekræft fjernelse af certifikat"));
    QCOMPARE(question.text, removalQuestion(holder));
    QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No);
    // No is the default, so pressing Enter alone never removes a certificate.
    QCOMPARE(question.defaultButton, QMessageBox::No);
    // Both boxes must belong to the dialog so that they stay above it.
    QCOMPARE(question.parent, &dialog);

    const SeenBox& result = boxes.seen()[1];
    QCOMPARE(result.icon, QMessageBox::Information);
    QCOMPARE(result.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(result.parent, &dialog);
    const QList<QByteArray> my = stored(L"MY");
    if (removed) {
        QCOMPARE(result.title, QStringLiteral("Certifikat fjernet"));
        QCOMPARE(result.text, QStringLiteral("Certifikatet er blevet fjernet fra computeren."));
        QCOMPARE(my.size(), 2);
        QVERIFY(!my.contains(chosen));
        // The rows expected afterwards are the old rows without the removed one, in the same
        // order.
        before.removeAt(selectedRow);
    } else {
        QCOMPARE(result.title, QStringLiteral("Certifikat ikke fjernet"));
        QCOMPARE(result.text, QStringLiteral("Certifikatet er ikke blevet fjernet fra computeren."));
        QCOMPARE(my.size(), 3);
    }
    // The CA certificates stay installed either way.
    QCOMPARE(stored(L"CA"), QList<QByteArray>{_chain.intermediate});
    QCOMPARE(stored(L"ROOT"), QList<QByteArray>{_chain.root});

    QStringList after;
    for (int row = 0; row < tree->topLevelItemCount(); ++row)
        after << tree->topLevelItem(row)->text(0);
    QCOMPARE(after, before);
    // A removal reloads the list with the first row current, whichever row went.
    QCOMPARE(tree->currentItem(), tree->topLevelItem(removed ? 0 : selectedRow));
    QVERIFY(dialog.isVisible());
}

void TestDialogShowCertificates::removingTheLastCertificateDisablesTheActions() {
    install(namedUser(1, QStringLiteral("Anne")));
    DialogShowCertificates dialog(_handler.get());
    dialog.show();

    // Yes confirms the removal, and Ok closes the result box.
    Boxes boxes({clickButton(QMessageBox::Yes), clickButton(QMessageBox::Ok)});
    dialog.findChild<QPushButton*>(QStringLiteral("btnRemoveCertificate"))->click();
    QVERIFY(!boxes.timedOut());
    QCOMPARE(boxes.seen().size(), std::size_t(2));
    QCOMPARE(boxes.seen()[1].title, QStringLiteral("Certifikat fjernet"));

    auto* tree = dialog.findChild<QTreeWidget*>(QStringLiteral("treeViewCertificates"));
    QCOMPARE(tree->topLevelItemCount(), 0);
    QVERIFY(stored(L"MY").isEmpty());
    // With no rows, the details and removal buttons are disabled, while Close stays usable.
    QVERIFY(!dialog.findChild<QPushButton*>(QStringLiteral("btnShowDetails"))->isEnabled());
    QVERIFY(!dialog.findChild<QPushButton*>(QStringLiteral("btnRemoveCertificate"))->isEnabled());
    QVERIFY(dialog.findChild<QPushButton*>(QStringLiteral("btnClose"))->isEnabled());
    QCOMPARE(tree->accessibleName(), opening + emptyList);
    QCOMPARE(tree->accessibleDescription(), opening + emptyList);
    QVERIFY(dialog.isVisible());

    // With nothing selected the actions do nothing, even if called.
    Boxes none({});
    // The slots are called by name through the meta-object, bypassing the disabled buttons.
    // `Boxes` with no answers would still record any box, so an empty `seen()` proves nothing
    // opened.
    QMetaObject::invokeMethod(&dialog, "on_btnRemoveCertificate_clicked");
    QMetaObject::invokeMethod(&dialog, "on_btnShowDetails_clicked");
    QVERIFY(none.seen().empty());
}

void TestDialogShowCertificates::unreadableCertificateIsListedAndCanBeRemoved() {
    install(namedUser(1, QStringLiteral("Anne")));
    CertificateSpec ec = _chain.userSpec;
    ec.serial = 99;
    ec.key = TestKey::Ec; // the program reads only RSA user certificates
    const QByteArray unreadable = makeCertificate(ec);
    // The unreadable certificate is written straight to the store, because the program's own save
    // would reject it.
    installUnreadable(unreadable);

    DialogShowCertificates dialog(_handler.get());
    dialog.show();
    auto* tree = dialog.findChild<QTreeWidget*>(QStringLiteral("treeViewCertificates"));
    QCOMPARE(tree->topLevelItemCount(), 2);
    int unreadableRow = -1;
    // The row is found by its DER, since the handler decides the order of the rows.
    for (int row = 0; row < 2; ++row) {
        if (toQByteArray(_handler->certificates()[row].certificateBytes()) == unreadable)
            unreadableRow = row;
    }
    QVERIFY(unreadableRow >= 0);
    QCOMPARE(rowTexts(tree->topLevelItem(unreadableRow)),
             (QStringList{QStringLiteral("<none>"), QString(), QStringLiteral("Ukendt")}));
    QCOMPARE(tree->topLevelItem(1 - unreadableRow)->text(0), QStringLiteral("Anne"));

    tree->setCurrentItem(tree->topLevelItem(unreadableRow));
    Boxes boxes({clickButton(QMessageBox::Yes), clickButton(QMessageBox::Ok)});
    dialog.findChild<QPushButton*>(QStringLiteral("btnRemoveCertificate"))->click();
    QVERIFY(!boxes.timedOut());
    QCOMPARE(boxes.seen().size(), std::size_t(2));
    QCOMPARE(boxes.seen()[0].text, removalQuestion(QStringLiteral("<none>")));
    QCOMPARE(boxes.seen()[1].title, QStringLiteral("Certifikat fjernet"));
    // Only the unreadable entry went; the readable one is still stored.
    QCOMPARE(stored(L"MY").size(), 1);
    QVERIFY(!stored(L"MY").contains(unreadable));
    QCOMPARE(tree->topLevelItemCount(), 1);
}

void TestDialogShowCertificates::removalFailures_data() {
    QTest::addColumn<bool>("storeUnusable");
    QTest::addColumn<int>("unlinkError"); // the system fails the removal of the file with it; 0: the handler refuses
    QTest::addColumn<QByteArray>("refusal");
    QTest::addColumn<QStringList>("criticalTitles");
    QTest::addColumn<QStringList>("criticalTexts");
    QTest::addColumn<int>("rowsAfter");

    // The handler refuses the deletion; the store can still be read, so the list shows it unchanged.
    QTest::newRow("deletion refused") << false << 0
                                      << QByteArray("Unable to delete certificate from certificate store.")
                                      << QStringList{QStringLiteral("Certifikatet kunne ikke fjernes")}
                                      << QStringList{QStringLiteral(
                                             "Unable to delete certificate from certificate store.")}
                                      << 2;
    // The byte `\xf8` must arrive as "ø" in the box, so the refusal text is decoded byte by byte
    // rather than as UTF-8.
    QTest::newRow("deletion refused, letters beyond ASCII")
        << false << 0 << QByteArray("Unable to delete /home/s\xf8ren/.tavlo/user_certificates/5a3c.")
        << QStringList{QStringLiteral("Certifikatet kunne ikke fjernes")}
        << QStringList{QStringLiteral("Unable to delete /home/søren/.tavlo/user_certificates/5a3c.")} << 2;
    // The store's folder has become unusable: neither the deletion nor the reload can open it.
    QTest::newRow("store unusable") << true << 0 << QByteArray()
                                    << QStringList{QStringLiteral("Certifikatet kunne ikke fjernes"),
                                                   QStringLiteral("Certifikaterne kunne ikke indlæses")}
                                    << QStringList{QStringLiteral("Could not open system certificate store."),
                                                   QStringLiteral("Could not open Personal system certificate "
                                                                  "store.")}
                                    << 0;
    // The store's own removal of the file fails (a failing disk, an immutable file): the certificate is still there,
    // and the list shows it.
    QTest::newRow("the file cannot be removed")
        << false << int(EIO) << QByteArray() << QStringList{QStringLiteral("Certifikatet kunne ikke fjernes")}
        << QStringList{QStringLiteral("Unable to delete certificate from certificate store.")} << 2;
}

// `RefusingHandler` is used only for the refusal rows. An unusable store and a failing file
// removal need the real handler, so that the failure comes from the store itself.
void TestDialogShowCertificates::removalFailures() {
    QFETCH(bool, storeUnusable);
    QFETCH(int, unlinkError);
    QFETCH(QByteArray, refusal);
    QFETCH(QStringList, criticalTitles);
    QFETCH(QStringList, criticalTexts);
    QFETCH(int, rowsAfter);

    install(namedUser(1, QStringLiteral("Anne")));
    install(namedUser(2, QStringLiteral("Bo")));
    std::unique_ptr<CertificateHandler> handler;
    if (storeUnusable || unlinkError != 0)
        handler = std::make_unique<CertificateHandlerWindows>(_configuration.get());
    else {
        auto refusing = std::make_unique<RefusingHandler>(_configuration.get());
        refusing->refusal = refusal;
        handler = std::move(refusing);
    }

    DialogShowCertificates dialog(handler.get());
    dialog.show();
    // The folder is swapped for a regular file only after the dialog has loaded, so the
    // constructor succeeds and only the removal and the reload fail.
    if (storeUnusable) {
        QFile plain(_dir->filePath(QStringLiteral("plain")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        _configuration->my = plain.fileName();
    }

    // Yes confirms the removal, followed by one Ok for each critical box the row expects.
    std::vector<Answer> answers{clickButton(QMessageBox::Yes)};
    for (int i = 0; i < criticalTitles.size(); ++i)
        answers.push_back(clickButton(QMessageBox::Ok));
    Boxes boxes(answers);
    {
        // The injected failure is scoped to this block, so it is gone before the later `stored()`
        // check reads the folder. It hits only files directly inside the canonical "MY" folder.
        const QString store = QFileInfo(_configuration->my).canonicalFilePath();
        std::optional<SystemCallFault> failing;
        if (unlinkError != 0)
            failing.emplace(SystemCall::UnlinkAt, unlinkError,
                            [store](const QString& path) { return QFileInfo(path).path() == store; });
        dialog.findChild<QPushButton*>(QStringLiteral("btnRemoveCertificate"))->click();
        // Exactly one hit shows that the removal reached the file system once and failed there.
        QVERIFY(!failing || failing->hits() == 1);
    }
    QVERIFY(!boxes.timedOut());
    if (unlinkError != 0)
        QCOMPARE(stored(L"MY").size(), 2);
    // No success box follows a failed removal.
    QCOMPARE(boxes.seen().size(), std::size_t(1 + criticalTitles.size()));
    for (int i = 0; i < criticalTitles.size(); ++i) {
        const SeenBox& box = boxes.seen()[std::size_t(1 + i)];
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.title, criticalTitles[i]);
        QCOMPARE(box.text, criticalTexts[i]);
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }

    auto* tree = dialog.findChild<QTreeWidget*>(QStringLiteral("treeViewCertificates"));
    QCOMPARE(tree->topLevelItemCount(), rowsAfter);
    // The actions stay enabled only while rows remain, matching `rowsAfter`.
    const bool actions = rowsAfter > 0;
    QCOMPARE(dialog.findChild<QPushButton*>(QStringLiteral("btnShowDetails"))->isEnabled(), actions);
    QCOMPARE(dialog.findChild<QPushButton*>(QStringLiteral("btnRemoveCertificate"))->isEnabled(), actions);
    if (!actions)
        QCOMPARE(tree->accessibleName(), opening + emptyList);
    QVERIFY(dialog.isVisible());
}

void TestDialogShowCertificates::detailsShowTheSelectedCertificate() {
    install(namedUser(1, QStringLiteral("Anne")));
    install(namedUser(2, QStringLiteral("Bo")));
    // The recording viewer captures which certificate the dialog passes on, instead of opening the
    // system's window.
    InstalledDetailsDialog details(&recordingDetailsDialog);

    DialogShowCertificates dialog(_handler.get());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* tree = dialog.findChild<QTreeWidget*>(QStringLiteral("treeViewCertificates"));
    // The DER of both rows is taken from the handler, because the rows follow its order.
    const QByteArray second = toQByteArray(_handler->certificates()[1].certificateBytes());
    const QByteArray first = toQByteArray(_handler->certificates()[0].certificateBytes());

    tree->setCurrentItem(tree->topLevelItem(1));
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("btnShowDetails")), Qt::LeftButton);
    QCOMPARE(shownDetails, QList<QByteArray>{second});

    // A double click on a row opens the same dialog for that row.
    const QRect firstRow = tree->visualItemRect(tree->topLevelItem(0));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, firstRow.center());
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, firstRow.center());
    // The order in `shownDetails` confirms that each action showed the row that was current at the
    // time.
    QCOMPARE(shownDetails, (QList<QByteArray>{second, first}));
    // The list is not reloaded by showing details.
    QCOMPARE(tree->currentItem(), tree->topLevelItem(0));
    QCOMPARE(tree->topLevelItemCount(), 2);
}

void TestDialogShowCertificates::viewerFailureIsShownAndTheListStays() {
    install(namedUser(1, QStringLiteral("Anne")));
    install(namedUser(2, QStringLiteral("Bo")));
    InstalledDetailsDialog missing(nullptr); // the system's dialog library is missing

    DialogShowCertificates dialog(_handler.get());
    dialog.show();
    auto* tree = dialog.findChild<QTreeWidget*>(QStringLiteral("treeViewCertificates"));
    tree->setCurrentItem(tree->topLevelItem(1));

    Boxes boxes({clickButton(QMessageBox::Ok)});
    dialog.findChild<QPushButton*>(QStringLiteral("btnShowDetails"))->click();
    QVERIFY(!boxes.timedOut());
    QCOMPARE(boxes.seen().size(), std::size_t(1));
    const SeenBox& box = boxes.seen()[0];
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.title, QStringLiteral("Kunne ikke vise detaljer"));
    // The error text from the library loading is shown as it stands, in an error box owned by the
    // dialog.
    QCOMPARE(box.text, QStringLiteral("Unable to load Cryptui.dll"));
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(box.parent, &dialog);

    QVERIFY(dialog.isVisible());
    QCOMPARE(tree->topLevelItemCount(), 2);
    // The list is not reloaded after the error, so the selected row is kept.
    QCOMPARE(tree->currentItem(), tree->topLevelItem(1));
    QCOMPARE(stored(L"MY").size(), 2);
}

void TestDialogShowCertificates::firstLoadingFailureLeavesTheConstructor() {
    // A regular file in place of the "MY" folder makes the first load fail inside the constructor.
    QFile plain(_dir->filePath(QStringLiteral("plain")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    _configuration->my = plain.fileName();
    QWidget parent;
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, DialogShowCertificates(_handler.get(), &parent));
    // No dialog is left among the parent's children after the failed construction.
    QVERIFY(parent.findChildren<QDialog*>().isEmpty());
}

void TestDialogShowCertificates::closeEndsWithResultOne() {
    install(namedUser(1, QStringLiteral("Anne")));
    DialogShowCertificates dialog(_handler.get());
    // The fallback's `reject()` would give 0, so reaching 1, which is `QDialog::Accepted`, shows
    // that the Close button itself ended the dialog.
    DeferredAction close([&] { dialog.findChild<QPushButton*>(QStringLiteral("btnClose"))->click(); },
                         [&] { dialog.reject(); });
    QCOMPARE(dialog.exec(), 1);
    QVERIFY(!close.timedOut());
}

// The form's texts come back; the header, the rows and what the list last announced are the dialog's own and stay.
void TestDialogShowCertificates::languageChangeRestoresTheFormTextsOnly() {
    install(namedUser(1, QStringLiteral("Anne")));
    DialogShowCertificates dialog(_handler.get());
    auto* tree = dialog.findChild<QTreeWidget*>(QStringLiteral("treeViewCertificates"));
    const QStringList row = rowTexts(tree->topLevelItem(0));
    const QString announced = rowAnnouncement(row[0], row[1], row[2]);
    QCOMPARE(tree->accessibleName(), announced);
    // The title and a button text are overwritten, so the language change has something visible to
    // restore.
    dialog.setWindowTitle(QStringLiteral("x"));
    dialog.findChild<QPushButton*>(QStringLiteral("btnClose"))->setText(QStringLiteral("x"));

    // The event is sent straight to the dialog; no translator is installed.
    QEvent change(QEvent::LanguageChange);
    QApplication::sendEvent(&dialog, &change);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Installerede Tavlo-certifikater"));
    QCOMPARE(dialog.findChild<QPushButton*>(QStringLiteral("btnClose"))->text(), QStringLiteral("Luk"));
    QCOMPARE(tree->accessibleName(), announced);
    QCOMPARE(tree->accessibleDescription(), announced);
    // The header was set by the dialog, not the form, so the language change must leave it and the
    // rows as they were.
    QCOMPARE(tree->headerItem()->text(1), QStringLiteral("Udløbsdato"));
    QCOMPARE(rowTexts(tree->topLevelItem(0)), row);
}

TAVLO_QTEST_MAIN(TestDialogShowCertificates)
#include "test_dialogshowcertificates.moc"
