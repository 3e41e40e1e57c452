// The server's retry and abandon answers, sent by the protocol test server over loopback HTTPS: every code
// with its exception, its Danish text, its technical text and what is logged at which level.

#include <optional>

#include <gtest/gtest.h>

#include "protocol/message.h"
#include "tests/protocol/loginfixture.h"
#include "tests/support/logcapture.h"

using namespace tavlo::test;

namespace {

// Logger category whose captured lines `check` searches; the two level names below are the keys
// passed to `LogCapture::texts` alongside it.
const QString logName = QStringLiteral("protocol/longtermprotocol");
const QString info = QStringLiteral("INFO");
const QString error = QStringLiteral("Error");

// Filled into user texts through `arg`: the two-site form for update and lock texts, the single
// site for self-service texts.
const QString twoAddresses = QStringLiteral("https://tavlo.example eller https://issuer.example");
const QString productAddress = QStringLiteral("https://tavlo.example");

// User texts shared by several cases, so the tests show that different codes, such as retry 23 and
// abandon DIDO003, must produce the same wording.
const QString wrongPassword = QStringLiteral("Fejl i bruger-id eller adgangskode.");
const QString wrongTavlo = QStringLiteral("Din offentlige digitale signatur er tilknyttet et andet Tavlo, end du har "
                                          "brugt her. Prøv igen med det rette Tavlo.");
const QString updateRequired =
    QStringLiteral("Opdatering af Tavlo softwaren nødvendig. Download nyeste version på %1.").arg(twoAddresses);
const QString noActiveCard =
    QStringLiteral("Du har ikke et aktivt nøglekort. Du kan ikke komme videre før du har et aktivt nøglekort.");
const QString noDidoKey =
    QStringLiteral("Ingen offentlig digital signatur. Log på selvbetjening på %1 for at tilknytte "
                   "en offentlig digital signatur til dit Tavlo.")
        .arg(productAddress);
const QString noDidoPossible =
    QStringLiteral("Ingen offentlig digital signatur. Du har desværre ikke mulighed for at få "
                   "offentlig digital signatur til dit Tavlo.");

// One scripted answer and what it must lead to. `name` labels the trace, and for `coded` cases it
// is also the error code sent. Aggregate initialisation leaves `level` and `logged` empty where a
// case lists only three fields, as the out-of-range cases do, and `check` then skips the log
// assertion.
struct AnswerCase {
    const char* name;
    ProtocolAnswer answer;
    LoginOutcome expected;
    // What the handler logs, and at which level; no level for errors of the message reader.
    QString level = QString();
    QString logged = QString();
};

// Outcome for a refusal the user sees in Danish; the fourth field stays empty. In the update cases
// that field carries the download address instead.
LoginOutcome localized(const QString& user, const QString& technical) {
    return {LoginOutcome::Localized, user, technical, QString()};
}

// Protocol-level failure: no user text, only the technical text.
LoginOutcome protocolError(const QString& technical) {
    return {LoginOutcome::Protocol, QString(), technical, QString()};
}

// A localized refusal that logs its technical text at error level.
AnswerCase refusal(const char* name, ProtocolAnswer answer, const QString& user, const QString& technical) {
    // The logged line is the technical text itself, at error level.
    return {name, std::move(answer), localized(user, technical), error, technical};
}

// An error-code answer: logged as the code, a colon and a text.
AnswerCase coded(const char* code, const QString& user, const QString& technical, const QString& logged) {
    // Sends `code` as the abandon's error code with no info-screen code, so the handler must
    // choose its text from the error code alone.
    return {code, answers::abandon(code), localized(user, technical), error, logged};
}
AnswerCase coded(const char* code, const QString& user, const QString& technical) {
    // Default log line, for example "SRV004: An unrecoverable error occurred server side". The
    // four-argument overload is used where the logged text differs from the technical one, as in
    // SRV002, which logs an extra period.
    return coded(code, user, technical, QLatin1String(code) + QStringLiteral(": ") + technical);
}

// The log check uses `contains`, not equality, so other lines at the same level do not fail a
// case. On failure, every line at that level is printed joined by '|', which makes the mismatch
// visible.
void check(const AnswerCase& c, const LoginOutcome& outcome, const LogCapture& log) {
    EXPECT_EQ(outcome, c.expected);
    if (!c.level.isEmpty()) {
        EXPECT_TRUE(log.texts(logName, c.level).contains(c.logged))
            << c.level.toStdString() << " log: " << log.texts(logName, c.level).join(QLatin1Char('|')).toStdString();
    }
}

// Builds a context-tagged DER field [n] holding one inner element. For example, `field(0, 0x02,
// "\x80\x00")` is tag 0xA0 wrapping an INTEGER whose top bit is set, that is, a negative value in
// DER's two's-complement form.
QByteArray field(int n, int innerTag, const QByteArray& contents) {
    return derElement(0xA0 + n, derElement(innerTag, contents));
}

} // namespace

