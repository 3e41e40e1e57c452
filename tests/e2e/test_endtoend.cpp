// The whole road as the user travels it: the main window of the program's own services, the protocol test server
// on loopback HTTPS, and settings, certificate stores and advice files in temporary folders. Every modal window
// is answered from the event loop, with a deadline that closes them all should the road stall.

#include <functional>
#include <memory>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include "app/services.h"
#include "platform/certstore.h"
#include "tavlo/dialoggetcertificate.h"
#include "tavlo/dialogmain.h"
#include "tavlo/dialogshowcertificates.h"
#include "tests/support/certificatebuilder.h"
#include "tests/support/certstoreinspection.h"
#include "tests/support/labeltext.h"
#include "tests/support/modalwatcher.h"
#include "tests/support/protocolreference.h"
#include "tests/support/protocoltestserver.h"
#include "tests/support/qtestmain.h"
#include "tests/support/testder.h"
#include "tests/support/testenvironment.h"
#include "tests/tavlo/mainwindowlook.h"

using namespace tavlo::test;

namespace {

// One step of the road: when the active modal window is ready for it, act on it.
struct Step {
    const char* what;
    std::function<bool(QWidget*)> ready;
    std::function<void(QWidget*)> act;
};

// Walks through the steps in order as the modal windows of the road come up. Each action runs from the event loop
// of its own (never inside the poll), so that a window it opens is seen by the next poll. At the deadline every
// modal window is closed, so a road that stalls fails instead of hanging.
class Road : public QObject {
public:
    explicit Road(std::vector<Step> steps, int deadlineMs = 60000) : _steps(std::move(steps)) {
        connect(&_poll, &QTimer::timeout, this, &Road::poll);
        _poll.start(10);
        _deadline.setSingleShot(true);
        connect(&_deadline, &QTimer::timeout, this, [this] {
            _timedOut = true;
            closeModalWindows();
        });
        _deadline.start(deadlineMs);
    }

    bool walked() const { return !_timedOut && _next == _steps.size(); }
    // The step that the road did not get past, for the failure message.
    QByteArray stalledAt() const {
        return _next < _steps.size() ? QByteArray(_steps[_next].what) : QByteArray(_timedOut ? "deadline" : "-");
    }

private:
    void poll() {
        if (_next >= _steps.size())
            return;
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible() || !_steps[_next].ready(modal))
            return;
        const std::function<void(QWidget*)> act = _steps[_next++].act;
        const QPointer<QWidget> target = modal;
        QTimer::singleShot(0, this, [act, target] {
            if (target)
                act(target);
        });
    }

    std::vector<Step> _steps;
    std::size_t _next = 0;
    QTimer _poll;
    QTimer _deadline;
    bool _timedOut = false;
};

template <typename T> T* child(QWidget* window, const char* name) {
    T* found = window->findChild<T*>(QLatin1String(name));
    if (found == nullptr)
        qFatal("no child %s", name);
    return found;
}

const QString wrongCredentials = QStringLiteral("Fejl i bruger-id eller adgangskode.");

bool isPrompt(QWidget* window) {
    return qobject_cast<DialogGetCertificate*>(window) != nullptr && window->isEnabled();
}

bool promptShows(QWidget* window, const QString& info) {
    return isPrompt(window) && child<QLabel>(window, "lbInfo")->text() == info;
}

// Types the credentials into the prompt and presses its accept button.
std::function<void(QWidget*)> logIn(const QString& userId, const QString& password, bool newestOnly) {
    return [=](QWidget* prompt) {
        auto* newest = child<QCheckBox>(prompt, "cbGetNewestCertOnly");
        if (newest->isChecked() != newestOnly)
            QTest::mouseClick(newest, Qt::LeftButton);
        QTest::keyClicks(child<QLineEdit>(prompt, "txtUserName"), userId);
        QTest::keyClicks(child<QLineEdit>(prompt, "txtPassword"), password);
        QTest::mouseClick(child<QDialogButtonBox>(prompt, "buttonBox")->buttons().value(0), Qt::LeftButton);
    };
}

