// The login against the protocol test server over loopback HTTPS: both sides do their own cryptography (ours
// and OpenSSL's), so a login that succeeds shows that M1, the RSA block, the SRP values, the HMAC, the frames
// and their sequence numbers agree with an independent peer.

#include <QRegularExpression>

#include <gtest/gtest.h>

#include "tests/protocol/loginfixture.h"
#include "tests/support/connectproxy.h"
#include "tests/support/logcapture.h"
#include "tests/support/scriptedrandom.h"

using namespace tavlo::test;

namespace tavlo {
namespace test {
bool operator==(const ListedChain& a, const ListedChain& b) {
    return a.state == b.state && a.certificates == b.certificates;
}
} // namespace test
} // namespace tavlo

namespace {

std::vector<ListedChain> chainsOf(const UserCertificates& certificates) {
    std::vector<ListedChain> chains;
    for (const CertificateChain& chain : certificates.chains()) {
        ListedChain listed{QByteArray(1, chain.state ? '\x02' : '\x01'), {}};
        for (const ByteArray& certificate : chain.certificates)
            listed.certificates.push_back(toQByteArray(certificate));
        chains.push_back(listed);
    }
    return chains;
}

const ProtocolRecord& lastRecord(const QString& path) {
    const QList<ProtocolRecord>& records = LoginTest::server->records();
    for (auto record = records.rbegin(); record != records.rend(); ++record)
        if (record->path == path)
            return *record;
    throw std::logic_error("no request to " + path.toStdString());
}

QList<ProtocolRecord> recordsOf(const QString& path) {
    QList<ProtocolRecord> found;
    for (const ProtocolRecord& record : LoginTest::server->records())
        if (record.path == path)
            found << record;
    return found;
}

// DER SubjectPublicKeyInfo of an RSA key with the given modulus (unsigned big-endian, with a zero byte in front
// when its top bit is set) and the exponent 65537.
QByteArray rsaPublicKeyInfo(const QByteArray& modulus) {
    const QByteArray rsaEncryption = QByteArray::fromHex("06092A864886F70D010101");
    const QByteArray key = derSequence({derElement(0x02, modulus), derElement(0x02, QByteArray::fromHex("010001"))});
    return derSequence(
        {derSequence({rsaEncryption, derElement(0x05, QByteArray())}), derElement(0x03, QByteArray(1, '\0') + key)});
}

const QString auth2 = QStringLiteral("auth2");
const QString auth2stage3 = QStringLiteral("auth2stage3");
const QString triggerIvr = QStringLiteral("TriggerIvr");
const QString longTermProtocolLog = QStringLiteral("protocol/longtermprotocol");

} // namespace

TEST_F(LoginTest, GoodLoginReturnsTheConfiguredChains) {
    protocol.Handshake(6, version);
    EXPECT_EQ(protocol.serviceProviderName(), server->serviceProvider);
    EXPECT_TRUE(protocol.newVersionUrl().isEmpty());

    const UserCertificates certificates = protocol.GetCertificates(userId, password);
    EXPECT_EQ(chainsOf(certificates), chains());

    const ProtocolRecord& m1 = lastRecord(auth2);
    EXPECT_TRUE(m1.problems.isEmpty()) << m1.problems.join(QStringLiteral("; ")).toStdString();
    EXPECT_EQ(m1.version, version.toUtf8());
    EXPECT_EQ(m1.requestKind, 6u);

    // The server found the RSA block, the SRP proof, the HMAC, the inner frame and the identifiers in order.
    const ProtocolRecord& m3 = lastRecord(auth2stage3);
    EXPECT_TRUE(m3.problems.isEmpty()) << m3.problems.join(QStringLiteral("; ")).toStdString();
    EXPECT_TRUE(m3.passwordAccepted);
    EXPECT_EQ(m3.userId, QStringLiteral("123456789"));
    EXPECT_EQ(m3.secretKind, 1u);
    EXPECT_EQ(m3.secret.size(), 32);
    EXPECT_EQ(m3.identifiers, toQByteArray(pcFingerprint.GetIdentifiers()));
    EXPECT_EQ(QString::fromUtf8(m3.fingerprintVersion), pcFingerprint.GetVersion());
    EXPECT_FALSE(m3.certificateHash.has_value());
    EXPECT_EQ(m3.sequence, 0u);
    EXPECT_EQ(m3.replySequence, 1u);
}

