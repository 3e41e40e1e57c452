// The download flow with its collaborators faked at their interfaces: the prompt, the message boxes, the store
// and the advice handlers write what the flow did to them into one journal, so that order across them shows.
// The protocol object is the real one; its transport hands every request straight to the protocol test
// server's logic (OpenSSL on the other side), so attempts, sequence numbers and the certificate list are real.
// One test runs the whole download over loopback HTTPS, with the program's transport, into temporary stores and
// advice folder.

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <vector>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

#include "certificates/certificatehandler.h"
#include "config/fileconfiguration.h"
#include "deps/cpp_modules/exceptions.h"
#include "platform/certstore.h"
#include "protocol/bytearraysender.h"
#include "protocol/longtermprotocolfactory.h"
#include "protocol/messageboxprovider.h"
#include "protocol/protocolrunner.h"
#include "protocol/securityadvicehandler.h"
#include "protocol/securityadvicehandlerfactory.h"
#include "protocol/serviceaddresses.h"
#include "protocol/useridandpasswordandnewestonlyprovider.h"
#include "protocol/versionprovider.h"
#include "tests/protocol/loginfixture.h"
#include "tests/support/certificatebuilder.h"
#include "tests/support/certstoreinspection.h"
#include "tests/support/logcapture.h"
#include "tests/support/protocoltestserver.h"
#include "tests/support/testenvironment.h"

using namespace tavlo::test;

namespace {

using Journal = QStringList;

// What the user types into the prompt for one attempt; none means Cancel.
struct Typed {
    QString userId;
    QString password;
    bool newestOnly = false;
};
using Answer = std::optional<Typed>;

class FakePrompt : public UserIdAndPasswordAndNewestOnlyProvider {
public:
    FakePrompt(Journal& journal, std::deque<Answer>& answers) : _journal(journal), _answers(answers) {}
    ~FakePrompt() override { _journal << QStringLiteral("prompt deleted"); }

    void get(QString& userId, QString& password, bool& newestOnly) override {
        _journal << QStringLiteral("get");
        // Running out of answers is the user closing the prompt.
        const Answer answer = _answers.empty() ? Answer() : _answers.front();
        if (!_answers.empty())
            _answers.pop_front();
        if (!answer)
            throw CancelException();
        userId = answer->userId;
        password = answer->password;
        newestOnly = answer->newestOnly;
    }
    void showError(const QString& userText, const std::exception& cause) override {
        _journal << QStringLiteral("prompt error: ") + userText;
        const auto* localized = dynamic_cast<const LocalizedException*>(&cause);
        EXPECT_TRUE(localized && localized->userText == userText) << "the cause is the exception of the text";
    }
    void showUnexpectedError(const std::exception& error) override {
        _journal << QStringLiteral("prompt unexpected: ") + QString::fromLatin1(error.what());
    }
    void show() override { _journal << QStringLiteral("show"); }
    void close() override { _journal << QStringLiteral("close"); }
    void setBusy() override { _journal << QStringLiteral("busy"); }
    void setIdle() override { _journal << QStringLiteral("idle"); }

private:
    Journal& _journal;
    std::deque<Answer>& _answers;
};

class FakePromptFactory : public UserIdAndPasswordAndNewestOnlyProviderFactory {
public:
    explicit FakePromptFactory(Journal& journal) : _journal(journal) {}

    UserIdAndPasswordAndNewestOnlyProvider* create(QWidget* parent) override {
        EXPECT_EQ(parent, nullptr);
        _journal << QStringLiteral("prompt created");
        return new FakePrompt(_journal, answers);
    }

    std::deque<Answer> answers;

private:
    Journal& _journal;
};

struct Box {
    bool error;
    QString title;
    QString text;
    QString informativeText;
    QString detailedText;

    bool operator==(const Box& o) const {
        return error == o.error && title == o.title && text == o.text && informativeText == o.informativeText &&
               detailedText == o.detailedText;
    }
};

void PrintTo(const Box& box, std::ostream* out) {
    *out << (box.error ? "error" : "info") << " box {\"" << box.title.toStdString() << "\", \""
         << box.text.toStdString() << "\", \"" << box.informativeText.toStdString() << "\", \""
         << box.detailedText.toStdString() << "\"}";
}

class FakeBox : public MessageBoxProvider {
public:
    FakeBox(Journal& journal, std::vector<Box>& boxes, int& alive) : _journal(journal), _boxes(boxes), _alive(alive) {
        ++_alive;
    }
    ~FakeBox() override { --_alive; }

    void showErrorDialog(const QString& title, const QString& text, const QString& informativeText,
                         const QString& detailedText, QWidget* parent) override {
        show(true, title, text, informativeText, detailedText, parent);
    }
    void showInfoDialog(const QString& title, const QString& text, const QString& informativeText,
                        const QString& detailedText, QWidget* parent) override {
        show(false, title, text, informativeText, detailedText, parent);
    }

private:
    void show(bool error, const QString& title, const QString& text, const QString& informativeText,
              const QString& detailedText, QWidget* parent) {
        EXPECT_EQ(parent, nullptr);
        EXPECT_FALSE(_used) << "one box per provider";
        _used = true;
        _journal << (error ? QStringLiteral("error box: ") : QStringLiteral("info box: ")) + title;
        _boxes.push_back({error, title, text, informativeText, detailedText});
    }

    Journal& _journal;
    std::vector<Box>& _boxes;
    int& _alive;
    bool _used = false;
};

// Its interface cannot be deleted through; this one is a member of the fixture.
class FakeBoxFactory : public MessageBoxProviderFactory {
public:
    explicit FakeBoxFactory(Journal& journal) : _journal(journal) {}
    MessageBoxProvider* create() override { return new FakeBox(_journal, boxes, alive); }