// Retry answers are scripted for the certificate request, so each case runs after a completed
// handshake.
TEST_F(LoginTest, RetryAnswersToTheCertificateRequest) {
    // The "largest code" case shows that 4294967295 is still read as a number and reaches the
    // unhandled-code text. The last case hand-builds a negative integer so that the refusal comes
    // from the message reader before any retry handling.
    const AnswerCase cases[] = {
        {"no code", answers::retry(std::nullopt),
         protocolError(QStringLiteral("Message type MESSAGE_TYPE_RETRY with no info screen code received.")), error,
         QStringLiteral("Message type MESSAGE_TYPE_RETRY with no info screen code received.")},
        {"0", answers::retry(0), localized(wrongPassword, QStringLiteral("Wrong user name or password")), info,
         QStringLiteral("Wrong user name or password")},
        {"9", answers::retry(9),
         localized(QStringLiteral("Log på med Tavlo-nr. eller selvvalgt bruger-id."), QStringLiteral("Do not use CPR")),
         info, QStringLiteral("Do not use CPR")},
        {"11", answers::retry(11),
         localized(QStringLiteral("Fejl i bruger-id eller adgangskode. Du har ét forsøg tilbage. Hvis dette "
                                  "mislykkes, skal du vente 8 timer."),
                   QStringLiteral("Password soon locked")),
         info, QStringLiteral("Password soon locked")},
        {"13", answers::retry(13),
         localized(QStringLiteral("Fejl i bruger-id eller adgangskode. Du har ét forsøg tilbage. Hvis dette "
                                  "mislykkes kan du ikke længere logge på."),
                   QStringLiteral("Password soon locked permanently")),
         info, QStringLiteral("Password soon locked permanently")},
        {"15", answers::retry(15), localized(QStringLiteral("Fejl i nøgle."), QStringLiteral("Incorrect key")), info,
         QStringLiteral("Incorrect key")},
        {"17", answers::retry(17),
         localized(QStringLiteral("Log på med Tavlo-nr."), QStringLiteral("You must login using your Tavlo")), info,
         QStringLiteral("You must login using Quorvik")},
        {"19", answers::retry(19),
         localized(QStringLiteral("Du har indtastet en forkert nøgle fra din nøgleviser."),
                   QStringLiteral("Incorrect TOTP key")),
         info, QStringLiteral("Incorrect TOTP key")},
        {"21", answers::retry(21),
         localized(QStringLiteral("Midlertidig adgangskode skal indtastes på en hjemmeside, hvor du bruger Tavlo"),
                   QStringLiteral("Use pin")),
         info, QStringLiteral("Use pin")},
        {"23", answers::retry(23), localized(wrongTavlo, QStringLiteral("Wrong Tavlo")), info,
         QStringLiteral("Wrong Tavlo")},
        {"10", answers::retry(10),
         localized(QStringLiteral("Der er sket en uventet fejl (Info-screen: 10) på serveren. Luk programmet og prøv "
                                  "igen."),
                   QStringLiteral("Unhandled info-screen code for message type MESSAGE_TYPE_RETRY: 10.")),
         error, QStringLiteral("Unhandled info-screen code for message type MESSAGE_TYPE_RETRY: 10")},
        {"largest code", answers::retry(4294967295u),
         localized(QStringLiteral("Der er sket en uventet fejl (Info-screen: 4294967295) på serveren. Luk "
                                  "programmet og prøv igen."),
                   QStringLiteral("Unhandled info-screen code for message type MESSAGE_TYPE_RETRY: 4294967295.")),
         error, QStringLiteral("Unhandled info-screen code for message type MESSAGE_TYPE_RETRY: 4294967295")},
        {"negative code",
         answers::plain(110, answers::body({field(0, 0x02, QByteArray("\x80\x00", 2))})),
         {LoginOutcome::OutOfRange, QString(), QStringLiteral("Does not handle negative integers"), QString()}},
    };
    // Must succeed once before the loop, because every case drives `GetCertificates`, which
    // follows the handshake.
    protocol.Handshake(6, version);
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the server's answer to the step named "auth2stage3" with this case's message.
        server->script(QStringLiteral("auth2stage3"), c.answer);
        // Created immediately before the call, so it holds only this case's lines; lines from
        // earlier cases cannot satisfy the check.
        LogCapture log;
        check(c, outcomeOf([&] { protocol.GetCertificates(userId, password); }), log);
    }
    // Refused attempts leave the exchange usable.
    EXPECT_EQ(protocol.GetCertificates(userId, password).chains().size(), 2u);
}