// The whole login through a SOCKS5 proxy, which the socket's own SOCKS5 client speaks to: the proxy is given the
// server's name and looks it up, and the login goes as it goes directly.
TEST_F(LoginTest, AWholeLoginThroughASocks5Proxy) {
    RecordingConnectProxy proxy;
    ASSERT_TRUE(proxy.listen());
    const ScopedEnvironmentVariable variable(
        "https_proxy", QStringLiteral("socks5://127.0.0.1:%1").arg(proxy.port()).toLatin1().constData());
    // The server under the name that only the proxy knows, with a certificate for that name.
    server->https().setIdentity(testPki().named);
    const struct Restore {
        ~Restore() { LoginTest::server->https().setIdentity(testPki().good); }
    } restore;
    QtSender named(server->https().url(testServerHostName), configuration.sslRootCertificates());
    LongTermProtocol viaProxy = makeProtocol(named, random);

    viaProxy.Handshake(6, version);
    EXPECT_EQ(chainsOf(viaProxy.GetCertificates(userId, password)), chains());
    EXPECT_TRUE(lastRecord(auth2stage3).passwordAccepted);
    const QByteArray target = testServerHostName.toLatin1() + ':' + QByteArray::number(server->https().port());
    EXPECT_EQ(proxy.connectTargets(), (QList<QByteArray>{target, target}));
}

TEST_F(LoginTest, AliasAndSixDigitPinTravelNormalisedWithSecretKindTwo) {
    protocol.Handshake(6, version);
    const UserCertificates certificates =
        protocol.GetCertificates(QStringLiteral(" anna.hansen "), QStringLiteral("123456"));
    EXPECT_TRUE(certificates.chains().empty());

    const ProtocolRecord& m3 = lastRecord(auth2stage3);
    EXPECT_TRUE(m3.problems.isEmpty()) << m3.problems.join(QStringLiteral("; ")).toStdString();
    EXPECT_TRUE(m3.passwordAccepted);
    EXPECT_EQ(m3.userId, QStringLiteral("ANNA.HANSEN"));
    EXPECT_EQ(m3.secretKind, 2u);
}

TEST_F(LoginTest, WrongPasswordOrUnknownUserGetsRetryCodeZeroAndItsDanishText) {
    protocol.Handshake(6, version);
    const LoginOutcome wrongPassword = {LoginOutcome::Localized, QStringLiteral("Fejl i bruger-id eller adgangskode."),
                                        QStringLiteral("Wrong user name or password"), QString()};
    for (const auto& [user, secret] :
         {std::pair{userId, QStringLiteral("hemmelig2")}, std::pair{QStringLiteral("987654321"), password}}) {
        LogCapture log;
        EXPECT_EQ(outcomeOf([&] { protocol.GetCertificates(user, secret); }), wrongPassword);
        const ProtocolRecord& m3 = lastRecord(auth2stage3);
        EXPECT_TRUE(m3.problems.isEmpty()) << m3.problems.join(QStringLiteral("; ")).toStdString();
        EXPECT_FALSE(m3.passwordAccepted);
        // A plain answer where a frame was expected is read as a message and handed to the retry handler.
        const QStringList info = log.texts(longTermProtocolLog, QStringLiteral("INFO"));
        const QStringList tail = info.mid(info.size() - 3);
        EXPECT_EQ(tail, (QStringList{QStringLiteral("Actual type different from expectedType."),
                                     QStringLiteral("message.type() == MESSAGE_TYPE_RETRY"),
                                     QStringLiteral("Wrong user name or password")}));
    }
    // The same handshake still serves a good attempt.
    EXPECT_EQ(chainsOf(protocol.GetCertificates(userId, password)), chains());
}