Step messageBox(const char* what, const QString& title, const QString& text) {
    return {what,
            [title](QWidget* window) {
                auto* box = qobject_cast<QMessageBox*>(window);
                return box != nullptr && box->windowTitle() == title;
            },
            [text](QWidget* window) {
                auto* box = qobject_cast<QMessageBox*>(window);
                QCOMPARE(box->text(), text);
                QTest::mouseClick(box->defaultButton(), Qt::LeftButton);
            }};
}

ListedChain listedPersonChain(uint64_t serial, const QString& holder, const char* notBefore) {
    const TestChain chain = personChain(serial, holder, utcTime(notBefore));
    return {QByteArray(1, '\x01'), {chain.user, chain.intermediate, chain.root}};
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString adviceFolder() {
    return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Venmaro/Tavlo");
}

QStringList adviceFiles() {
    return QDir(adviceFolder()).entryList(QDir::Files, QDir::Name);
}

QString adviceFileName(const QByteArray& userCertificate) {
    return QString::fromLatin1(reference::sha256(userCertificate).toHex()) + QStringLiteral("-sac.bin");
}

std::vector<QByteArray> ders(const std::vector<StoredCertificate>& entries) {
    std::vector<QByteArray> result;
    for (const StoredCertificate& entry : entries)
        result.push_back(entry.der);
    return result;
}

// Looks at the main window whenever the server holds an answer back, does what the test does meanwhile, then lets
// the answer go: each hold in turn, as the requests come.
class HeldAnswers : public QObject {
public:
    HeldAnswers(QWidget& window, QList<std::shared_ptr<AnswerHold>> holds, std::function<void()> meanwhile = nullptr)
        : _window(window), _holds(std::move(holds)), _meanwhile(std::move(meanwhile)) {
        connect(&_poll, &QTimer::timeout, this, [this] {
            if (looks.size() < _holds.size() && _holds.at(looks.size())->waiting() > 0) {
                looks << lookAt(_window);
                if (_meanwhile)
                    _meanwhile();
                _holds.at(looks.size() - 1)->release();
            }
        });
        _poll.start(10);
    }
    ~HeldAnswers() override {
        // Nothing may stay held for a later test.
        for (const std::shared_ptr<AnswerHold>& hold : _holds)
            hold->release();
    }

    QList<MainWindowLook> looks;

private:
    QWidget& _window;
    QList<std::shared_ptr<AnswerHold>> _holds;
    std::function<void()> _meanwhile;
    QTimer _poll;
};

enum class Ending { Installed, ServerFails, PromptCancelled };

std::unique_ptr<ProtocolTestServer> server;
// The account's chains, newest first, as the server lists them.
ListedChain newest;
ListedChain older;

} // namespace

Q_DECLARE_METATYPE(Ending)

class TestEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void downloadListAndRemove();
    void wrongPasswordFirstThenNewestOnly();
    void cancellingThePromptReturnsQuietly();
    void serverTextsAreShownAsTheyCame();
    void oversizedOrCompressedRepliesAreRefusedAndTheProgramGoesOn();
    void busyWhileTheServerHoldsItsAnswer_data();
    void busyWhileTheServerHoldsItsAnswer();
    void keysWhileTheServerHoldsItsFirstAnswer();

private:
    // The program as it runs, over the settings of init.
    struct Program {
        Program()
            : window(services.userInteractionAvailable() ? services.protocolRunner() : nullptr,
                     services.certificateHandler()) {
            window.show();
        }
        Services services{QStringLiteral("Tavlo_Konfigurationsprogram")};
        DialogMain window;

        void press(const char* button) { QTest::mouseClick(child<QPushButton>(&window, button), Qt::LeftButton); }
    };

    std::unique_ptr<QTemporaryDir> _stores;
    platform::CurrentUserStoreFolders _folders;
};