    std::vector<Box> boxes;
    int alive = 0;

private:
    Journal& _journal;
};

// Names the test's certificates in the journal: by their DER, and by their SHA-256 (Qt's, not ours) for the
// advice handlers, which only get the hash.
class Labels {
public:
    void add(const QString& label, const QByteArray& der) {
        _byDer[der] = label;
        _byHash[QCryptographicHash::hash(der, QCryptographicHash::Sha256)] = label;
    }
    QString of(const ByteArray& der) const { return find(_byDer, toQByteArray(der)); }
    QString ofHash(const ByteArray& hash) const { return find(_byHash, toQByteArray(hash)); }

private:
    static QString find(const std::map<QByteArray, QString>& map, const QByteArray& key) {
        const auto found = map.find(key);
        return found == map.end() ? QStringLiteral("unknown ") + QString::fromLatin1(key.left(8).toHex())
                                  : found->second;
    }
    std::map<QByteArray, QString> _byDer;
    std::map<QByteArray, QString> _byHash;
};

// A step of the installation fails when its journal entry is the one chosen.
struct Failure {
    QString step;
    std::function<void()> raise;
};

void failIfChosen(const std::optional<Failure>& failure, const QString& step) {
    if (failure && failure->step == step)
        failure->raise();
}

class FakeStore : public CertificateHandler {
public:
    FakeStore(Journal& journal, const Labels& labels, const std::optional<Failure>& failure)
        : CertificateHandler(nullptr), _journal(journal), _labels(labels), _failure(failure) {}

    void loadClientCertificates() override { ADD_FAILURE() << "the download lists nothing"; }
    void deleteUserCertificate(const MultiCertificate&) override { ADD_FAILURE() << "the download deletes nothing"; }
    void deleteIntermediateCaCertificate(const ByteArray&) override { ADD_FAILURE(); }
    void deleteRootCaCertificate(const ByteArray&) override { ADD_FAILURE(); }

    void saveUserCertificate(const MultiCertificate& certificate, bool archived) override {
        record(QStringLiteral("MY ") + _labels.of(certificate.certificateBytes()) +
               (archived ? QStringLiteral(" archived") : QString()));
    }
    void saveIntermediateCaCertificate(const ByteArray& certificate) override {
        record(QStringLiteral("CA ") + _labels.of(certificate));
    }
    void saveRootCaCertificate(const ByteArray& certificate) override {
        record(QStringLiteral("ROOT ") + _labels.of(certificate));
    }

private:
    void record(const QString& step) {
        _journal << step;
        failIfChosen(_failure, step);
    }

    Journal& _journal;
    const Labels& _labels;
    const std::optional<Failure>& _failure;
};

class FakeAdviceHandler : public SecurityAdviceHandler {
public:
    FakeAdviceHandler(const ByteArray& hash, Journal& journal, const QString& label,
                      const std::optional<Failure>& failure, int& alive)
        : SecurityAdviceHandler(hash), _journal(journal), _label(label), _failure(failure), _alive(alive) {
        ++_alive;
    }
    ~FakeAdviceHandler() override { --_alive; }

    void createSecurityAdviceFile() override {
        const QString step = QStringLiteral("advice ") + _label;
        _journal << step;
        failIfChosen(_failure, step);
    }

private:
    Journal& _journal;
    QString _label;
    const std::optional<Failure>& _failure;
    int& _alive;
};

class FakeAdviceFactory : public SecurityAdviceHandlerFactory {
public:
    FakeAdviceFactory(Journal& journal, const Labels& labels, const std::optional<Failure>& failure)
        : _journal(journal), _labels(labels), _failure(failure) {}

    SecurityAdviceHandler* create(const ByteArray& certificateHash) override {
        return new FakeAdviceHandler(certificateHash, _journal, _labels.ofHash(certificateHash), _failure, alive);
    }

    int alive = 0;

private:
    Journal& _journal;
    const Labels& _labels;
    const std::optional<Failure>& _failure;
};

// The transport: each request goes to the test server's logic in this process, unless the test made it fail.
class InProcessSender : public ByteArraySender {
public:
    InProcessSender(ProtocolTestServer& server, Journal& journal) : _server(server), _journal(journal) {}

    ByteArray SendAndReceive(const std::string& path, const ByteArray& body) override {
        _journal << QStringLiteral("send ") + QString::fromStdString(path);
        if (!faults.empty()) {
            const std::function<void()> fault = std::move(faults.front());
            faults.pop_front();
            if (fault)
                fault();
        }
        const HttpResponse response = _server.handle(QString::fromStdString(path), toQByteArray(body));
        EXPECT_EQ(response.status, 200);
        return ByteArray(sliceOf(response.body));
    }

    // One entry per request, in order: a failure to raise instead of sending, or none to send.
    std::deque<std::function<void()>> faults;

private:
    ProtocolTestServer& _server;
    Journal& _journal;
};

class FixedVersion : public VersionProvider {
public:
    QString version() override { return value; }
    static inline const QString value = QStringLiteral("Tavlo_Konfigurationsprogram-test-2.0");
};

// Makes the protocol objects the way the test chooses, and notes each in the journal.
class ProtocolFactory : public LongTermProtocolFactory {
public:
    ProtocolFactory(Journal& journal, std::function<LongTermProtocol()> make)
        : _journal(journal), _make(std::move(make)) {}

