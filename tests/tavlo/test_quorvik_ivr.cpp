/*
 * Tests the phone-key dialog Quorvik_IVR through its OtpProvider interface, over a
 * LongTermProtocol that talks to one ProtocolTestServer started for the whole binary. Every test
 * builds a Fixture, which puts an ObservingSender between the protocol and the real Qt transport.
 * That sender counts the phone-call request ("TriggerIvr"), can send it to an unreachable address
 * or make it throw, and records whether the dialog was disabled with a wait cursor while the
 * request ran. Form finds the dialog's widgets by object name. init resets the server's call
 * status and records before each test, so no test depends on another.
 */
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <QDialogButtonBox>
#include <QLabel>
#include <QLinearGradient>
#include <QPointer>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QtTest>

#include "certificates/usercertificates.h"
#include "config/fileconfiguration.h"
#include "deps/cpp_modules/exceptions.h"
#include "halcrin/securerandomnumbergenerator.h"
#include "platform/fingerprintsources.h"
#include "protocol/bytearraysender.h"
#include "protocol/longtermprotocol.h"
#include "protocol/pcfingerprintprovider.h"
#include "protocol/qtsender.h"
#include "protocol/softwarefingerprintprovider.h"
#include "tavlo/qlineeditwithoutpaste.h"
#include "tavlo/quorvik_ivr.h"
#include "tests/support/protocoltestserver.h"
#include "tests/support/qtestmain.h"
#include "tests/tavlo/accessibilityrecorder.h"
#include "tests/tavlo/dialogtesting.h"

namespace {

using namespace tavlo::test;

// Returns the same bytes on every call. initTestCase gives the server those same bytes, so the
// software fingerprint the protocol sends is the one the server expects.
class FixedSoftwareFingerprint : public SoftwareFingerprintProvider {
public:
    ByteArray fingerprint() override { return ByteArray(sliceOf(value)); }
    static inline const QByteArray value = QByteArrayLiteral("test software fingerprint");
};

// The transport as the dialog's login exchange uses it: every request goes to the protocol test server, except
// that the phone-call request can be sent elsewhere or fail here. It also notes how the dialog looked while the
// request was under way.
class ObservingSender : public ByteArraySender {
public:
    // Keeps only a reference to the real transport, which must outlive this sender. In Fixture the
    // transport is declared first, so it is built before the sender and destroyed after it.
    explicit ObservingSender(ByteArraySender& server) : _server(server) {}

    // Only the phone-call request is observed. The counter goes up before failure runs, so a
    // request that throws still counts as one press. A throw from failure reaches the dialog as a
    // failed request, and the server never sees that request.
    ByteArray SendAndReceive(const std::string& path, const ByteArray& body) override {
        if (path != "TriggerIvr")
            return _server.SendAndReceive(path, body);
        ++phoneCalls;
        if (dialog != nullptr)
            dialogBusy = !dialog->isEnabled() && dialog->cursor().shape() == Qt::WaitCursor;
        if (failure)
            failure();
        return (phoneCallTarget != nullptr ? *phoneCallTarget : _server).SendAndReceive(path, body);
    }

    // When this is null, the busy look is not sampled and dialogBusy stays false.
    QWidget* dialog = nullptr;
    // When this is null, the phone-call request goes to the test server like every other request.
    ByteArraySender* phoneCallTarget = nullptr;
    // When empty, the request is sent normally. When set, it runs before sending, so a throw from
    // it replaces the network exchange.
    std::function<void()> failure;
    int phoneCalls = 0;
    bool dialogBusy = false;

private:
    ByteArraySender& _server;
};

struct Form {
    explicit Form(Quorvik_IVR& dialog)
        : phoneMe(child<QPushButton>(dialog, "btPhoneMe")), key(child<QLineEdit>(dialog, "tbKeyValue")),
          info(child<QLabel>(dialog, "lbInfo")), error(child<QLabel>(dialog, "lbError")),
          box(child<QDialogButtonBox>(dialog, "buttonBox")) {}
    QPushButton* accept() const { return acceptButton(box); }
    QPushButton* cancel() const { return cancelButton(box); }