void TestEndToEnd::initTestCase() {
    server = std::make_unique<ProtocolTestServer>();
    QVERIFY(server->listen());
    // The program's software fingerprint is the SHA-256 of the running program: here, this test.
    server->softwareFingerprint = reference::sha256(fileBytes(QCoreApplication::applicationFilePath()));
    QCOMPARE(server->softwareFingerprint.size(), 32);
    newest = listedPersonChain(0x5A3C0F11, QStringLiteral("Karen Holm"), "250601000000Z");
    older = listedPersonChain(0x5A3C0F10, QStringLiteral("Karen Holm Jensen"), "250101000000Z");
    // Typed as "123 456-789" and "hemmelig1"; the client normalises both.
    server->addAccount({QStringLiteral("123456789"), 'D', QStringLiteral("HEMMELIG1"), {newest, older}});
}

void TestEndToEnd::init() {
    _stores = std::make_unique<QTemporaryDir>();
    _folders = {_stores->filePath(QStringLiteral("my")), _stores->filePath(QStringLiteral("ca")),
                _stores->filePath(QStringLiteral("root"))};
    installClientSettings(server->clientSettings() + "CertificateDir=" + _folders.my.toUtf8() + "\nCaCertificateDir=" +
                          _folders.ca.toUtf8() + "\nRootCertificateDir=" + _folders.root.toUtf8() + "\n");
    QVERIFY(QDir(adviceFolder()).removeRecursively());
    server->clearRecords();
    server->clearScripts();
}

void TestEndToEnd::cleanup() {
    closeModalWindows();
}

void TestEndToEnd::cleanupTestCase() {
    server.reset();
}