    LongTermProtocol create() override {
        _journal << QStringLiteral("protocol created");
        return _make();
    }

private:
    Journal& _journal;
    std::function<LongTermProtocol()> _make;
};

// Chain number k of the test: its own root, issuing CA and user certificate, told apart by their names. A
// padding makes the user certificate that much larger, in a name attribute of its own.
TestChain numberedChain(int k, int padding = 0) {
    TestChain specs = standardChainSpecs();
    if (padding > 0)
        specs.userSpec.subject.push_back(utf8Attribute("1.3.6.1.4.1.55555.1", QString(padding, QLatin1Char('x'))));
    const auto rename = [](TestName& name, const QString& commonName) { name.back().value = commonName; };
    const QString rootName = QStringLiteral("Tavlo Test Root CA %1").arg(k);
    const QString caName = QStringLiteral("Tavlo Test Udstedende CA %1").arg(k);
    rename(specs.rootSpec.subject, rootName);
    rename(specs.intermediateSpec.issuer, rootName);
    rename(specs.intermediateSpec.subject, caName);
    rename(specs.userSpec.issuer, caName);
    specs.userSpec.serial += k;
    return build(specs);
}

const std::vector<TestChain>& testChains() {
    static const std::vector<TestChain> chains = {numberedChain(1), numberedChain(2), numberedChain(3)};
    return chains;
}

// The three chains as the server lists them, newest first, each in another order of its certificates.
std::vector<ListedChain> listedChains() {
    const std::vector<TestChain>& c = testChains();
    return {{QByteArray(1, '\x01'), {c[0].root, c[0].user, c[0].intermediate}},
            {QByteArray(1, '\x02'), {c[1].intermediate, c[1].root, c[1].user}},
            {QByteArray(1, '\x02'), {c[2].user, c[2].intermediate, c[2].root}}};
}

// The steps of installing chain k, in the order the flow takes them.
QStringList installSteps(int k, bool archived) {
    const QString n = QString::number(k);
    return {QStringLiteral("MY user") + n + (archived ? QStringLiteral(" archived") : QString()),
            QStringLiteral("advice user") + n, QStringLiteral("ROOT root") + n, QStringLiteral("CA ca") + n};
}

// Where the advice file of a user certificate lies: its SHA-256 (Qt's, not ours) in the user's data folder.
QString adviceFileOf(const QByteArray& der) {
    return QDir(qEnvironmentVariable("XDG_DATA_HOME"))
        .filePath(QStringLiteral("Venmaro/Tavlo/") +
                  QString::fromLatin1(QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex()) +
                  QStringLiteral("-sac.bin"));
}

const QString typedUserId = QStringLiteral("123 456-789");
const QString typedPassword = QStringLiteral("hemmelig1");
const QString wrongPasswordText = QStringLiteral("Fejl i bruger-id eller adgangskode.");
const QString runnerLog = QStringLiteral("protocol/protocolrunner");
const QString auth2 = QStringLiteral("auth2");
const QString auth2stage3 = QStringLiteral("auth2stage3");

Typed good(bool newestOnly = false) {
    return {typedUserId, typedPassword, newestOnly};
}

// From the handshake up to the prompt's first answer.
const Journal opening = {QStringLiteral("protocol created"), QStringLiteral("send auth2"),
                         QStringLiteral("prompt created"), QStringLiteral("show")};
// One attempt that reaches the server.
const Journal attempt = {QStringLiteral("get"), QStringLiteral("busy"), QStringLiteral("send auth2stage3"),
                         QStringLiteral("idle")};
const Journal closing = {QStringLiteral("close"), QStringLiteral("prompt deleted")};

enum class Ended { Returned, Cancelled, Escaped };

// The login fixture's server, settings and protocol parts, with the flow's collaborators faked around them.
class ProtocolRunnerTest : public LoginTest {
protected:
    void SetUp() override {
        LoginTest::SetUp();
        setChains(listedChains());
        const std::vector<TestChain>& c = testChains();
        for (std::size_t i = 0; i < c.size(); ++i) {
            const QString n = QString::number(i + 1);
            labels.add(QStringLiteral("user") + n, c[i].user);
            labels.add(QStringLiteral("ca") + n, c[i].intermediate);
            labels.add(QStringLiteral("root") + n, c[i].root);
        }
    }

    void TearDown() override {
        EXPECT_EQ(boxes.alive, 0) << "every message-box provider is deleted";
        EXPECT_EQ(advice.alive, 0) << "every advice handler is deleted";
    }

    // The stores in folders of stores, named in the settings file for the handler to read.
    static platform::CurrentUserStoreFolders useStoresIn(const QTemporaryDir& stores) {
        const platform::CurrentUserStoreFolders folders{stores.filePath(QStringLiteral("my")),
                                                        stores.filePath(QStringLiteral("ca")),
                                                        stores.filePath(QStringLiteral("root"))};
        installClientSettings(server->clientSettings() + "CertificateDir=" + folders.my.toUtf8() +
                              "\nCaCertificateDir=" + folders.ca.toUtf8() +
                              "\nRootCertificateDir=" + folders.root.toUtf8() + "\n");
        return folders;
    }

    static void setChains(const std::vector<ListedChain>& chains) {
        server->clearAccounts();
        server->addAccount({QStringLiteral("123456789"), 'D', QStringLiteral("HEMMELIG1"), chains});
    }

    Ended run() {
        try {
            runner.downloadCertificates();
            return Ended::Returned;
        } catch (const CancelException&) {
            return Ended::Cancelled;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "escaped the flow: " << e.what();
            return Ended::Escaped;
        }
    }

    QList<ProtocolRecord> recordsOf(const QString& path) const {
        QList<ProtocolRecord> found;
        for (const ProtocolRecord& record : server->records())
            if (record.path == path)
                found << record;
        return found;
    }