// Only the one-time-code stage turns code 0 into a wrong key; the stage is not looked at otherwise.
TEST_F(LoginTest, RetryCodeZeroDependsOnTheStage) {
    // A bare retry message carrying info-screen code 0 in field 0, handed straight to the handler
    // so the stage can be chosen freely.
    const QByteArray answer = answers::plainMessage(110, answers::body({answers::integerField(0, 0)}));
    const Message message{sliceOf(answer)};
    // Sample stages other than `StageOtp`; each must give the wrong-password refusal.
    for (const int stage : {0, 1, 5}) {
        SCOPED_TRACE(stage);
        EXPECT_EQ(outcomeOf([&] { protocol.HandleMessageRetry(message, stage); }),
                  localized(wrongPassword, QStringLiteral("Wrong user name or password")));
    }
    // Opened only around the `StageOtp` call, so the equality below proves that exactly one info
    // line, "Wrong otp", is logged.
    LogCapture log;
    EXPECT_EQ(outcomeOf([&] { protocol.HandleMessageRetry(message, LongTermProtocol::StageOtp); }),
              (LoginOutcome{LoginOutcome::WrongOtp, QStringLiteral("Fejl i nøgle."), QStringLiteral("Wrong otp"),
                            QString()}));
    EXPECT_EQ(log.texts(logName, info), QStringList{QStringLiteral("Wrong otp")});
}