void TestEndToEnd::downloadListAndRemove() {
    Program program;
    {
        Road road({{"prompt", isPrompt, logIn(QStringLiteral("123 456-789"), QStringLiteral("hemmelig1"), false)},
                   messageBox("success box", QStringLiteral("Alle certifikater installeret"),
                              QStringLiteral("Alle dine certifikater blev hentet og installeret korrekt."))});
        program.press("pbGetServerCertificate");
        QVERIFY2(road.walked(), road.stalledAt());
    }
    // The prompt closed with the download.
    QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);

    // The server accepted one password proof after one handshake.
    QCOMPARE(server->records().size(), 2);
    QCOMPARE(server->records().at(0).path, QStringLiteral("auth2"));
    QCOMPARE(server->records().at(1).path, QStringLiteral("auth2stage3"));
    QVERIFY(server->records().at(1).passwordAccepted);
    QVERIFY2(server->records().at(1).problems.isEmpty(), qPrintable(server->records().at(1).problems.join("; ")));

    // Both user certificates in "MY", each linked to its key container, every one after the first archived; the
    // shared issuing CA in "CA" and the root in "ROOT" once.
    const std::vector<StoredCertificate> my = storedCertificates(_folders, L"MY");
    QCOMPARE(my.size(), std::size_t(2));
    for (const StoredCertificate& entry : my) {
        const bool isNewest = entry.der == newest.certificates[0];
        QVERIFY(isNewest || entry.der == older.certificates[0]);
        QCOMPARE(entry.archived, !isNewest);
        QVERIFY(entry.keyProv.has_value());
        const std::wstring container =
            (QStringLiteral("Tavlo_") + QString::fromLatin1(reference::sha256(entry.der).toBase64())).toStdWString();
        QVERIFY(entry.keyProv->container == container);
        QVERIFY(entry.keyProv->provider == std::wstring(L"Tavlo CSP"));
    }
    QCOMPARE(ders(storedCertificates(_folders, L"CA")), std::vector<QByteArray>{newest.certificates[1]});
    QCOMPARE(ders(storedCertificates(_folders, L"ROOT")), std::vector<QByteArray>{newest.certificates[2]});

    // A security-advice counter file of one byte, zero, per installed user certificate.
    QStringList expectedAdvice{adviceFileName(newest.certificates[0]), adviceFileName(older.certificates[0])};
    expectedAdvice.sort();
    QCOMPARE(adviceFiles(), expectedAdvice);
    for (const QString& name : expectedAdvice)
        QCOMPARE(fileBytes(adviceFolder() + QLatin1Char('/') + name), QByteArray(1, '\0'));

    // The list shows both; the first row is removed after confirmation, and the list follows.
    QStringList holders;
    QString removedHolder;
    QStringList holdersAfter;
    {
        Road road({{"list", [](QWidget* window) { return qobject_cast<DialogShowCertificates*>(window) != nullptr; },
                    [&](QWidget* window) {
                        auto* tree = child<QTreeWidget>(window, "treeViewCertificates");
                        for (int row = 0; row < tree->topLevelItemCount(); ++row) {
                            holders << tree->topLevelItem(row)->text(0);
                            QCOMPARE(tree->topLevelItem(row)->text(2), QStringLiteral("Person"));
                            QVERIFY(!tree->topLevelItem(row)->text(1).isEmpty());
                        }
                        tree->setCurrentItem(tree->topLevelItem(0));
                        QTest::mouseClick(child<QPushButton>(window, "btnRemoveCertificate"), Qt::LeftButton);
                    }},
                   {"confirmation",
                    [](QWidget* window) {
                        auto* box = qobject_cast<QMessageBox*>(window);
                        return box != nullptr &&
                               box->windowTitle() == QStringLiteral("Bekræft fjernelse af certifikat");
                    },
                    [&](QWidget* window) {
                        auto* box = qobject_cast<QMessageBox*>(window);
                        removedHolder = holders.value(0);
                        // The name stands in an isolate inside the question.
                        QCOMPARE(box->text(), QStringLiteral("Er du sikker på, at du vil fjerne certifikat tilhørende "
                                                             "\u2068%1\u2069 fra computeren?")
                                                  .arg(removedHolder));
                        QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
                    }},
                   messageBox("removed box", QStringLiteral("Certifikat fjernet"),
                              QStringLiteral("Certifikatet er blevet fjernet fra computeren.")),
                   {"list after removal",
                    [](QWidget* window) {
                        return qobject_cast<DialogShowCertificates*>(window) != nullptr &&
                               child<QTreeWidget>(window, "treeViewCertificates")->topLevelItemCount() == 1;
                    },
                    [&](QWidget* window) {
                        holdersAfter << child<QTreeWidget>(window, "treeViewCertificates")->topLevelItem(0)->text(0);
                        QTest::mouseClick(child<QPushButton>(window, "btnClose"), Qt::LeftButton);
                    }}});
        program.press("pbShowClientCertificates");
        QVERIFY2(road.walked(), road.stalledAt());
    }
    holders.sort();
    QCOMPARE(holders, (QStringList{QStringLiteral("Karen Holm"), QStringLiteral("Karen Holm Jensen")}));

    // Only that user certificate left the stores; its CA certificates stay for the other one.
    const QByteArray kept =
        removedHolder == QStringLiteral("Karen Holm") ? older.certificates[0] : newest.certificates[0];
    QCOMPARE(holdersAfter,
             QStringList{removedHolder == QStringLiteral("Karen Holm") ? QStringLiteral("Karen Holm Jensen")
                                                                       : QStringLiteral("Karen Holm")});
    QCOMPARE(ders(storedCertificates(_folders, L"MY")), std::vector<QByteArray>{kept});
    QCOMPARE(storedCertificates(_folders, L"CA").size(), std::size_t(1));
    QCOMPARE(storedCertificates(_folders, L"ROOT").size(), std::size_t(1));
}