    Journal journal;
    Labels labels;
    std::optional<Failure> failure;
    InProcessSender transport{*server, journal};
    ProtocolFactory protocols{journal, [this] { return makeProtocol(transport, random); }};
    FakePromptFactory prompts{journal};
    FakeBoxFactory boxes{journal};
    FakeStore store{journal, labels, failure};
    FakeAdviceFactory advice{journal, labels, failure};
    FixedVersion version;
    ProtocolRunner runner{&protocols, nullptr, &prompts, nullptr, &boxes, &store, &version, &advice};
};

TEST(IsSixDigitCode, SixDecimalDigitsOfAnyScriptBetweenBlanks) {
    const struct {
        QString text;
        bool code;
    } cases[] = {
        {QStringLiteral("123456"), true},
        {QStringLiteral("  123456 "), true},
        {QStringLiteral("\t000000\r\n"), true},
        {QStringLiteral("\u00a0123456\u3000"), true},                   // no-break and ideographic space
        {QStringLiteral("\u0661\u0662\u0663\u0664\u0665\u0666"), true}, // Arabic-Indic
        {QStringLiteral("\u0967\u0968\u0969\u096a\u096b\u096c"), true}, // Devanagari
        {QStringLiteral("\uff11\uff12\uff13\uff14\uff15\uff16"), true}, // full-width
        {QStringLiteral("12\u0663456"), true},                          // scripts mixed
        {QString(), false},
        {QStringLiteral("12345"), false},
        {QStringLiteral("1234567"), false},
        {QStringLiteral("12345a"), false},
        {QStringLiteral("123 456"), false},
        {QStringLiteral("-12345"), false},
        {QStringLiteral("\u00b9\u00b2\u00b3\u2074\u2075\u2076"), false}, // superscripts are no decimal digits
        {QStringLiteral("\u2160\u2161\u2162\u2163\u2164\u2165"), false}, // Roman numerals neither
        {QStringLiteral("123456\u200b"), false},                         // a zero-width space is no white space
    };
    for (const auto& c : cases)
        EXPECT_EQ(isSixDigitCode(c.text), c.code) << c.text.toStdString();
}

// A password of six digits is a temporary one: it is refused with the box before anything goes to the server.
// Anything else goes to the server, here to be refused as a wrong password, and the user then gives up.
TEST_F(ProtocolRunnerTest, SixDigitPasswordsAreRefusedBeforeAnythingIsSent) {
    const Box temporaryPassword{
        true, QStringLiteral("Fejl"),
        QStringLiteral("Du anvender en midlertidig adgangskode og kan derfor ikke fortsætte. Log i stedet på en "
                       "hjemmeside, hvor du bruger Tavlo, for eksempel din netbank, %1 eller %2. Når du har brugt "
                       "den midlertidige adgangskode der, kan du vende tilbage og logge på igen med dit bruger-id og "
                       "din nye adgangskode.")
            .arg(QLatin1String(serviceaddresses::productSite), QLatin1String(serviceaddresses::issuerSite)),
        QString(), QString()};
    const struct {
        QString password;
        bool refused;
    } cases[] = {
        {QStringLiteral("123456"), true},
        {QStringLiteral(" 123456\t"), true},
        {QStringLiteral("\u0661\u0662\u0663\u0664\u0665\u0666"), true},
        {QStringLiteral("12345"), false},
        {QStringLiteral("1234567"), false},
        {QStringLiteral("12345a"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password.toStdString());
        journal.clear();
        boxes.boxes.clear();
        server->clearRecords();
        prompts.answers = {Typed{typedUserId, c.password, false}, Answer()};
        LogCapture log;

        EXPECT_EQ(run(), Ended::Cancelled);
        if (c.refused) {
            EXPECT_EQ(journal, (opening + Journal{QStringLiteral("get"), QStringLiteral("error box: Fejl")} + closing));
            EXPECT_EQ(boxes.boxes, std::vector<Box>{temporaryPassword});
            EXPECT_TRUE(recordsOf(auth2stage3).isEmpty());
            EXPECT_TRUE(log.texts(runnerLog, QStringLiteral("INFO"))
                            .contains(QStringLiteral(
                                "User entered a PIN code instead of a password. We do not support PIN codes.")));
        } else {
            EXPECT_EQ(journal, opening + attempt + Journal{QStringLiteral("prompt error: ") + wrongPasswordText} +
                                   Journal{QStringLiteral("get")} + closing);
            EXPECT_TRUE(boxes.boxes.empty());
            EXPECT_EQ(recordsOf(auth2stage3).size(), 1);
        }
    }
}

// An attempt that fails shows why inside the prompt and asks again; the next attempt uses the same protocol
// object and its one handshake, whether the server refused, the answer made no sense or the transport failed.
// A request lost in the transport has taken one sequence number where the server counts two or none, so the
// server refuses the next attempt as out of step, and the user is told to start again.
TEST_F(ProtocolRunnerTest, AFailedAttemptKeepsThePromptAndReusesTheHandshake) {
    const QString updateText =
        QStringLiteral("Opdatering af Tavlo softwaren nødvendig. Download nyeste version på "
                       "%1 eller %2.")
            .arg(QLatin1String(serviceaddresses::productSite), QLatin1String(serviceaddresses::issuerSite));
    const QString outOfStep =
        QStringLiteral("prompt error: Der er ingen forbindelse til serveren. Luk programmet og prøv igen.");
    const struct {
        const char* name;
        std::optional<ProtocolAnswer> answer; // the server's answer to the first attempt
        std::function<void()> transport;      // or the transport's failure
        QString shown;
        // The second attempt's frame number: two numbers for an attempt that got an answer, one for a lost one.
        uint32_t secondSequence;
    } cases[] = {
        {"retry answer", answers::retry(0), nullptr, QStringLiteral("prompt error: ") + wrongPasswordText, 2},
        {"abandon answer", answers::abandon("SRV004"), nullptr,
         QStringLiteral("prompt error: Der er sket en intern fejl på serveren. Luk programmet og prøv igen."), 2},
        {"update required", answers::abandon("SRV004", 22, QByteArray("https://tavlo.example/ny")), nullptr,
         QStringLiteral("prompt error: ") + updateText, 2},
        {"unreadable answer", answers::plain(999), nullptr,
         QStringLiteral("prompt unexpected: Expected message type 128, got 999"), 2},
        {"transport with a text", std::nullopt,
         [] { throw LocalizedException(QStringLiteral("Ingen forbindelse."), "Connection refused"); },
         QStringLiteral("prompt error: Ingen forbindelse."), 1},
        {"transport without a text", std::nullopt, [] { throw std::runtime_error("Connection reset by peer"); },
         QStringLiteral("prompt unexpected: Connection reset by peer"), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        journal.clear();
        boxes.boxes.clear();
        server->clearRecords();
        server->clearScripts();
        if (c.answer)
            server->script(auth2stage3, *c.answer);
        transport.faults = {nullptr, c.transport};
        prompts.answers = {Typed{typedUserId, QStringLiteral("forkert"), false}, good(true)};

        const bool lost = !c.answer;
        EXPECT_EQ(run(), lost ? Ended::Cancelled : Ended::Returned);
        const Journal second =
            lost ? Journal{outOfStep, QStringLiteral("get")}
                 : installSteps(1, false) + Journal{QStringLiteral("info box: Nyeste certifikat installeret")};
        EXPECT_EQ(journal, opening + attempt + Journal{c.shown} + attempt + second + closing);
        EXPECT_EQ(recordsOf(auth2).size(), 1);
        const QList<ProtocolRecord> proofs = recordsOf(auth2stage3);
        ASSERT_FALSE(proofs.isEmpty());
        EXPECT_TRUE(proofs.last().passwordAccepted);
        EXPECT_EQ(proofs.last().sequence, c.secondSequence);
    }
}

// Cancelling ends the flow quietly, also after a failed attempt: the prompt is closed and no box follows.
TEST_F(ProtocolRunnerTest, CancellingThePromptEndsTheFlowWithoutABox) {
    for (const bool afterFailure : {false, true}) {
        SCOPED_TRACE(afterFailure);
        journal.clear();
        prompts.answers.clear();
        if (afterFailure)
            prompts.answers.push_back(Typed{typedUserId, QStringLiteral("forkert"), false});
        prompts.answers.push_back(Answer());
        LogCapture log;

        EXPECT_EQ(run(), Ended::Cancelled);
        const Journal failed =
            afterFailure ? attempt + Journal{QStringLiteral("prompt error: ") + wrongPasswordText} : Journal();
        EXPECT_EQ(journal, opening + failed + Journal{QStringLiteral("get")} + closing);
        EXPECT_TRUE(boxes.boxes.empty());
        EXPECT_EQ(log.texts(runnerLog, QStringLiteral("TRACE")).last(),
                  QStringLiteral("In ProtocolRunner::downloadCertificates: User cancelled when prompted for user name "
                                 "and password."));
    }
}

// Newest-only installs the first chain; otherwise every chain in the server's order, the later ones archived,
// except the newest user certificate when a later chain names it again. Within a chain: the user certificate,
// its advice file, the root, the intermediate, whatever order the server listed them in.
TEST_F(ProtocolRunnerTest, InstallsTheNewestChainOrEveryChainInOrder) {
    const Box newestBox{false, QStringLiteral("Nyeste certifikat installeret"),
                        QStringLiteral("Det nyeste certifikat blev hentet og installeret korrekt."), QString(),
                        QString()};
    const Box allBox{false, QStringLiteral("Alle certifikater installeret"),
                     QStringLiteral("Alle dine certifikater blev hentet og installeret korrekt."), QString(),
                     QString()};
    const std::vector<ListedChain> listed = listedChains();
    // The newest chain once more, its certificates in yet another order.
    const ListedChain again{QByteArray(1, '\x02'),
                            {testChains()[0].intermediate, testChains()[0].user, testChains()[0].root}};
    const struct {
        std::vector<ListedChain> chains;
        bool newestOnly;
        Journal installed;
        Box box;
        QString logged;
    } cases[] = {
        {listed, true, installSteps(1, false), newestBox, QStringLiteral("Newest certificate installed")},
        {listed, false, installSteps(1, false) + installSteps(2, true) + installSteps(3, true), allBox,
         QStringLiteral("All certificates installed")},
        {{listed[0], again},
         false,
         installSteps(1, false) + installSteps(1, false),
         allBox,
         QStringLiteral("All certificates installed")},
        {{listed[0], listed[1], again},
         false,
         installSteps(1, false) + installSteps(2, true) + installSteps(1, false),
         allBox,
         QStringLiteral("All certificates installed")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.chains.size() << " chains, newest only " << c.newestOnly);
        setChains(c.chains);
        journal.clear();
        boxes.boxes.clear();
        prompts.answers = {good(c.newestOnly)};
        LogCapture log;

        EXPECT_EQ(run(), Ended::Returned);
        EXPECT_EQ(journal,
                  opening + attempt + c.installed + Journal{(QStringLiteral("info box: ") + c.box.title)} + closing);
        EXPECT_EQ(boxes.boxes, std::vector<Box>{c.box});
        EXPECT_EQ(log.texts(runnerLog, QStringLiteral("INFO")), QStringList{c.logged});
    }
}

TEST_F(ProtocolRunnerTest, LogsEveryStepOfADownload) {
    prompts.answers = {Typed{typedUserId, QStringLiteral("forkert"), false}, good(true)};
    LogCapture log;
    EXPECT_EQ(run(), Ended::Returned);
    const QString in = QStringLiteral("In ProtocolRunner::downloadCertificates: ");
    EXPECT_EQ(log.texts(runnerLog, QStringLiteral("TRACE")),
              (QStringList{QStringLiteral("Entering ProtocolRunner::downloadCertificates."),
                           QStringLiteral("In ProtocolRunner::handshake: Performing handshake"),
                           QStringLiteral("In ProtocolRunner::handshake: Handshake with service provider 'Tavlo "
                                          "Testtjeneste' completed successfully."),
                           in + QStringLiteral("Showing GUI dialog: Enter user name and password."),
                           in + QStringLiteral("Retrieved user name and password from user."),
                           in + QStringLiteral("User notified of error: ") + wrongPasswordText,
                           in + QStringLiteral("Retrieved user name and password from user."),
                           in + QStringLiteral("Completed Stage C (client-side) and D (server-side) with user name "
                                               "and password from user."),
                           in + QStringLiteral("Closed GUI dialog: Enter user name and password.")}));
    const QList<ProtocolRecord> handshakes = recordsOf(auth2);
    ASSERT_EQ(handshakes.size(), 1);
    EXPECT_EQ(handshakes[0].requestKind, 6u);
    EXPECT_EQ(handshakes[0].version, FixedVersion::value.toUtf8());
}

// Nothing to install when the list has no chain or its first chain is empty, whatever the later chains hold.
TEST_F(ProtocolRunnerTest, NoChainOrAnEmptyFirstChainShowsThatNoneWereFound) {
    const Box none{true, QStringLiteral("Ingen certifikater fundet"),
                   QStringLiteral("Der blev ikke fundet nogle certifikater for den pågældende bruger."), QString(),
                   QString()};
    std::vector<ListedChain> emptyFirst = listedChains();
    emptyFirst.insert(emptyFirst.begin(), ListedChain{QByteArray(1, '\x01'), {}});
    for (const auto& chains : {std::vector<ListedChain>(), emptyFirst}) {
        for (const bool newestOnly : {false, true}) {
            SCOPED_TRACE(testing::Message() << chains.size() << " chains, newest only " << newestOnly);
            setChains(chains);
            journal.clear();
            boxes.boxes.clear();
            prompts.answers = {good(newestOnly)};
            LogCapture log;

            EXPECT_EQ(run(), Ended::Returned);
            EXPECT_EQ(journal,
                      opening + attempt + Journal{QStringLiteral("error box: Ingen certifikater fundet")} + closing);
            EXPECT_EQ(boxes.boxes, std::vector<Box>{none});
            EXPECT_EQ(log.texts(runnerLog, QStringLiteral("INFO")),
                      QStringList{QStringLiteral("No Certificates found.")});
        }
    }
}

// A failing step ends the installation there: what was stored stays, the rest is skipped, the store-error box
// tells the user text of a localized failure or "Ukendt fejl" with the technical text, and no success box
// follows. The flow returns normally.
TEST_F(ProtocolRunnerTest, AnInstallationThatFailsAtAnyStepStopsThereAndSaysSo) {
    const Journal steps = installSteps(1, false) + installSteps(2, true) + installSteps(3, true);
    for (int failing = 0; failing < steps.size(); ++failing) {
        // Both kinds of failure at every position of a chain, across the chains.
        const bool localized = failing % 2 == 0;
        SCOPED_TRACE(testing::Message() << steps[failing].toStdString() << (localized ? ", localized" : ""));
        journal.clear();
        boxes.boxes.clear();
        prompts.answers = {good()};
        failure = Failure{steps[failing], [localized] {
                              if (localized)
                                  throw LocalizedException(QStringLiteral("Lageret er fuldt."), "Store full");
                              throw std::runtime_error("Disk write failed");
                          }};
        LogCapture log;

        EXPECT_EQ(run(), Ended::Returned);
        EXPECT_EQ(journal, opening + attempt + steps.mid(0, failing + 1) +
                               Journal{QStringLiteral("error box: Fejl under lagring af certifikat")} + closing);
        const Box expected = localized
                                 ? Box{true, QStringLiteral("Fejl under lagring af certifikat"),
                                       QStringLiteral("Lageret er fuldt."), QString(), QString()}
                                 : Box{true, QStringLiteral("Fejl under lagring af certifikat"),
                                       QStringLiteral("Ukendt fejl"), QString(), QStringLiteral("Disk write failed")};
        EXPECT_EQ(boxes.boxes, std::vector<Box>{expected});
        EXPECT_EQ(log.texts(runnerLog, QStringLiteral("INFO")),
                  QStringList{QStringLiteral("Error while installing certificate: ") +
                              (localized ? QStringLiteral("Store full") : QStringLiteral("Disk write failed"))});
    }
}

// A chain that cannot be ordered is an installation failure of its own: the chains before it stay installed.
TEST_F(ProtocolRunnerTest, AChainThatCannotBeOrderedStopsTheInstallationAtIt) {
    std::vector<ListedChain> chains = listedChains();
    chains[1].certificates.pop_back();
    setChains(chains);
    prompts.answers = {good()};

    EXPECT_EQ(run(), Ended::Returned);
    EXPECT_EQ(journal, opening + attempt + installSteps(1, false) +
                           Journal{QStringLiteral("error box: Fejl under lagring af certifikat")} + closing);
    EXPECT_EQ(boxes.boxes, (std::vector<Box>{{true, QStringLiteral("Fejl under lagring af certifikat"),
                                              QStringLiteral("Ukendt fejl"), QString(),
                                              QStringLiteral("The certificate list must contain 3 certificates.")}}));
}

// A user certificate too large for the store to read back (its entry would pass 1 MiB) fails like any store
// error: the chain before it stays installed, and of it no entry, no temporary and no advice file is left.
TEST_F(ProtocolRunnerTest, ACertificateTooLargeToStoreIsAStoreError) {
    QTemporaryDir stores;
    ASSERT_TRUE(stores.isValid());
    const platform::CurrentUserStoreFolders folders = useStoresIn(stores);
    const TestChain& first = testChains()[0];
    const TestChain large = numberedChain(2, 850000);
    setChains({listedChains()[0], {QByteArray(1, '\x02'), {large.user, large.intermediate, large.root}}});
    FileConfiguration storeSettings; // reads the file just written
    const std::unique_ptr<CertificateHandler> certificateHandler(createCertificateHandler(&storeSettings));
    SecurityAdviceHandlerFactory adviceHandlers;
    ProtocolRunner realStores(&protocols, nullptr, &prompts, nullptr, &boxes, certificateHandler.get(), &version,
                              &adviceHandlers);
    prompts.answers = {good(false)};

    realStores.downloadCertificates();
    EXPECT_EQ(boxes.boxes, (std::vector<Box>{{true, QStringLiteral("Fejl under lagring af certifikat"),
                                              QStringLiteral("Ukendt fejl"), QString(),
                                              QStringLiteral("Error inserting certificate into certificate store.")}}));
    for (const auto& [name, folder, expected] :
         {std::tuple{L"MY", folders.my, first.user}, std::tuple{L"CA", folders.ca, first.intermediate},
          std::tuple{L"ROOT", folders.root, first.root}}) {
        const std::vector<StoredCertificate> stored = storedCertificates(folders, name);
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0].der, expected);
        EXPECT_FALSE(stored[0].archived);
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size(),
                  1);
    }
    EXPECT_TRUE(QFileInfo::exists(adviceFileOf(first.user)));
    EXPECT_FALSE(QFileInfo::exists(adviceFileOf(large.user)));
}