    QPushButton* phoneMe;
    QLineEdit* key;
    QLabel* info;
    QLabel* error;
    QDialogButtonBox* box;
};

// A phone dialog over a login exchange with the protocol test server. Logged in, the exchange has the session
// key that the phone-call request is encrypted with.
struct Fixture {
    // By default nothing is sent, which is enough for tests that never press the phone button.
    // Logging in runs the handshake and then fetches certificates with the account registered in
    // initTestCase. That gives the protocol the session key the phone-call request is encrypted
    // with.
    explicit Fixture(bool loggedIn = false) {
        if (!loggedIn)
            return;
        protocol.Handshake(6, QStringLiteral("Tavlo_Konfigurationsprogram-win32-1.3.1"));
        protocol.GetCertificates(QStringLiteral("123 456-789"), QStringLiteral("hemmelig1"));
    }

    // Members are built in declaration order, and this order matters. The transport reads the
    // configuration, the sender wraps the transport, the protocol takes the sender, random source,
    // fingerprints and configuration, and the dialog and Form use what comes before them.
    // Destruction runs in reverse, so the dialog goes before the protocol it points to.
    FileConfiguration configuration;
    QtSender transport{configuration.serverUrl(), configuration.sslRootCertificates()};
    ObservingSender sender{transport};
    SecureRandomNumberGenerator random;
    PcFingerprintProvider pcFingerprint{platform::FingerprintSources(testRoot() + QStringLiteral("/no-machine"),
                                                                     QProcessEnvironment(), platform::UserDatabase())};
    FixedSoftwareFingerprint softwareFingerprint;
    LongTermProtocol protocol{&sender, &random, &pcFingerprint, &softwareFingerprint, &configuration};
    Quorvik_IVR dialog{7, &protocol};
    Form form{dialog};
    // The same object seen as OtpProvider, so the tests call show, getOtp and showError through
    // the interface.
    OtpProvider& provider = dialog;
};

// The key field's accessible name while no error is shown. The success row and
// setOtpInfoChangesNothing expect it unchanged.
const QString restingKeyName = QStringLiteral("Nøgle. Indtast din nøgle her.");

// The ways the phone-call request can end. phoneButton sets each one up on the server or on the
// sender.
enum class Reply { Answers, Refuses, NoStatus, Unreachable, CertificateCheckFails, ThrowsNonStandard };

} // namespace

// Lets Reply be a QTest data column.
Q_DECLARE_METATYPE(Reply)

// One protocol test server for the binary, with the account the fixture logs in to; each test starts with the
// server answering the phone-call request with "call started".
std::unique_ptr<ProtocolTestServer> server;

class TestQuorvikIvr : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void form();
    void tabOrder();
    void showFocusesThePhoneButton();
    void setOtpInfoChangesNothing();
    void phoneButton_data();
    void phoneButton();
    void eachPressSendsOneRequest();
    void phoneButtonWorksWhileWaitingForTheKey();
    void cancel_data();
    void cancel();
    void errorThenOneKeystroke();
    void deletingTheProviderDeletesTheDialog();
};

// The server must be listening before its client settings are installed. The fingerprint and
// account set here are what FixedSoftwareFingerprint and the logged-in Fixture present.
void TestQuorvikIvr::initTestCase() {
    server = std::make_unique<ProtocolTestServer>();
    QVERIFY(server->listen());
    installClientSettings(server->clientSettings());
    server->softwareFingerprint = FixedSoftwareFingerprint::value;
    server->addAccount({QStringLiteral("123456789"), 'D', QStringLiteral("HEMMELIG1"), {}});
}

// Status 1 is the "call started" reply the success row expects. Clearing the records makes
// records().last() in phoneButton belong to the current test.
void TestQuorvikIvr::init() {
    server->ivrStatus = 1;
    server->clearRecords();
}

// Without this reset, the global server would live until static destruction, after the test main
// has returned.
void TestQuorvikIvr::cleanupTestCase() {
    server.reset();
}