void TestEndToEnd::wrongPasswordFirstThenNewestOnly() {
    Program program;
    {
        Road road(
            {{"prompt", isPrompt, logIn(QStringLiteral("123456789"), QStringLiteral("forkert1"), true)},
             {"prompt with the server's refusal", [](QWidget* window) { return promptShows(window, wrongCredentials); },
              [](QWidget* prompt) {
                  // The fields were emptied for the next attempt; the choice of newest only stays.
                  QCOMPARE(child<QLineEdit>(prompt, "txtUserName")->text(), QString());
                  QCOMPARE(child<QLineEdit>(prompt, "txtPassword")->text(), QString());
                  QVERIFY(child<QCheckBox>(prompt, "cbGetNewestCertOnly")->isChecked());
                  logIn(QStringLiteral("123456789"), QStringLiteral("hemmelig1"), true)(prompt);
              }},
             messageBox("success box", QStringLiteral("Nyeste certifikat installeret"),
                        QStringLiteral("Det nyeste certifikat blev hentet og installeret korrekt."))});
        program.press("pbGetServerCertificate");
        QVERIFY2(road.walked(), road.stalledAt());
    }

    // Both attempts ran on the one handshake.
    QStringList paths;
    for (const ProtocolRecord& record : server->records())
        paths << record.path;
    QCOMPARE(paths,
             (QStringList{QStringLiteral("auth2"), QStringLiteral("auth2stage3"), QStringLiteral("auth2stage3")}));
    QVERIFY(!server->records().at(1).passwordAccepted);
    QVERIFY(server->records().at(2).passwordAccepted);

    // Only the newest chain, not archived.
    const std::vector<StoredCertificate> my = storedCertificates(_folders, L"MY");
    QCOMPARE(ders(my), std::vector<QByteArray>{newest.certificates[0]});
    QVERIFY(!my.front().archived);
    QCOMPARE(ders(storedCertificates(_folders, L"CA")), std::vector<QByteArray>{newest.certificates[1]});
    QCOMPARE(ders(storedCertificates(_folders, L"ROOT")), std::vector<QByteArray>{newest.certificates[2]});
    QCOMPARE(adviceFiles(), QStringList{adviceFileName(newest.certificates[0])});
}

void TestEndToEnd::cancellingThePromptReturnsQuietly() {
    Program program;
    {
        Road road({{"prompt", isPrompt, [](QWidget* prompt) {
                        QTest::mouseClick(child<QDialogButtonBox>(prompt, "buttonBox")->buttons().value(1),
                                          Qt::LeftButton);
                    }}});
        program.press("pbGetServerCertificate");
        QVERIFY2(road.walked(), road.stalledAt());
    }
    // Back at the main window without a box, and nothing was sent after the handshake or stored.
    QTest::qWait(100);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QCOMPARE(server->records().size(), 1);
    QVERIFY(storedCertificates(_folders, L"MY").empty());
    QVERIFY(adviceFiles().isEmpty());
}

// A server's text full of markup, in the handshake's abandon answer (the time of a temporary lock) and in the
// password proof's (its error code), reaches the user exactly as it was sent: no formatting, no link.
void TestEndToEnd::serverTextsAreShownAsTheyCame() {
    Program program;
    server->script(QStringLiteral("auth2"), answers::abandon("SRV", 12, markupServerText.toUtf8()));
    {
        Road road({{"handshake refusal",
                    [](QWidget* window) {
                        auto* box = qobject_cast<QMessageBox*>(window);
                        return box != nullptr && box->windowTitle() == QStringLiteral("Fejl");
                    },
                    [](QWidget* window) {
                        auto* box = qobject_cast<QMessageBox*>(window);
                        const QLabel* label = child<QLabel>(box, "qt_msgbox_label");
                        QVERIFY2(label->text().contains(markupServerText), qPrintable(label->text()));
                        QCOMPARE(shownText(label), label->text());
                        QVERIFY(!offersLink(label));
                        QTest::mouseClick(box->defaultButton(), Qt::LeftButton);
                    }}});
        program.press("pbGetServerCertificate");
        QVERIFY2(road.walked(), road.stalledAt());
    }
    QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);

    server->script(QStringLiteral("auth2stage3"), answers::abandon(markupServerText.toLatin1()));
    {
        Road road(
            {{"prompt", isPrompt, logIn(QStringLiteral("123456789"), QStringLiteral("hemmelig1"), true)},
             {"prompt with the server's text",
              [](QWidget* window) { return isPrompt(window) && !child<QLabel>(window, "lbInfo")->text().isEmpty(); },
              [](QWidget* prompt) {
                  const QLabel* info = child<QLabel>(prompt, "lbInfo");
                  QVERIFY2(info->text().contains(markupServerText), qPrintable(info->text()));
                  QCOMPARE(shownText(info), info->text());
                  QVERIFY(!offersLink(info));
                  QTest::mouseClick(child<QDialogButtonBox>(prompt, "buttonBox")->buttons().value(1), Qt::LeftButton);
              }}});
        program.press("pbGetServerCertificate");
        QVERIFY2(road.walked(), road.stalledAt());
    }
    QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
    QVERIFY(storedCertificates(_folders, L"MY").empty());
}