// After one handshake the n-th request sends its inner frame with 2n and expects the answer with 2n + 1; a new
// handshake starts again at 0. The first answer is an encrypted retry answer: the client took it, so it
// expected number 1, and handled it as a retry answer although its outer type is that of a frame.
TEST_F(LoginTest, AttemptsAfterOneHandshakeTakeTwoSequenceNumbersEach) {
    protocol.Handshake(6, version);
    server->script(auth2stage3, answers::encrypted(110, answers::body({answers::integerField(0, 0)})));
    EXPECT_EQ(outcomeOf([&] { protocol.GetCertificates(userId, password); }).userText,
              QStringLiteral("Fejl i bruger-id eller adgangskode."));
    EXPECT_EQ(chainsOf(protocol.GetCertificates(userId, password)), chains());

    protocol.Handshake(6, version);
    EXPECT_EQ(chainsOf(protocol.GetCertificates(userId, password)), chains());

    const QList<ProtocolRecord> m3s = recordsOf(auth2stage3);
    ASSERT_EQ(m3s.size(), 3);
    const std::pair<uint32_t, uint32_t> expected[] = {{0, 1}, {2, 3}, {0, 1}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(m3s[i].problems.isEmpty()) << m3s[i].problems.join(QStringLiteral("; ")).toStdString();
        EXPECT_EQ(m3s[i].sequence, expected[i].first) << "attempt " << i;
        EXPECT_EQ(m3s[i].replySequence, expected[i].second) << "attempt " << i;
    }
    // Every attempt draws a new secret.
    EXPECT_NE(m3s[0].secret, m3s[1].secret);
}

// A request that fails in the transport has taken the number of its inner frame but not that of the answer, so
// the next attempt sends 1 where the server, which did answer, waits for 2.
TEST_F(LoginTest, AnAttemptLostInTheTransportTakesOneNumberOnly) {
    QtSender impatient(configuration.serverUrl(), configuration.sslRootCertificates(), timeOutAboveAHandshakeMs);
    LongTermProtocol hurried = makeProtocol(impatient, random);
    hurried.Handshake(6, version);
    // The server takes the attempt, but its answer comes only after the sender has given up.
    const auto late = std::make_shared<AnswerHold>();
    server->script(auth2stage3, answers::held(late));
    releaseAtTheLatest(late, 10 * timeOutAboveAHandshakeMs);
    const LoginOutcome lost = outcomeOf([&] { hurried.GetCertificates(userId, password); });
    EXPECT_EQ(lost.kind, LoginOutcome::Localized) << lost.technical.toStdString();
    EXPECT_TRUE(lost.technical.startsWith(QStringLiteral("Timed out while posting to ")))
        << lost.technical.toStdString();
    EXPECT_EQ(late->waiting(), 1);
    late->release();

    const LoginOutcome next = outcomeOf([&] { hurried.GetCertificates(userId, password); });
    EXPECT_EQ(next.technical, QStringLiteral("Server was unable to resume the session with the user"));
    const ProtocolRecord& m3 = lastRecord(auth2stage3);
    EXPECT_EQ(m3.sequence, 1u);
    EXPECT_EQ(m3.problems, QStringList{QStringLiteral("inner M3 sequence 1, expected 2")});
}

TEST_F(LoginTest, RepliesThatAreWrongInOneRespect) {
    const QByteArray listBody = answers::body({answers::bytesField(5, certificateList(chains()))});
    const struct {
        const char* name;
        ProtocolAnswer answer;
        LoginOutcome::Kind kind;
        QString technical;
    } cases[] = {
        {"MAC byte changed", answers::tampered(-1), LoginOutcome::Protocol, QStringLiteral("Invalid HMAC")},
        {"IV byte changed", answers::tampered(4), LoginOutcome::Protocol, QStringLiteral("Invalid HMAC")},
        {"ciphertext byte changed", answers::tampered(40), LoginOutcome::Protocol, QStringLiteral("Invalid HMAC")},
        {"answer of the next attempt", answers::wrongSequence(2), LoginOutcome::Protocol,
         QStringLiteral("Unexpected sequence-counter. Expected 1 got 3")},
        {"repeated request's answer", answers::wrongSequence(-1), LoginOutcome::Protocol,
         QStringLiteral("Unexpected sequence-counter. Expected 1 got 0")},
        {"plain M2", answers::plain(102, answers::body()), LoginOutcome::Protocol,
         QStringLiteral("Expected message type 128, got 102")},
        {"encrypted M2", answers::encrypted(102, listBody), LoginOutcome::Protocol,
         QStringLiteral("Expected message type 106, got 102")},
        {"list without its field", answers::encrypted(106, answers::body()), LoginOutcome::OutOfRange,
         QStringLiteral("No such tag: 0xA5")},
        {"frame too short", answers::plain(128, QByteArray(20, '\0')), LoginOutcome::OutOfRange,
         QStringLiteral("EncTrans::Decrypt(): Data must be at least 64 bytes")},
        {"empty reply", answers::empty(), LoginOutcome::Other, QStringLiteral("Empty reply received from server!")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh handshake for each, so that the answer's number is 1 whatever happened before.
        protocol.Handshake(6, version);
        server->script(auth2stage3, c.answer);
        const LoginOutcome outcome = outcomeOf([&] { protocol.GetCertificates(userId, password); });
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.technical, c.technical);
        EXPECT_TRUE(lastRecord(auth2stage3).problems.isEmpty());
    }
}