// Checks the dialog's fixed setup without showing it. qt_metacast must find the OtpProvider
// interface at the address of the provider reference. Equal minimum and maximum sizes keep the
// dialog at 221 by 328.
void TestQuorvikIvr::form() {
    Fixture f;
    QCOMPARE(f.dialog.metaObject()->className(), "Quorvik_IVR");
    QCOMPARE(f.dialog.objectName(), QStringLiteral("Quorvik_Window"));
    QCOMPARE(f.dialog.qt_metacast("OtpProvider"), static_cast<void*>(&f.provider));
    QVERIFY(!f.dialog.isVisible());
    QCOMPARE(f.dialog.minimumSize(), QSize(221, 328));
    QCOMPARE(f.dialog.maximumSize(), QSize(221, 328));
    QCOMPARE(f.dialog.windowTitle(), QStringLiteral("Indtast nøgle"));
    QCOMPARE(f.dialog.accessibleName(), QStringLiteral("Log ind på din Tavlo konto via I V R."));
    QCOMPARE(f.dialog.accessibleDescription(),
             QStringLiteral("Du skal indtaste en 6-cifret nøgle. Tryk på \"Send nøgle\". Din telefon ringer og din "
                            "nøgle bliver læst op. Du kan få nøglen gensendt ved tryk på knappen."));
    QCOMPARE(f.form.info->text(),
             QStringLiteral("Du skal nu indtaste en 6-cifret nøgle. Tryk på \"Send nøgle\". Din telefon ringer, og "
                            "din nøgle bliver læst op. Du kan få nøglen gensendt ved tryk på knappen."));
    QCOMPARE(f.form.phoneMe->text(), QStringLiteral("Send nøgle"));
    QCOMPARE(f.form.phoneMe->font().weight(), QFont::Bold);
    QVERIFY(dynamic_cast<QLineEditWithoutPaste*>(f.form.key) != nullptr);
    QCOMPARE(f.form.key->size(), QSize(60, 20));
    QCOMPARE(f.form.key->accessibleName(), restingKeyName);
    QCOMPARE(f.form.error->text(), QString());
    QCOMPARE(f.form.error->styleSheet(), redText);

    QCOMPARE(f.form.box->buttons().size(), 2);
    QCOMPARE(f.form.accept()->text(), QStringLiteral("&Log på"));
    QCOMPARE(f.form.cancel()->text(), QStringLiteral("&Afbryd"));
    const QBrush background = child<QWidget>(f.dialog, "coloredFrame")->palette().brush(QPalette::Window);
    // The gradient's final stop at y = 328, the dialog's height, makes it span the whole window.
    QCOMPARE(static_cast<const QLinearGradient*>(background.gradient())->finalStop(), QPointF(0, 328));
}

// Starting from the phone button, four Tab steps pass the key field, accept and cancel, then come
// back to the phone button.
void TestQuorvikIvr::tabOrder() {
    Fixture f;
    f.provider.show();
    QVERIFY(QTest::qWaitForWindowActive(&f.dialog));
    const QList<QWidget*> expected = {f.form.key, f.form.accept(), f.form.cancel(), f.form.phoneMe};
    QCOMPARE(tabSequence(f.form.phoneMe, expected.size()), expected);
}

// The recorder runs from before show, but only the last two announcements are checked, so earlier
// ones from showing the window don't matter.
void TestQuorvikIvr::showFocusesThePhoneButton() {
    Fixture f;
    FocusAnnouncements announcements;
    f.provider.show();
    // The dialog moves the focus itself, so it tells the screen reader about the window and then the button.
    QCOMPARE(announcements.objects().mid(announcements.objects().size() - 2),
             QList<QObject*>({&f.dialog, f.form.phoneMe}));
    QVERIFY(f.dialog.isVisible());
    QVERIFY(QTest::qWaitForWindowActive(&f.dialog));
    QTRY_COMPARE(QApplication::focusWidget(), f.form.phoneMe);
    // Calling show again while the dialog is visible still moves the focus back to the phone
    // button.
    f.form.key->setFocus();
    f.provider.show();
    QCOMPARE(QApplication::focusWidget(), f.form.phoneMe);
}

// The account number and code passed in must appear in no label, and the dialog must stay hidden.
void TestQuorvikIvr::setOtpInfoChangesNothing() {
    Fixture f;
    f.provider.setOtpInfo(QStringLiteral("X111111111"), QStringLiteral("0042"), 0);
    QVERIFY(!f.dialog.isVisible());
    for (QLabel* label : f.dialog.findChildren<QLabel*>())
        QVERIFY2(!label->text().contains(QLatin1String("0042")) && !label->text().contains(QLatin1String("X111")),
                 qPrintable(label->objectName()));
    QCOMPARE(f.form.key->accessibleName(), restingKeyName);
}