TEST_F(LoginTest, AbandonAnswersToTheHandshake) {
    // `%1` takes the info-screen code, as in `unexpected.arg(13)`.
    const QString unexpected =
        QStringLiteral("Der er sket en uventet fejl (Info-screen: %1) på serveren. Luk programmet og prøv igen.");
    // Handled info-screen codes are the even numbers from 12 to 32. Odd 13, 10 below and 34 above
    // fall through to the protocol error, and the logged line says "(no info screen text)." or
    // appends the text when one is sent. Codes 28, 30 and 32 log at info level; the other refusals
    // log at error level.
    const AnswerCase cases[] = {
        // Info-screen codes; the error code beside them is not used.
        refusal("12", answers::abandon("SRV004", 12),
                QStringLiteral("Fejl i adgangskode. Tavlo er nu spærret i 8 timer, og så har du 5 forsøg igen."),
                QStringLiteral("Password locked temporarily for 8 hours.")),
        refusal("12 with a time", answers::abandon("SRV004", 12, QByteArray("14:35")),
                QStringLiteral("Fejl i adgangskode. Tavlo er nu spærret i 8 timer, og så har du 5 forsøg igen. Du kan "
                               "logge på igen klokken 14:35."),
                QStringLiteral("Password locked temporarily until 14:35")),
        refusal("14", answers::abandon("SRV004", 14),
                QStringLiteral("Fejl i adgangskode. Tavlo er spærret. Bestil en midlertidig adgangskode på %1.")
                    .arg(twoAddresses),
                QStringLiteral("Password locked permanently")),
        refusal("16", answers::abandon("SRV004", 16),
                QStringLiteral("Fejl i nøgle. Tavlo er spærret. Bestil en midlertidig adgangskode på %1.")
                    .arg(twoAddresses),
                QStringLiteral("Password revoked due to too many failed OTP attempts")),
        refusal("18", answers::abandon("SRV004", 18),
                QStringLiteral("Din midlertidige adgangskode er spærret. Bestil en ny på %1.").arg(twoAddresses),
                QStringLiteral("PIN code is revoked")),
        refusal("20", answers::abandon("SRV004", 20), QStringLiteral("Kunne ikke udstede nyt certifikat."),
                QStringLiteral("DIDO issuing error")),
        {"22 with an address",
         answers::abandon("SRV004", 22, QByteArray("https://tavlo.example/hent")),
         {LoginOutcome::SoftwareTooOld, updateRequired, QStringLiteral("Software too old"),
          QStringLiteral("https://tavlo.example/hent")},
         error,
         QStringLiteral("Software too old")},
        {"22 without an address",
         answers::abandon("SRV004", 22),
         {LoginOutcome::SoftwareTooOld, updateRequired, QStringLiteral("Software too old"), QString()},
         error,
         QStringLiteral("Software too old")},
        refusal("24", answers::abandon("SRV004", 24), noActiveCard, QStringLiteral("No active OTP cards")),
        refusal("26", answers::abandon("SRV004", 26), noActiveCard,
                QStringLiteral("No active OTP cards or TOTP tokens")),
        {"28", answers::abandon("SRV004", 28), localized(noDidoKey, QStringLiteral("No DIDO private key")), info,
         QStringLiteral("No DIDO private key")},
        {"30", answers::abandon("SRV004", 30),
         localized(noDidoPossible, QStringLiteral("No DIDO private key possible")), info,
         QStringLiteral("No DIDO private key possible")},
        {"32", answers::abandon("SRV004", 32),
         localized(QStringLiteral("Din Tavlo medarbejdersignatur er ikke gyldig. Kontakt din virksomheds "
                                  "Tavlo-administrator."),
                   QStringLiteral("No VIDOZ")),
         info, QStringLiteral("No VIDOZ")},
        {"13 (odd)", answers::abandon("SRV004", 13), protocolError(unexpected.arg(13)), error,
         QStringLiteral("Unhandled info screen code in MESSAGE_TYPE_ABANDON: 13 (no info screen text).")},
        {"34 (beyond the table)", answers::abandon("SRV004", 34, QByteArray("tekst")),
         protocolError(unexpected.arg(34)), error,
         QStringLiteral("Unhandled info screen code in MESSAGE_TYPE_ABANDON: 34 and info screen text: tekst")},
        {"10 (below the table)", answers::abandon("SRV004", 10), protocolError(unexpected.arg(10)), error,
         QStringLiteral("Unhandled info screen code in MESSAGE_TYPE_ABANDON: 10 (no info screen text).")},
        {"code without error code",
         answers::plain(111, answers::body({answers::integerField(1, 12)})),
         {LoginOutcome::OutOfRange, QString(), QStringLiteral("No such tag: 0xA0"), QString()}},
        {"code too large",
         answers::plain(111, answers::body({answers::bytesField(0, "SRV004"), field(1, 0x02, QByteArray(6, '\x01'))})),
         {LoginOutcome::OutOfRange, QString(), QStringLiteral("Integer too large"), QString()}},

        // Error codes, when no info-screen code is given.
        coded("SRV002", QStringLiteral("Dit log-in fejlede. Prøv venligst igen."),
              QStringLiteral("The authentication request could not be parsed by Quorvik"),
              QStringLiteral("SRV002: The authentication request could not be parsed by Quorvik.")),
        coded("SRV003", QStringLiteral("Serveren har lavet et timeout. Luk programmet og prøv igen."),
              QStringLiteral("The time stamp of the authentication request was not within the allowed time span"),
              QStringLiteral("SRV003: The time stamp of the authentication request was not within the allowed time "
                             "span.")),
        coded("SRV004", QStringLiteral("Der er sket en intern fejl på serveren. Luk programmet og prøv igen."),
              QStringLiteral("An unrecoverable error occurred server side")),
        coded("SRV006", QStringLiteral("Der er ingen forbindelse til serveren. Luk programmet og prøv igen."),
              QStringLiteral("Server was unable to resume the session with the user")),
        // The same text as code 22, but no address and no update offer.
        coded("SRV007", updateRequired,
              QStringLiteral("The user is using an obsolete version of CSP or Mobile applet.")),
        coded("AUTH004", QStringLiteral("Dit Tavlo er midlertidigt spærret."),
              QStringLiteral("Password is temporarily locked")),
        coded("AUTH005", QStringLiteral("Dit Tavlo er spærret."), QStringLiteral("Password is permanently locked")),
        coded("AUTH006",
              QStringLiteral("Du har ikke flere koder tilbage på dit nøglekort. Du skal bestille et nyt "
                             "nøglekort."),
              QStringLiteral("The user has run out of OTP codes, and does not have a pending one"),
              QStringLiteral("AUTH006: The user has run out of OTP codes, and does not have a pending one.")),
        coded("AUTH007", QStringLiteral("Dit Tavlo er spærret."), QStringLiteral("OTP Device password is revoked")),
        coded("AUTH008", QStringLiteral("Dit nøglekort er ikke aktiveret. Kontakt Tavlo support for hjælp."),
              QStringLiteral("OTP Device is pending, but no active pin is associated with it.. ")),
        coded("AUTH010", QStringLiteral("Forkert nøgle angivet. Luk programmet og prøv igen."),
              QStringLiteral("The user answered an OTP challenge that was not the latest issued. The user was probably "
                             "trying to use the device in several sessions at once.")),
        coded("AUTH012", QStringLiteral("Tidsgrænse overskredet. Luk programmet og prøv igen."),
              QStringLiteral("The OTP challenge has expired.")),
        coded(
            "DIDO001", noDidoKey,
            QStringLiteral("The user has opted out of DIDO, but is attempting to log in at an DIDO service provider")),
        coded("DIDO002", noDidoKey,
              QStringLiteral("The user was not declared DIDO-qualified, and thus does not have an DIDO, but is "
                             "attempting to log in at an DIDO service provider")),
        coded(
            "DIDO003", wrongTavlo,
            QStringLiteral("The user does not have DIDO on this OTP device, but another of the user's devices has "
                           "DIDO."),
            QStringLiteral("DIDO003: The user does not have DIDO on this OTP device, but another of the user's devices "
                           "has DIDO")),
        coded(
            "DIDO004", noDidoPossible,
            QStringLiteral("The user is not DIDO-qualified, eg. due to age or lack of a Danish CPR-number, and is not "
                           "able to obtain an DIDO certificate at all")),
        coded(
            "DIDO005",
            QStringLiteral("Der opstod en fejl under oprettelsen af et nyt DIDO-certifikat. Log på selvbetjeningen på "
                           "%1 og forsøg derefter igen.")
                .arg(productAddress),
            QStringLiteral("A new certificate must be issued to complete the operation, but a technical error "
                           "occurred while doing so")),
        coded("DIDO006", noDidoKey,
              QStringLiteral("The user has only inaccessible or inactive keys on any of his devices")),
        // The code is read up to a zero byte, then compared exactly.
        {"code before a zero byte", answers::abandon(QByteArray("AUTH005\0junk", 12)),
         localized(QStringLiteral("Dit Tavlo er spærret."), QStringLiteral("Password is permanently locked")), error,
         QStringLiteral("AUTH005: Password is permanently locked")},
        refusal("lower case", answers::abandon("srv002"),
                QStringLiteral("Der er sket en uventet fejl ( srv002 ) på serveren. Luk programmet og prøv igen."),
                QStringLiteral("Server failed with MESSAGE_TYPE_ABANDON response: srv002 (no info screen code).")),
        refusal("trailing blank", answers::abandon("SRV002 "),
                QStringLiteral("Der er sket en uventet fejl ( SRV002  ) på serveren. Luk programmet og prøv igen."),
                QStringLiteral("Server failed with MESSAGE_TYPE_ABANDON response: SRV002  (no info screen code).")),
        // An unknown code is shown byte for byte, read as Latin-1.
        refusal("Latin-1 code", answers::abandon("FEJL\xE6"),
                QStringLiteral("Der er sket en uventet fejl ( FEJLæ ) på serveren. Luk programmet og prøv igen."),
                QStringLiteral("Server failed with MESSAGE_TYPE_ABANDON response: FEJLæ (no info screen code).")),
    };
    // The abandon is scripted for the "auth2" step, so each case runs through `Handshake`, with a
    // new log capture per case.
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        server->script(QStringLiteral("auth2"), c.answer);
        LogCapture log;
        check(c, outcomeOf([&] { protocol.Handshake(6, version); }), log);
    }
}

TEST_F(LoginTest, AbandonHandlerIgnoresOtherMessages) {
    const QByteArray retry = answers::plainMessage(110, answers::body({answers::integerField(0, 0)}));
    // A retry-shaped message given to the abandon handler must yield the default-constructed
    // outcome, the same as a call that produces no refusal.
    EXPECT_EQ(outcomeOf([&] { protocol.HandleMessageAbandon(Message(sliceOf(retry)), 0); }), LoginOutcome{});
}