// A reply far beyond any real answer, declared or streamed without end, is cut off with the text for a failed
// connection, and so is the server's own answer compressed; the next try goes through.
void TestEndToEnd::oversizedOrCompressedRepliesAreRefusedAndTheProgramGoesOn() {
    Program program;
    const ProtocolAnswer refused[] = {
        [](const ProtocolExchange&) { return HttpResponse::ok(QByteArray(2 * 1024 * 1024, 'x')); },
        [](const ProtocolExchange&) { return HttpResponse::endless(QByteArray(64 * 1024, 'x'), 10); },
        answers::compressed(),
    };
    for (const ProtocolAnswer& answer : refused) {
        server->script(QStringLiteral("auth2"), answer);
        Road road({messageBox("transport failure", QStringLiteral("Fejl"),
                              QStringLiteral("Tjek om din computer er forbundet til internettet."))});
        program.press("pbGetServerCertificate");
        QVERIFY2(road.walked(), road.stalledAt());
        QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
    }
    {
        Road road({{"prompt", isPrompt, logIn(QStringLiteral("123456789"), QStringLiteral("hemmelig1"), true)},
                   messageBox("success box", QStringLiteral("Nyeste certifikat installeret"),
                              QStringLiteral("Det nyeste certifikat blev hentet og installeret korrekt."))});
        program.press("pbGetServerCertificate");
        QVERIFY2(road.walked(), road.stalledAt());
    }
    QCOMPARE(ders(storedCertificates(_folders, L"MY")), std::vector<QByteArray>{newest.certificates[0]});
}

void TestEndToEnd::busyWhileTheServerHoldsItsAnswer_data() {
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<int>("held");
    QTest::newRow("installed") << Ending::Installed << 2;
    QTest::newRow("server fails") << Ending::ServerFails << 1;
    QTest::newRow("prompt cancelled") << Ending::PromptCancelled << 1;
}