// For each reply this gives the error text shown and the key field's spoken name. The spoken name
// is the shown text plus ". Indtast nøgle igen.", as in "Kunne ikke forbinde til IVR udbyder.
// Indtast nøgle igen.". The generic rows drop the parenthesised detail from the spoken name.
void TestQuorvikIvr::phoneButton_data() {
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<QString>("shownError");
    QTest::addColumn<QString>("spokenKeyName");
    const QString unexpected = QStringLiteral("Der opstod en uventet fejl. Indtast nøgle igen.");
    QTest::newRow("call started") << Reply::Answers << QString() << restingKeyName;
    QTest::newRow("server could not reach the phone service")
        << Reply::Refuses << QStringLiteral("Kunne ikke forbinde til IVR udbyder")
        << QStringLiteral("Kunne ikke forbinde til IVR udbyder. Indtast nøgle igen.");
    QTest::newRow("server gave no status")
        << Reply::NoStatus << QStringLiteral("Der opstod en uventet fejl (Fejl i forbindelsen til IVR-udbyderen.)")
        << unexpected;
    // The error text is followed by ". Indtast nøgle igen." as it stands, final full stop or not.
    QTest::newRow("server unreachable") << Reply::Unreachable
                                        << QStringLiteral("Tjek om din computer er forbundet til internettet.")
                                        << QStringLiteral("Tjek om din computer er forbundet til internettet.. "
                                                          "Indtast nøgle igen.");
    QTest::newRow("server certificate refused")
        << Reply::CertificateCheckFails << QStringLiteral("Der opstod en uventet fejl (Certificate has expired)")
        << unexpected;
    QTest::newRow("failure that is no std::exception")
        << Reply::ThrowsNonStandard << QStringLiteral("Der opstod en uventet fejl (Unknown failure)") << unexpected;
}

void TestQuorvikIvr::phoneButton() {
    QFETCH(Reply, reply);
    QFETCH(QString, shownError);
    QFETCH(QString, spokenKeyName);

    Fixture f(true);
    // Lets the sender sample the busy look while the phone-call request runs.
    f.sender.dialog = &f.dialog;
    // Nothing listens on port 1 of the loopback address.
    QtSender nowhere(QStringLiteral("https://127.0.0.1:1/"), {}, 5000);
    switch (reply) {
    case Reply::Answers:
        break;
    case Reply::Refuses:
        server->ivrStatus = 2;
        break;
    case Reply::NoStatus:
        // The largest 32-bit unsigned value, used for the row in which the server gives no status.
        server->ivrStatus = 4294967295u;
        break;
    case Reply::Unreachable:
        // The phone-call request alone is redirected. The earlier login has already taken place
        // with the real server.
        f.sender.phoneCallTarget = &nowhere;
        break;
    case Reply::CertificateCheckFails:
        f.sender.failure = [] { throw std::runtime_error("Certificate has expired"); };
        break;
    case Reply::ThrowsNonStandard:
        f.sender.failure = [] { throw 42; };
        break;
    }
    f.provider.show();
    QVERIFY(QTest::qWaitForWindowActive(&f.dialog));

    FocusAnnouncements announcements;
    // The request runs inside the click, so one call has been counted by the time the click
    // returns. After it, the screen reader hears the window and then the key field.
    QTest::mouseClick(f.form.phoneMe, Qt::LeftButton);
    QCOMPARE(f.sender.phoneCalls, 1);
    QCOMPARE(announcements.objects().mid(announcements.objects().size() - 2), QList<QObject*>({&f.dialog, f.form.key}));
    QVERIFY(f.sender.dialogBusy);
    // Idle again whatever the answer, with the focus in the key field.
    QVERIFY(f.dialog.isEnabled());
    QCOMPARE(f.dialog.cursor().shape(), Qt::ArrowCursor);
    QTRY_COMPARE(QApplication::focusWidget(), f.form.key);
    QCOMPARE(f.form.error->text(), shownError);
    // The label is red from the start, so only its text tells whether an error is shown.
    QCOMPARE(f.form.error->styleSheet(), redText);
    QCOMPARE(f.form.key->styleSheet(), shownError.isEmpty() ? QString() : redFrame);
    QCOMPARE(f.form.key->accessibleName(), spokenKeyName);
    // For the two rows with a known server status, the request that reached the server (the last
    // record, since init cleared the rest) was accepted without problems.
    if (reply == Reply::Answers || reply == Reply::Refuses)
        QVERIFY(server->records().last().problems.isEmpty());
}

// A second press sends a second request, and the digits already typed survive it with no error
// shown.
void TestQuorvikIvr::eachPressSendsOneRequest() {
    Fixture f(true);
    f.provider.show();
    QVERIFY(QTest::qWaitForWindowActive(&f.dialog));
    QTest::mouseClick(f.form.phoneMe, Qt::LeftButton);
    QTest::keyClicks(f.form.key, QStringLiteral("12"));
    QTest::mouseClick(f.form.phoneMe, Qt::LeftButton);
    QCOMPARE(f.sender.phoneCalls, 2);
    QCOMPARE(f.form.key->text(), QStringLiteral("12"));
    QCOMPARE(f.form.error->text(), QString());
}