// What a rich-text label would make of an informative text: the text the user reads and the links in it.
struct Rendered {
    bool richText = false;
    QString text;
    QStringList links;
    bool image = false;
};

Rendered render(const QString& html) {
    Rendered rendered;
    rendered.richText = Qt::mightBeRichText(html);
    QTextDocument document;
    document.setHtml(html);
    rendered.text = document.toPlainText();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextCharFormat format = fragment.fragment().charFormat();
            if (format.isAnchor())
                rendered.links << format.anchorHref();
            if (format.isImageFormat())
                rendered.image = true;
        }
    return rendered;
}

// A failed handshake is shown in a box and ends the download as cancelled, before the prompt exists. The
// download address of an update-required answer becomes a link only when it is an https URL.
TEST_F(ProtocolRunnerTest, AFailedHandshakeIsShownAndEndsTheDownload) {
    const QString updateTitle = QStringLiteral("Opdatering af Tavlo softwaren nødvendig");
    const QString updateText = QStringLiteral("Der findes en nyere version af Tavlo softwaren. ");
    const QString hint = QStringLiteral("Du kan hente en nyere version på Tavlo's hjemmeside");
    const QString hostile = QStringLiteral("https://x.example/\"><img src=x>");
    const struct {
        const char* name;
        std::optional<ProtocolAnswer> answer;
        std::function<void()> transport;
        Box box;
        QStringList links; // of the informative text
        QString shownInformative;
    } cases[] = {
        {"update required, https",
         answers::abandon("SRV004", 22, QByteArray("https://tavlo.example/hent?v=2&os=win")),
         nullptr,
         {true, updateTitle, updateText,
          QStringLiteral("Du kan hente en nyere version på <a href=\"https://tavlo.example/hent?v=2&amp;os=win\">"
                         "Tavlo's hjemmeside</a>."),
          QString()},
         {QStringLiteral("https://tavlo.example/hent?v=2&os=win")},
         hint + QStringLiteral(".")},
        {"update required, http",
         answers::abandon("SRV004", 22, QByteArray("http://tavlo.example/hent")),
         nullptr,
         {true, updateTitle, updateText,
          QStringLiteral("<p>Du kan hente en nyere version på Tavlo's hjemmeside: http://tavlo.example/hent</p>"),
          QString()},
         {},
         hint + QStringLiteral(": http://tavlo.example/hent")},
        {"update required, markup",
         answers::abandon("SRV004", 22, hostile.toUtf8()),
         nullptr,
         {true, updateTitle, updateText,
          QStringLiteral("<p>Du kan hente en nyere version på Tavlo's hjemmeside: "
                         "https://x.example/&quot;&gt;&lt;img src=x&gt;</p>"),
          QString()},
         {},
         hint + QStringLiteral(": ") + hostile},
        {"update required, no address",
         answers::abandon("SRV004", 22),
         nullptr,
         {true, updateTitle, updateText, hint + QStringLiteral("."), QString()},
         {},
         hint + QStringLiteral(".")},
        {"abandon answer",
         answers::abandon("AUTH005"),
         nullptr,
         {true, QStringLiteral("Fejl"), QStringLiteral("Dit Tavlo er spærret."), QString(), QString()},
         {},
         QString()},
        {"transport without a text",
         std::nullopt,
         [] { throw std::runtime_error("Host unreachable"); },
         {true, QStringLiteral("Fejl"), QStringLiteral("Uventet fejl"), QString(), QStringLiteral("Host unreachable")},
         {},
         QString()},
        {"unreadable answer",
         answers::plain(999),
         nullptr,
         {true, QStringLiteral("Fejl"), QStringLiteral("Uventet fejl"), QString(),
          QStringLiteral("Expected message type 102, got 999")},
         {},
         QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        journal.clear();
        boxes.boxes.clear();
        server->clearScripts();
        if (c.answer)
            server->script(auth2, *c.answer);
        transport.faults = {c.transport};
        prompts.answers = {good()};

        EXPECT_EQ(run(), Ended::Cancelled);
        EXPECT_EQ(journal, (Journal{QStringLiteral("protocol created"), QStringLiteral("send auth2"),
                                    QStringLiteral("error box: ") + c.box.title}));
        EXPECT_EQ(boxes.boxes, std::vector<Box>{c.box});
        if (!c.box.informativeText.isEmpty()) {
            const Rendered rendered = render(c.box.informativeText);
            EXPECT_EQ(rendered.text, c.shownInformative);
            EXPECT_EQ(rendered.links, c.links);
            EXPECT_FALSE(rendered.image);
        }
    }
}

TEST_F(ProtocolRunnerTest, ACancelDuringTheHandshakeEndsTheDownloadWithoutABox) {
    transport.faults = {[] { throw CancelException(); }};
    LogCapture log;
    EXPECT_EQ(run(), Ended::Cancelled);
    EXPECT_EQ(journal, (Journal{QStringLiteral("protocol created"), QStringLiteral("send auth2")}));
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(log.texts(runnerLog, QStringLiteral("TRACE")).last(),
              QStringLiteral("In ProtocolRunner::handshake: Cancelled during handshake."));
}

// A newer version named in the handshake is announced before the prompt, and the download goes on. The address
// becomes a link only when it is an https URL; anything else is shown as text, exactly as it came.
TEST_F(ProtocolRunnerTest, ANewerVersionIsAnnouncedAndTheDownloadGoesOn) {
    const QString hint = QStringLiteral("Du kan hente den på Tavlo's hjemmeside");
    const struct {
        QString url;
        QString informative;
        QStringList links;
        QString shown;
    } cases[] = {
        {QStringLiteral("https://tavlo.example/hent?a=1&b='2'"),
         QStringLiteral("Du kan hente den på <a href=\"https://tavlo.example/hent?a=1&amp;b='2'\">Tavlo's "
                        "hjemmeside</a>."),
         {QStringLiteral("https://tavlo.example/hent?a=1&b='2'")},
         hint + QStringLiteral(".")},
        // A double quote is no part of a URL: it could only end the attribute.
        {QStringLiteral("https://tavlo.example/hent?b=\"2\" onclick=\"x\""),
         QStringLiteral("<p>Du kan hente den på Tavlo's hjemmeside: https://tavlo.example/hent?b=&quot;2&quot; "
                        "onclick=&quot;x&quot;</p>"),
         {},
         hint + QStringLiteral(": https://tavlo.example/hent?b=\"2\" onclick=\"x\"")},
        {QStringLiteral("HTTPS://TAVLO.EXAMPLE/Ny"),
         QStringLiteral("Du kan hente den på <a href=\"HTTPS://TAVLO.EXAMPLE/Ny\">Tavlo's hjemmeside</a>."),
         {QStringLiteral("HTTPS://TAVLO.EXAMPLE/Ny")},
         hint + QStringLiteral(".")},
        {QStringLiteral("javascript:alert(1)"),
         QStringLiteral("<p>Du kan hente den på Tavlo's hjemmeside: javascript:alert(1)</p>"),
         {},
         hint + QStringLiteral(": javascript:alert(1)")},
        {QStringLiteral("file:///etc/passwd"),
         QStringLiteral("<p>Du kan hente den på Tavlo's hjemmeside: file:///etc/passwd</p>"),
         {},
         hint + QStringLiteral(": file:///etc/passwd")},
        {QStringLiteral("https:///no-host"),
         QStringLiteral("<p>Du kan hente den på Tavlo's hjemmeside: https:///no-host</p>"),
         {},
         hint + QStringLiteral(": https:///no-host")},
        {QStringLiteral("<b>ny</b> https://tavlo.example"),
         QStringLiteral("<p>Du kan hente den på Tavlo's hjemmeside: &lt;b&gt;ny&lt;/b&gt; https://tavlo.example</p>"),
         {},
         hint + QStringLiteral(": <b>ny</b> https://tavlo.example")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        journal.clear();
        boxes.boxes.clear();
        server->newVersionUrl = c.url;
        prompts.answers = {Answer()};
        LogCapture log;

        EXPECT_EQ(run(), Ended::Cancelled);
        EXPECT_EQ(journal, (Journal{QStringLiteral("protocol created"), QStringLiteral("send auth2"),
                                    QStringLiteral("info box: Opdatering tilgængelig"),
                                    QStringLiteral("prompt created"), QStringLiteral("show"), QStringLiteral("get")} +
                            closing));
        const Box expected{false, QStringLiteral("Opdatering tilgængelig"),
                           QStringLiteral("Der er en nyere version af Tavlo softwaren tilgængelig."), c.informative,
                           QString()};
        EXPECT_EQ(boxes.boxes, std::vector<Box>{expected});
        const Rendered rendered = render(c.informative);
        EXPECT_TRUE(rendered.richText);
        EXPECT_EQ(rendered.text, c.shown);
        EXPECT_EQ(rendered.links, c.links);
        EXPECT_FALSE(rendered.image);
        EXPECT_EQ(log.texts(runnerLog, QStringLiteral("INFO")),
                  QStringList{QStringLiteral("There is a newer version available")});
    }
}

// The whole download against the protocol test server over loopback HTTPS, into the stores and the advice
// folder the settings name: every user certificate with its key-provider record, the later ones archived, the
// issuing CAs and roots in their stores, one advice file holding the counter 0 per user certificate.
TEST_F(ProtocolRunnerTest, OverHttpsCertificatesPropertiesAndAdviceFilesLandInTheirPlaces) {
    QTemporaryDir stores;
    ASSERT_TRUE(stores.isValid());
    const platform::CurrentUserStoreFolders folders = useStoresIn(stores);
    std::vector<ListedChain> chains = listedChains();
    chains.pop_back();
    setChains(chains);

    // The transport is the program's own, over loopback HTTPS; the stores and advice files are the real ones.
    ProtocolFactory overHttps(journal, [this] { return makeProtocol(sender, random); });
    prompts.answers = {good(false)};
    FileConfiguration storeSettings; // reads the file just written
    const std::unique_ptr<CertificateHandler> certificateHandler(createCertificateHandler(&storeSettings));
    SecurityAdviceHandlerFactory adviceHandlers;
    ProtocolRunner httpsRunner(&overHttps, nullptr, &prompts, nullptr, &boxes, certificateHandler.get(), &version,
                               &adviceHandlers);

    httpsRunner.downloadCertificates();
    EXPECT_EQ(boxes.boxes, (std::vector<Box>{{false, QStringLiteral("Alle certifikater installeret"),
                                              QStringLiteral("Alle dine certifikater blev hentet og installeret "
                                                             "korrekt."),
                                              QString(), QString()}}));
    EXPECT_EQ(server->records().size(), 2);
    for (const ProtocolRecord& record : server->records())
        EXPECT_TRUE(record.problems.isEmpty()) << record.problems.join(QStringLiteral("; ")).toStdString();

    const std::vector<TestChain>& c = testChains();
    const auto keyProvOf = [](const QByteArray& der) {
        const QString container =
            QStringLiteral("Tavlo_") +
            QString::fromLatin1(QCryptographicHash::hash(der, QCryptographicHash::Sha256).toBase64());
        return KeyProv{container.toStdWString(), std::wstring(L"Tavlo CSP"), platform::PROV_RSA_FULL, 0,
                       platform::AT_SIGNATURE};
    };
    std::map<QByteArray, StoredCertificate> my;
    for (const StoredCertificate& stored : storedCertificates(folders, L"MY"))
        my[stored.der] = stored;
    ASSERT_EQ(my.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(my.count(c[i].user), 1u);
        const StoredCertificate& user = my[c[i].user];
        EXPECT_EQ(user.archived, i > 0);
        ASSERT_TRUE(user.keyProv);
        EXPECT_EQ(*user.keyProv, keyProvOf(c[i].user));

        QFile adviceFile(adviceFileOf(c[i].user));
        ASSERT_TRUE(adviceFile.open(QIODevice::ReadOnly)) << adviceFile.fileName().toStdString();
        EXPECT_EQ(adviceFile.readAll(), QByteArray(1, '\0'));
    }
    for (const auto& [name, expected] :
         {std::pair{L"CA", std::vector<QByteArray>{c[0].intermediate, c[1].intermediate}},
          std::pair{L"ROOT", std::vector<QByteArray>{c[0].root, c[1].root}}}) {
        std::vector<QByteArray> found;
        for (const StoredCertificate& stored : storedCertificates(folders, name)) {
            EXPECT_FALSE(stored.keyProv);
            EXPECT_FALSE(stored.archived);
            found.push_back(stored.der);
        }
        std::sort(found.begin(), found.end());
        std::vector<QByteArray> sorted = expected;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(found, sorted);
    }
}

} // namespace