// A server value A that is a multiple of N would make the shared secret 1 whatever the password, so that a peer
// knowing nothing could read the frames: the password proof is refused before anything is sent.
TEST_F(LoginTest, AServerValueThatIsAMultipleOfTheModulusIsRefused) {
    const QByteArray N = ProtocolServerKeys::shared().srpModulus;
    for (const QByteArray& A : {N, QByteArray(1, '\0') + N, QByteArray(1, '\0'), QByteArray()}) {
        SCOPED_TRACE(A.toHex().left(8).toStdString());
        server->script(auth2, answers::plain(102, answers::body({answers::bytesField(0, A),
                                                                 answers::bytesField(1, QByteArray(16, 's')),
                                                                 answers::bytesField(4, "Tavlo Testtjeneste")})));
        protocol.Handshake(6, version);
        server->clearRecords();
        EXPECT_EQ(outcomeOf([&] { protocol.GetCertificates(userId, password); }),
                  (LoginOutcome{LoginOutcome::OutOfRange, QString(), QStringLiteral("A must not be equal to 0 mod N"),
                                QString()}));
        EXPECT_TRUE(server->records().isEmpty()) << "a request was sent";
    }
}

TEST_F(LoginTest, HandshakeReadsProviderAndNewerVersionAndRefusesOtherAnswers) {
    server->serviceProvider = QStringLiteral("Tjenesteudbyder Ø");
    server->newVersionUrl = QStringLiteral("https://tavlo.example/hent");
    protocol.Handshake(6, version);
    EXPECT_EQ(protocol.serviceProviderName(), QStringLiteral("Tjenesteudbyder Ø"));
    EXPECT_EQ(protocol.newVersionUrl(), QStringLiteral("https://tavlo.example/hent"));
    // A later handshake without the address keeps the one already known.
    server->newVersionUrl.reset();
    protocol.Handshake(6, version);
    EXPECT_EQ(protocol.newVersionUrl(), QStringLiteral("https://tavlo.example/hent"));
    server->serviceProvider = QStringLiteral("Tavlo Testtjeneste");

    const struct {
        const char* name;
        ProtocolAnswer answer;
        LoginOutcome expected;
    } cases[] = {
        {"certificate list",
         answers::plain(106, answers::body()),
         {LoginOutcome::Protocol, QString(), QStringLiteral("Expected message type 102, got 106"), QString()}},
        {"M2 without the name",
         answers::plain(102, answers::body({answers::bytesField(0, QByteArray(1, '\x05')),
                                            answers::bytesField(1, QByteArray(16, 's'))})),
         {LoginOutcome::OutOfRange, QString(), QStringLiteral("No such tag: 0xA4"), QString()}},
        {"retry code 0",
         answers::retry(0),
         {LoginOutcome::Localized, QStringLiteral("Fejl i bruger-id eller adgangskode."),
          QStringLiteral("Wrong user name or password"), QString()}},
        {"not a message",
         answers::plain(102, QByteArray("\x30\x05", 2)),
         {LoginOutcome::OutOfRange, QString(), QStringLiteral("Unexpected end of data"), QString()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server->script(auth2, c.answer);
        EXPECT_EQ(outcomeOf([&] { protocol.Handshake(6, version); }), c.expected);
    }
}

TEST_F(LoginTest, PhoneCallStatuses) {
    const struct {
        uint32_t status;
        LoginOutcome expected;
    } cases[] = {
        {1, {}},
        {2,
         {LoginOutcome::Localized, QStringLiteral("Kunne ikke forbinde til IVR udbyder"),
          QStringLiteral("Could not connect to IVR vendor"), QString()}},
        {4294967295u,
         {LoginOutcome::Protocol, QString(), QStringLiteral("Fejl i forbindelsen til IVR-udbyderen."), QString()}},
        {4294967294u,
         {LoginOutcome::Protocol, QString(),
          QStringLiteral("Der er sket en uventet fejl ( -2 ) i forbindelse til IVR-udbyderen."), QString()}},
        {0,
         {LoginOutcome::Protocol, QString(),
          QStringLiteral("Der er sket en uventet fejl ( 0 ) i forbindelse til IVR-udbyderen."), QString()}},
        {3,
         {LoginOutcome::Protocol, QString(),
          QStringLiteral("Der er sket en uventet fejl ( 3 ) i forbindelse til IVR-udbyderen."), QString()}},
    };
    protocol.Handshake(6, version);
    protocol.GetCertificates(userId, password);
    uint32_t sequence = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        server->ivrStatus = c.status;
        EXPECT_EQ(outcomeOf([&] { protocol.TriggerIvr(); }), c.expected);
        // Each call takes two numbers, following those of the certificate request.
        const ProtocolRecord& request = lastRecord(triggerIvr);
        EXPECT_TRUE(request.problems.isEmpty()) << request.problems.join(QStringLiteral("; ")).toStdString();
        EXPECT_EQ(request.sequence, sequence);
        sequence += 2;
    }

    server->script(triggerIvr, answers::encrypted(113, answers::body()));
    EXPECT_EQ(outcomeOf([&] { protocol.TriggerIvr(); }).technical, QStringLiteral("No such tag: 0xA0"));
    server->script(triggerIvr, answers::abandon("AUTH012"));
    EXPECT_EQ(outcomeOf([&] { protocol.TriggerIvr(); }).technical, QStringLiteral("The OTP challenge has expired."));
}

// The server reads every RSA block it is sent; here the random source makes the secret and the filler, so that
// the block's layout and its order among the draws are known: secret, filler (each zero drawn again singly),
// SRP exponent, IV.
TEST_F(LoginTest, RandomDrawsComeInOrderAndFillTheRsaBlock) {
    protocol.Handshake(6, version);
    ScriptedRandom scripted;
    QByteArray secret(32, '\0');
    for (int i = 0; i < 32; ++i)
        secret[i] = char(i);
    QByteArray filler(221, '\x5A');
    filler[17] = '\0';
    scripted.add(sliceOf(secret));
    scripted.add(sliceOf(filler));
    scripted.add(sliceOf(QByteArray(1, '\0')));
    scripted.add(sliceOf(QByteArray(1, '\x01')));
    scripted.add(sliceOf(QByteArray(32, '\x33')));
    scripted.add(sliceOf(QByteArray(16, '\x44')));
    LongTermProtocol withScript = makeProtocol(sender, scripted);
    withScript.Handshake(6, version);
    EXPECT_EQ(chainsOf(withScript.GetCertificates(userId, password)), chains());
    EXPECT_EQ(scripted.requests, (std::vector<uint32_t>{32, 221, 1, 1, 32, 16}));
    EXPECT_TRUE(scripted.exhausted());
    const ProtocolRecord& m3 = lastRecord(auth2stage3);
    EXPECT_TRUE(m3.problems.isEmpty()) << m3.problems.join(QStringLiteral("; ")).toStdString();
    EXPECT_EQ(m3.secret, secret);
}

TEST_F(LoginTest, EncryptionBlockIsAlwaysTheFullKeySize) {
    const QByteArray key = ProtocolServerKeys::shared().outerPublicKey();
    // About one ciphertext in 256 begins with a zero byte; it must keep its length.
    bool sawLeadingZero = false;
    for (int i = 0; i < 4000 && !sawLeadingZero; ++i) {
        const ByteArray secret = random.randomBytes(32);
        const ByteArray encrypted = protocol.EncryptWithServerPublicKey(sliceOf(key), secret);
        ASSERT_EQ(encrypted.size(), 256u);
        sawLeadingZero = encrypted[0] == 0;
        if (sawLeadingZero || i < 4) {
            const QByteArray block = ProtocolServerKeys::shared().decryptBlock(toQByteArray(encrypted));
            ASSERT_EQ(block.size(), 256);
            EXPECT_EQ(block.left(2), QByteArray("\x00\x02", 2));
            EXPECT_FALSE(block.mid(2, 221).contains('\0'));
            EXPECT_EQ(block[223], '\0');
            EXPECT_EQ(block.mid(224), toQByteArray(secret));
        }
    }
    EXPECT_TRUE(sawLeadingZero);

    // The longest data leaves no room for filler.
    const ByteArray longest = random.randomBytes(253);
    const QByteArray block = ProtocolServerKeys::shared().decryptBlock(
        toQByteArray(protocol.EncryptWithServerPublicKey(sliceOf(key), longest)));
    EXPECT_EQ(block.left(3), QByteArray("\x00\x02\x00", 3));
    EXPECT_EQ(block.mid(3), toQByteArray(longest));
}

TEST_F(LoginTest, EncryptionRefusesTooMuchDataAndKeysOfAnotherSize) {
    const QByteArray key = ProtocolServerKeys::shared().outerPublicKey();
    LogCapture log;
    const LoginOutcome tooBig = outcomeOf([&] { protocol.EncryptWithServerPublicKey(sliceOf(key), ByteArray(254)); });
    const QString tooBigText = QStringLiteral("Error occurred during encryption of data with server public key: data "
                                              "size too big; max = 253 bytes, actual = 254 bytes");
    EXPECT_EQ(tooBig, (LoginOutcome{LoginOutcome::Protocol, QString(), tooBigText, QString()}));
    EXPECT_EQ(log.errors(longTermProtocolLog), QStringList{tooBigText});

    // Moduli of 2040 and 2056 bits; the encryption needs no factors.
    for (const int size : {255, 257}) {
        SCOPED_TRACE(size);
        const QByteArray otherKey = rsaPublicKeyInfo(QByteArray(1, '\0') + QByteArray(size, '\xC5'));
        EXPECT_EQ(
            outcomeOf([&] { protocol.EncryptWithServerPublicKey(sliceOf(otherKey), ByteArray(32)); }).technical,
            QStringLiteral("Error occurred during encryption of data with server public key: not a 2048-bit key"));
    }
}

TEST_F(LoginTest, LogsEveryStepOfALogin) {
    LogCapture log;
    protocol.Handshake(6, version);
    protocol.GetCertificates(userId, password);

    const QStringList info = log.texts(longTermProtocolLog, QStringLiteral("INFO"));
    ASSERT_EQ(info.size(), 7) << info.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(info[0], QStringLiteral("Invoking _sender->SendAndReceive with auth2 and m1data"));
    EXPECT_EQ(info[1], QStringLiteral("M2 data received"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^_A\.size=25[0-9],_s\.size=16,_sp\.length=18$)"))
                    .match(info[2])
                    .hasMatch())
        << info[2].toStdString();
    EXPECT_EQ(info.mid(3), (QStringList{QStringLiteral("Returning encrypted data "), QStringLiteral("size=32"),
                                        QStringLiteral("Message Builder M3 complete."),
                                        QStringLiteral("certificates.chains().size = 2")}));

    EXPECT_EQ(log.texts(longTermProtocolLog, QStringLiteral("TRACE")),
              (QStringList{QStringLiteral("LongTermProtocol::Handshake enter"),
                           QStringLiteral("LongTermProtocol::TestForExpectedResponse enter"),
                           QStringLiteral("LongTermProtocol::GetCertificates enter"),
                           QStringLiteral("LongTermProtocol::EncryptWithServerPublicKey enter"),
                           QStringLiteral("LongTermProtocol::CalculateSecret enter"),
                           QStringLiteral("LongTermProtocol::BuildM3 enter"),
                           QStringLiteral("Just before _pcFingerprintProvider->GetIdentifiers();"),
                           QStringLiteral("Just after _pcFingerprintProvider->GetIdentifiers();"),
                           QStringLiteral("LongTermProtocol::TestForExpectedResponse enter"),
                           QStringLiteral("LongTermProtocol::TestForExpectedResponse enter")}));
    EXPECT_TRUE(log.errors(longTermProtocolLog).isEmpty());
}