// getOtp runs until the dialog closes, so DeferredAction does the typing from inside it. Its
// second action rejects the dialog if the run gets stuck, and timedOut then reports that. After
// the press the focus is in the key field, so the digits and Return go there.
void TestQuorvikIvr::phoneButtonWorksWhileWaitingForTheKey() {
    Fixture f(true);
    f.provider.show();
    QVERIFY(QTest::qWaitForWindowActive(&f.dialog));
    DeferredAction act(
        [&] {
            QTest::mouseClick(f.form.phoneMe, Qt::LeftButton);
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("123456"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        },
        [&] { f.dialog.reject(); });
    QCOMPARE(f.provider.getOtp(), QStringLiteral("123456"));
    QVERIFY(!act.timedOut());
    QCOMPARE(f.sender.phoneCalls, 1);
}

// Answer and give come from the dialog-testing helpers. After the cancel button the dialog is
// still visible, while Escape and the close button hide it.
void TestQuorvikIvr::cancel_data() {
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<bool>("visibleAfter");
    QTest::newRow("cancel button") << Answer::CancelButton << true;
    QTest::newRow("Escape") << Answer::EscapeKey << false;
    QTest::newRow("close button") << Answer::CloseButton << false;
}

// Not logged in, because cancelling must never send the phone-call request. getOtp reports the
// cancel by throwing CancelException.
void TestQuorvikIvr::cancel() {
    QFETCH(Answer, answer);
    QFETCH(bool, visibleAfter);
    Fixture f;
    f.provider.show();
    QVERIFY(QTest::qWaitForWindowActive(&f.dialog));
    DeferredAction act(
        [&] {
            QTest::keyClicks(f.form.key, QStringLiteral("123"));
            give(f.dialog, f.form.box, f.form.key, answer);
        },
        [&] { f.dialog.reject(); });
    QVERIFY_THROWS_EXCEPTION(CancelException, f.provider.getOtp());
    QVERIFY(!act.timedOut());
    QCOMPARE(f.dialog.isVisible(), visibleAfter);
    QCOMPARE(f.sender.phoneCalls, 0);
}

// showError empties the key field, frames it in red, shows the text and builds the spoken name
// from it. It moves the focus to the key field even though the phone button had it.
void TestQuorvikIvr::errorThenOneKeystroke() {
    Fixture f;
    f.provider.show();
    QVERIFY(QTest::qWaitForWindowActive(&f.dialog));
    QTest::keyClicks(f.form.key, QStringLiteral("999999"));
    f.form.phoneMe->setFocus();

    f.provider.showError(QStringLiteral("Forkert nøgle"), std::runtime_error("wrong key"));
    QCOMPARE(f.form.key->text(), QString());
    QCOMPARE(f.form.key->styleSheet(), redFrame);
    QCOMPARE(f.form.error->text(), QStringLiteral("Forkert nøgle"));
    QCOMPARE(f.form.error->styleSheet(), redText);
    QCOMPARE(f.form.key->accessibleName(), QStringLiteral("Forkert nøgle. Indtast nøgle igen."));
    QTRY_COMPARE(QApplication::focusWidget(), f.form.key);

    // The look goes with the first keystroke; what the screen reader says of the field stays.
    QTest::keyClick(f.form.key, Qt::Key_1);
    QCOMPARE(f.form.key->styleSheet(), QString());
    QCOMPARE(f.form.error->text(), QString());
    // After the keystroke the error label loses even the red style it had from the start.
    QCOMPARE(f.form.error->styleSheet(), QString());
    QCOMPARE(f.form.key->accessibleName(), QStringLiteral("Forkert nøgle. Indtast nøgle igen."));
    QCOMPARE(QApplication::focusWidget(), f.form.key);
}

// Deleting through the interface pointer must destroy the dialog, which QPointer shows by turning
// null. Closing it leaves result 1.
void TestQuorvikIvr::deletingTheProviderDeletesTheDialog() {
    Fixture f;
    std::unique_ptr<OtpProvider> provider = std::make_unique<Quorvik_IVR>(0, &f.protocol);
    QPointer<QDialog> dialog = dynamic_cast<QDialog*>(provider.get());
    QVERIFY(dialog);
    provider->show();
    provider->close();
    QVERIFY(!dialog->isVisible());
    QCOMPARE(dialog->result(), 1);
    provider.reset();
    QVERIFY(dialog.isNull());
}

TAVLO_QTEST_MAIN(TestQuorvikIvr)
#include "test_quorvik_ivr.moc"