// While the server works on an answer, the main window shows that the download runs; the dialogs of the download
// can still be used; however the download ends, the window is as before.
void TestEndToEnd::busyWhileTheServerHoldsItsAnswer() {
    QFETCH(Ending, ending);
    QFETCH(int, held);
    Program program;
    QVERIFY(lookAt(program.window).idle());
    const auto handshake = std::make_shared<AnswerHold>();
    const auto proof = std::make_shared<AnswerHold>();
    if (ending == Ending::ServerFails)
        server->script(QStringLiteral("auth2"),
                       answers::held(handshake, [](const ProtocolExchange&) { return HttpResponse::withStatus(500); }));
    else
        server->script(QStringLiteral("auth2"), answers::held(handshake));
    server->script(QStringLiteral("auth2stage3"), answers::held(proof));

    std::vector<Step> steps;
    switch (ending) {
    case Ending::Installed:
        steps = {{"prompt", isPrompt, logIn(QStringLiteral("123456789"), QStringLiteral("hemmelig1"), true)},
                 messageBox("success box", QStringLiteral("Nyeste certifikat installeret"),
                            QStringLiteral("Det nyeste certifikat blev hentet og installeret korrekt."))};
        break;
    case Ending::ServerFails:
        steps = {{"error box",
                  [](QWidget* window) {
                      auto* box = qobject_cast<QMessageBox*>(window);
                      return box != nullptr && box->windowTitle() == QStringLiteral("Fejl");
                  },
                  [](QWidget* window) {
                      QTest::mouseClick(qobject_cast<QMessageBox*>(window)->buttons().value(0), Qt::LeftButton);
                  }}};
        break;
    case Ending::PromptCancelled:
        steps = {{"prompt", isPrompt, [](QWidget* prompt) {
                      QTest::mouseClick(child<QDialogButtonBox>(prompt, "buttonBox")->buttons().value(1),
                                        Qt::LeftButton);
                  }}};
        break;
    }
    {
        HeldAnswers answers(program.window, {handshake, proof});
        Road road(std::move(steps));
        program.press("pbGetServerCertificate");
        QVERIFY2(road.walked(), road.stalledAt());
        QCOMPARE(answers.looks.size(), held);
        for (const MainWindowLook& look : answers.looks)
            QVERIFY2(look.busy(), look.text());
    }
    QVERIFY2(lookAt(program.window).idle(), lookAt(program.window).text());
    QCOMPARE(storedCertificates(_folders, L"MY").size(), std::size_t(ending == Ending::Installed ? 1 : 0));
}

// Started from the keyboard, the download disables the button that has the focus while the server works on its
// first answer. Return and Space pressed meanwhile must neither end the program nor start a second download; once
// the answer comes, the download goes on as usual. Run in the application's own event loop, where a press of Quit
// would ask the program to end.
void TestEndToEnd::keysWhileTheServerHoldsItsFirstAnswer() {
    Program program;
    QVERIFY(QTest::qWaitForWindowExposed(&program.window));
    auto* get = child<QPushButton>(&program.window, "pbGetServerCertificate");
    get->setFocus(Qt::TabFocusReason);
    const auto handshake = std::make_shared<AnswerHold>();
    server->script(QStringLiteral("auth2"), answers::held(handshake));
    const QuitRequests quits;
    int quitsWhileHeld = -1;

    bool walked = false;
    QByteArray stalledAt;
    QVERIFY(runInApplicationLoop([&] {
        HeldAnswers answers(program.window, {handshake}, [&] {
            for (Qt::Key key : {Qt::Key_Return, Qt::Key_Space, Qt::Key_Return})
                QTest::keyClick(QApplication::focusWidget(), key);
            quitsWhileHeld = quits.count();
        });
        Road road({{"prompt", isPrompt, logIn(QStringLiteral("123456789"), QStringLiteral("hemmelig1"), true)},
                   messageBox("success box", QStringLiteral("Nyeste certifikat installeret"),
                              QStringLiteral("Det nyeste certifikat blev hentet og installeret korrekt."))});
        QTest::keyClick(get, Qt::Key_Return);
        walked = road.walked();
        stalledAt = road.stalledAt();
    }));
    QCOMPARE(quitsWhileHeld, 0);
    QCOMPARE(quits.count(), 0);
    QVERIFY(program.window.isVisible());
    QVERIFY2(walked, stalledAt);

    // One download: one handshake, one password proof, the newest chain installed.
    QStringList paths;
    for (const ProtocolRecord& record : server->records())
        paths << record.path;
    QCOMPARE(paths, (QStringList{QStringLiteral("auth2"), QStringLiteral("auth2stage3")}));
    QCOMPARE(ders(storedCertificates(_folders, L"MY")), std::vector<QByteArray>{newest.certificates[0]});
    // The focus is back on the button (the window takes it up when it is active again).
    QCOMPARE(program.window.focusWidget(), get);
}

TAVLO_QTEST_MAIN(TestEndToEnd)
#include "test_endtoend.moc"
