/*
 * Runs the client side of a login against the server. Handshake sends a plain M1 built from the
 * configured parameters, keeps the server's SRP value, salt and other fields from M2, and resets
 * the frame counter. GetCertificates then draws a secret and RSA-encrypts it to the server's key.
 * It derives the shared key K by SRP over the salt, that secret, the password hash and the
 * software fingerprint, and sends M3 with an inner frame encrypted under K; the encrypted reply
 * carries the certificate list. TriggerIvr reuses K and the counter, and every reply passes
 * TestForExpectedResponse, which turns abandon and retry answers into exceptions with a user text
 * and an English technical text.
 */
#include "protocol/longtermprotocol.h"

#include <string>

#include "certificates/usercertificates.h"
#include "config/configuration.h"
#include "deps/cpp_modules/exceptions.h"
#include "halcrin/halcrinhasher.h"
#include "halcrin/modinteger.h"
#include "halcrin/randomnumbergenerator.h"
#include "halcrin/rsapublickey.h"
#include "logging/SimpleLogManager.h"
#include "protocol/bytearraysender.h"
#include "protocol/message.h"
#include "protocol/passwordhash.h"
#include "protocol/pcfingerprintprovider.h"
#include "protocol/serviceaddresses.h"
#include "protocol/softwarefingerprintprovider.h"
#include "protocol/srp.h"

static Zarn::Quorvik::Logging::IQuorvikLogger* const logger =
    Zarn::Quorvik::Logging::getLogManager()->getLogger("protocol/longtermprotocol");

namespace {

// Field keys: the identifier byte of field [n] is 0xA0 + n.
constexpr int field(int n) {
    // field(0) is 0xA0 and field(16) is 0xB0; each call site names its field by this number.
    return 0xA0 + n;
}

// The server's RSA key is a 2048-bit key: blocks and ciphertexts are 256 bytes.
constexpr uint32_t rsaBlockSize = 256;
// Two header bytes and the zero separator; the filler may shrink to nothing. (The login sends 32 bytes and
// keeps 221 filler bytes.)
constexpr uint32_t maxEncryptedDataSize = rsaBlockSize - 3;

// Statuses of the phone-call answer 113.
constexpr uint32_t ivrCallStarted = 1;
constexpr uint32_t ivrVendorUnreachable = 2;
// The largest uint32_t, which would read as -1 if shown signed; it gets a message of its own
// instead of the unknown-status one.
constexpr uint32_t ivrNoStatus = 4294967295u;

// Traces entry into an operation at the caller's line, as the text "<operation> enter".
void enter(int line, const char* operation) {
    logger->trace(line, QStringLiteral("%1 enter").arg(QLatin1String(operation)));
}

// Our exceptions carry 8-bit texts; a Danish text keeps its letters as Latin-1 bytes, as readers of the
// technical text decode it.
std::string latin1(const QString& text) {
    // Characters that Latin-1 cannot hold come out as question marks, as QString::toLatin1 does.
    return text.toLatin1().toStdString();
}

[[noreturn]] void throwProtocolError(int line, const std::string& text) {
    logger->error(line, QString::fromLatin1(text.c_str()));
    throw ProtocolException(text);
}

// Logs the English text at error level (or info level, for answers that are the user's situation rather than
// a fault) and throws it with the user's text.
[[noreturn]] void refuse(int line, const QString& userText, const std::string& technical, bool asInfo = false) {
    const QString logged = QString::fromLatin1(technical.c_str());
    if (asInfo)
        logger->info(line, logged);
    else
        logger->error(line, logged);
    // The exception carries both texts: the translated one for the user and the English one for
    // logs and callers.
    throw LocalizedException(userText, technical);
}

// A retry answer that the user can act on: logged at info level.
[[noreturn]] void retryAnswer(int line, const char* logged, const char* technical, const QString& userText) {
    logger->info(line, logged);
    throw LocalizedException(userText, technical);
}

} // namespace

// The configuration and the software fingerprint provider are asked for their values only here,
// and neither pointer is kept. The sender, the random source and the PC fingerprint provider are
// kept for later calls.
LongTermProtocol::LongTermProtocol(ByteArraySender* sender, RandomNumberGenerator* randomNumberGenerator,
                                   PcFingerprintProvider* pcFingerprintProvider,
                                   SoftwareFingerprintProvider* softwareFingerprintProvider,
                                   Configuration* configuration)
    : _sender(sender), _randomNumberGenerator(randomNumberGenerator), _pcFingerprintProvider(pcFingerprintProvider),
      _serverOuterPublicKey(configuration->serverOuterPublicKey()), _srpModulus(configuration->srpModulus()),
      _hParams(configuration->hParams()), _sigParams(configuration->sigParams()),
      _paramCert(configuration->paramCert()), _softwareFingerprint(softwareFingerprintProvider->fingerprint()) {}

// Must run before GetCertificates or TriggerIvr, because it fills _A, _s and _sp from the server's
// M2 and resets the counter that numbers the encrypted frames.
void LongTermProtocol::Handshake(int requestKind, const QString& version) {
    enter(__LINE__, "LongTermProtocol::Handshake");

    MessageBuilder m1(MESSAGE_TYPE_M1);
    m1.addBytes(field(2), _hParams);
    m1.addBytes(field(3), _sigParams);
    m1.addInteger(field(5), 10);
    m1.addBytes(field(6), sliceOf(version.toUtf8()));
    m1.addInteger(field(7), static_cast<uint32_t>(requestKind));
    m1.addBytes(field(8), _paramCert);
    m1.addInteger(field(9), 2);

    logger->info(__LINE__, "Invoking _sender->SendAndReceive with auth2 and m1data");
    const ByteArray m2data = _sender->SendAndReceive("auth2", m1.buildPlain());
    // M2 travels in plain form; an abandon or retry answer in its place throws from the check
    // below.
    const Message m2(m2data);
    TestForExpectedResponse(m2, MESSAGE_TYPE_M2, StageHandshake);

    logger->info(__LINE__, "M2 data received");
    _A = m2.bytes(field(0));
    _s = m2.bytes(field(1));
    _sp = m2.string(field(4));
    // Field 7 is optional in M2; without it the stored URL is left as it was.
    if (m2.hasTag(field(7)))
        _newVersionUrl = m2.string(field(7));
    // Frames are numbered from zero after each handshake, requests and replies sharing one count.
    _messageCounter = 0;
    logger->info(__LINE__,
                 QStringLiteral("_A.size=%1,_s.size=%2,_sp.length=%3").arg(_A.size()).arg(_s.size()).arg(_sp.length()));
}

// The random source is drawn in a fixed order: the secret, the RSA filler, the SRP exponent, the frame's IV.
UserCertificates LongTermProtocol::GetCertificates(const QString& userId, const QString& password) {
    enter(__LINE__, "LongTermProtocol::GetCertificates");

    const PasswordHash ph(userId, password);
    const ByteArray secret = _randomNumberGenerator->randomBytes(32);
    const ByteArray encrypted = EncryptWithServerPublicKey(_serverOuterPublicKey, secret);
    CalculateSecret(ph, secret, _softwareFingerprint);
    // certHash is empty here, so M3 goes without field 16. Right after a Handshake, the inner
    // frame of M3 takes number 0 and the certificate reply is expected with 1; a TriggerIvr after
    // that sends 2 and expects 3.
    const ByteArray m3 = BuildM3(ph, encrypted, ByteArray());

    const ByteArray reply = _sender->SendAndReceive("auth2stage3", m3);
    const Message certificateMessage = ReadEncryptedReply(reply, MESSAGE_TYPE_CERTIFICATE_LIST, StageCertificates);

    // Field 5 of the decrypted message holds the certificate chains for UserCertificates to parse.
    UserCertificates certificates(certificateMessage.bytes(field(5)));
    logger->info(__LINE__, QStringLiteral("certificates.chains().size = %1").arg(certificates.chains().size()));
    return certificates;
}

void LongTermProtocol::TriggerIvr() {
    enter(__LINE__, "LongTermProtocol::TriggerIvr");

    // Post-increment: the request takes the current number and ReadEncryptedReply takes the next.
    const unsigned sequence = static_cast<unsigned>(_messageCounter++);
    const ByteArray iv = _randomNumberGenerator->randomBytes(16);
    // The request has no fields; its type alone makes the request.
    const ByteArray request = MessageBuilder(MESSAGE_TYPE_TRIGGER_IVR).buildEncrypted(sequence, iv, _K);

    logger->info(
        __LINE__,
        QStringLiteral("Invoking send and receive (TriggerIvr) triggerIvrRequestData.length=%1").arg(request.size()));
    const ByteArray reply = _sender->SendAndReceive("TriggerIvr", request);
    logger->info(__LINE__, QStringLiteral("Received triggerIvrResponseData.size=%1").arg(reply.size()));

    const Message response = ReadEncryptedReply(reply, MESSAGE_TYPE_IVR_STATUS, StageIvr);
    const uint32_t status = response.uint(field(0));
    switch (status) {
    case ivrCallStarted:
        return;
    case ivrVendorUnreachable:
        // refuse never returns, so no case falls into the next one.
        refuse(__LINE__, tr("Kunne ikke forbinde til IVR udbyder"), "Could not connect to IVR vendor");
    case ivrNoStatus:
        logger->error(__LINE__, "Server did not return IVR status");
        // Unlike the other IVR failures, this exception carries the user's text, made 8-bit by
        // latin1.
        throw ProtocolException(latin1(tr("Fejl i forbindelsen til IVR-udbyderen.")));
    default: {
        // Shown signed, as the server counts them.
        const int shown = static_cast<int>(status);
        logger->error(__LINE__, QStringLiteral("Unknown IVR status code: %1").arg(shown));
        throw ProtocolException(
            latin1(tr("Der er sket en uventet fejl ( %1 ) i forbindelse til IVR-udbyderen.").arg(shown)));
    }
    }
}

void LongTermProtocol::CalculateSecret(const PasswordHash& ph, const ByteArray& secret,
                                       const ByteArray& softwareFingerprint) {
    enter(__LINE__, "LongTermProtocol::CalculateSecret");

    // The SRP secret p is the salt from M2, the fresh 32-byte secret, the password hash and the
    // software fingerprint, in that order; any change to a part or to the order changes K.
    ByteArray p = _s;
    p.append(secret);
    p.append(ph.hash());
    p.append(softwareFingerprint);

    Sha256Factory hashers;
    // Generator byte 0x02 with the configured modulus; the SRP object draws its exponent from the
    // shared random source, after the secret and the RSA filler.
    Srp srp = Srp::create(_srpModulus, ByteArray(1, 0x02), _randomNumberGenerator, &hashers);
    ByteArray B;
    ByteArray S;
    // Takes the server's value _A and p, and gives B, sent as field 1 of M3, and S, whose SHA-256
    // becomes the session key K.
    srp.compute(_A, p, B, S);
    _B = B;
    _K = sha256Of(S);
    // Only the length of K is logged, never its bytes.
    logger->info(__LINE__, QStringLiteral("size=%1").arg(_K.size()));
}

ByteArray LongTermProtocol::EncryptWithServerPublicKey(const ConstSlice& key, const ConstSlice& data) {
    enter(__LINE__, "LongTermProtocol::EncryptWithServerPublicKey");

    // 253 is the 256-byte block less the 00, the 02 and the zero separator.
    if (data.size() > maxEncryptedDataSize)
        throwProtocolError(__LINE__, "Error occurred during encryption of data with server public key: data size "
                                     "too big; max = 253 bytes, actual = " +
                                         ulongToString(data.size()) + " bytes");

    // PKCS #1 v1.5 encryption block: 00 02, non-zero random filler, 00, the data.
    ByteArray block(rsaBlockSize);
    block[0] = 0x00;
    block[1] = 0x02;
    // Worked example: 32 bytes of data give separator 256 - 1 - 32 = 223, filler in bytes 2 to 222
    // (221 of them), the zero at 223 and the data in 224 to 255. With 253 bytes the separator
    // lands at 2 and the filler is empty.
    const uint32_t separator = rsaBlockSize - 1 - data.size();
    // The filler must hold no zero, or a reader of the block would take that zero for the
    // separator.
    _randomNumberGenerator->fillNonZero(Slice(block.data() + 2, separator - 2));
    block[separator] = 0x00;
    std::copy(data.begin(), data.end(), block.data() + separator + 1);

    const RsaPublicKey publicKey = RsaPublicKey::fromSubjectPublicKeyInfo(key);
    // Under a smaller modulus the block would not survive the reduction, and a larger one gives ciphertexts
    // that do not fit the 256 bytes the server reads: either way the server could not recover the secret.
    if (publicKey.n.toBytes().size() != rsaBlockSize)
        throwProtocolError(__LINE__,
                           "Error occurred during encryption of data with server public key: not a 2048-bit key");
    // With a leading zero byte, the block's value is below any modulus that takes a full 256
    // bytes, so the reduction leaves it as it is.
    const ModInteger m = ModInteger::fromBytes(block, publicKey.n);
    // Plain RSA, m to the power e modulo n, over the padded block.
    const ByteArray c = m.exp(publicKey.e).toBytes();

    logger->info(__LINE__, "Returning encrypted data ");
    // The result is shorter than 256 bytes when its top bytes are zero; zeros in front restore the
    // fixed length, so a 255-byte c gets one.
    ByteArray encrypted(rsaBlockSize - c.size(), 0x00);
    encrypted.append(c);
    return encrypted;
}

ByteArray LongTermProtocol::BuildM3(const PasswordHash& ph, const ByteArray& encrypted, const ByteArray& certHash) {
    enter(__LINE__, "LongTermProtocol::BuildM3");

    const QByteArray userId = ph.userId().toUtf8();
    // Field 2 of M3: an HMAC under K of the UTF-8 user id, which only a holder of K can produce.
    const ByteArray mac = hmacSha256(_K, sliceOf(userId));

    logger->trace(__LINE__, "Just before _pcFingerprintProvider->GetIdentifiers();");
    const ByteArray identifiers = _pcFingerprintProvider->GetIdentifiers();
    logger->trace(__LINE__, "Just after _pcFingerprintProvider->GetIdentifiers();");

    MessageBuilder inner(MESSAGE_TYPE_M3);
    inner.addBytes(field(7), identifiers);
    const ByteArray iv = _randomNumberGenerator->randomBytes(16);
    const unsigned sequence = static_cast<unsigned>(_messageCounter++);
    // Built only after CalculateSecret has set _K, since the inner frame with the PC identifiers
    // is encrypted under it.
    const ByteArray innerFrame = inner.buildEncrypted(sequence, iv, _K);

    // The outer M3 is plain. It carries the user id, B, the HMAC, the RSA-encrypted secret, the
    // secret kind, the encrypted inner frame and the fingerprint provider's version.
    MessageBuilder m3(MESSAGE_TYPE_M3);
    m3.addBytes(field(0), sliceOf(userId));
    m3.addBytes(field(1), _B);
    m3.addBytes(field(2), mac);
    m3.addBytes(field(4), encrypted);
    m3.addInteger(field(6), static_cast<uint32_t>(ph.secretKind()));
    m3.addBytes(field(10), innerFrame);
    m3.addBytes(field(12), sliceOf(_pcFingerprintProvider->GetVersion().toUtf8()));
    if (!certHash.empty()) {
        logger->info(__LINE__, "certHash.empty == false");
        m3.addBytes(field(16), certHash);
    }
    logger->info(__LINE__, "Message Builder M3 complete.");
    return m3.buildPlain();
}

Message LongTermProtocol::ReadEncryptedReply(const ByteArray& reply, int expected, int stage) {
    // The reply's number is taken before anything of it is looked at, so a refused reply costs one too.
    const unsigned sequence = static_cast<unsigned>(_messageCounter++);
    // Only the outer type is checked first; a reply of another type is parsed in plain form, so an
    // abandon or retry answer throws its own exception.
    TestForExpectedResponse(reply, MESSAGE_TYPE_ENCRYPTED, stage);
    // Decrypted with the number taken above and K; the inner type is then checked as a plain
    // message's would be.
    Message message(reply, sequence, _K);
    TestForExpectedResponse(message, expected, stage);
    return message;
}

void LongTermProtocol::TestForExpectedResponse(const Message& message, int expected, int stage) {
    enter(__LINE__, "LongTermProtocol::TestForExpectedResponse");

    // Abandon is checked first; its handler throws on every path for this type.
    if (message.type() == MESSAGE_TYPE_ABANDON) {
        logger->info(__LINE__, "message.type() == MESSAGE_TYPE_ABANDON");
        HandleMessageAbandon(message, stage);
        return;
    }
    if (message.type() == MESSAGE_TYPE_RETRY) {
        logger->info(__LINE__, "message.type() == MESSAGE_TYPE_RETRY");
        // HandleMessageRetry also throws on every path, so only other types reach the comparison
        // below.
        HandleMessageRetry(message, stage);
    }
    if (message.type() == expected)
        return;
    throwProtocolError(__LINE__,
                       "Expected message type " + longToString(expected) + ", got " + longToString(message.type()));
}

void LongTermProtocol::TestForExpectedResponse(const ByteArray& response, int expectedOuterType, int stage) {
    enter(__LINE__, "LongTermProtocol::TestForExpectedResponse");

    // A match on the outer type is enough here; the reply is parsed only when the type differs.
    if (peekMessageType(response) == static_cast<uint32_t>(expectedOuterType))
        return;
    logger->info(__LINE__, "Actual type different from expectedType.");
    // Parsed in plain form so that an abandon or retry answer gives its own exception; any other
    // type throws the mismatch error naming the expected outer type.
    TestForExpectedResponse(Message(response), expectedOuterType, stage);
}

void LongTermProtocol::HandleMessageRetry(const Message& message, int stage) {
    enter(__LINE__, "LongTermProtocol::HandleMessageRetry");

    // Every code handled below comes from field 0; without that field the answer is a protocol
    // error.
    if (!message.hasTag(field(0)))
        throwProtocolError(__LINE__, "Message type MESSAGE_TYPE_RETRY with no info screen code received.");

    // The logged text differs from the technical one only for code 17.
    const uint32_t code = message.uint(field(0));
    switch (code) {
    case 0:
        // Code 0 means a wrong key in the OTP stage and a wrong user id or password in any other
        // stage; the OTP case has its own exception type.
        if (stage == StageOtp) {
            logger->info(__LINE__, "Wrong otp");
            throw WrongOtpException(tr("Fejl i nøgle."), "Wrong otp");
        }
        retryAnswer(__LINE__, "Wrong user name or password", "Wrong user name or password",
                    tr("Fejl i bruger-id eller adgangskode."));
    case 9:
        retryAnswer(__LINE__, "Do not use CPR", "Do not use CPR",
                    tr("Log på med Tavlo-nr. eller selvvalgt bruger-id."));
    case 11:
        retryAnswer(
            __LINE__, "Password soon locked", "Password soon locked",
            tr("Fejl i bruger-id eller adgangskode. Du har ét forsøg tilbage. Hvis dette mislykkes, skal du vente 8 "
               "timer."));
    case 13:
        retryAnswer(__LINE__, "Password soon locked permanently", "Password soon locked permanently",
                    tr("Fejl i bruger-id eller adgangskode. Du har ét forsøg tilbage. Hvis dette mislykkes kan du ikke "
                       "længere logge på."));
    case 15:
        retryAnswer(__LINE__, "Incorrect key", "Incorrect key", tr("Fejl i nøgle."));
    case 17:
        retryAnswer(__LINE__, "You must login using Quorvik", "You must login using your Tavlo",
                    tr("Log på med Tavlo-nr."));
    case 19:
        retryAnswer(__LINE__, "Incorrect TOTP key", "Incorrect TOTP key",
                    tr("Du har indtastet en forkert nøgle fra din nøgleviser."));
    case 21:
        retryAnswer(__LINE__, "Use pin", "Use pin",
                    tr("Midlertidig adgangskode skal indtastes på en hjemmeside, hvor du bruger Tavlo"));
    case 23:
        retryAnswer(
            __LINE__, "Wrong Tavlo", "Wrong Tavlo",
            tr("Din offentlige digitale signatur er tilknyttet et andet Tavlo, end du har brugt her. Prøv igen med "
               "det rette Tavlo."));
    // An unknown code still reaches the user, with the code in both texts.
    default:
        logger->error(__LINE__,
                      QStringLiteral("Unhandled info-screen code for message type MESSAGE_TYPE_RETRY: %1").arg(code));
        throw LocalizedException(
            tr("Der er sket en uventet fejl (Info-screen: %1) på serveren. Luk programmet og prøv igen.").arg(code),
            "Unhandled info-screen code for message type MESSAGE_TYPE_RETRY: " + ulongToString(code) + ".");
    }
}

void LongTermProtocol::HandleMessageAbandon(const Message& message, int /*stage*/) {
    enter(__LINE__, "LongTermProtocol::HandleMessageAbandon");
    if (message.type() != MESSAGE_TYPE_ABANDON)
        return;
    logger->trace(__LINE__, "message.type() == MESSAGE_TYPE_ABANDON");

    // The error code is required even when an info-screen code decides.
    const ConstSlice errorCode = message.bytes(field(0));

    // Texts that several answers share.
    const auto softwareTooOld = [] {
        return tr("Opdatering af Tavlo softwaren nødvendig. Download nyeste version på %1 eller %2.")
            .arg(QLatin1String(serviceaddresses::productSite), QLatin1String(serviceaddresses::issuerSite));
    };
    const auto noDidoKey = [] {
        return tr("Ingen offentlig digital signatur. Log på selvbetjening på %1 for at tilknytte en offentlig digital "
                  "signatur til dit Tavlo.")
            .arg(QLatin1String(serviceaddresses::productSite));
    };
    const auto noDidoPossible = [] {
        return tr("Ingen offentlig digital signatur. Du har desværre ikke mulighed for at få offentlig digital "
                  "signatur til dit Tavlo.");
    };
    const auto twoAddresses = [](const QString& pattern) {
        return pattern.arg(QLatin1String(serviceaddresses::productSite), QLatin1String(serviceaddresses::issuerSite));
    };

    // Field 1, an info-screen code, decides when it is present. Field 2 adds an optional text,
    // used by codes 12 and 22 and by the unknown-code message.
    if (message.hasTag(field(1))) {
        const uint32_t code = message.uint(field(1));
        const QString t = message.hasTag(field(2)) ? message.string(field(2)) : QString();
        switch (code) {
        case 12:
            // Without a time text the user gets the plain 8-hour message; with one, the time is
            // shown to the user and logged too.
            if (t.isEmpty())
                refuse(__LINE__, tr("Fejl i adgangskode. Tavlo er nu spærret i 8 timer, og så har du 5 forsøg igen."),
                       "Password locked temporarily for 8 hours.");
            logger->error(__LINE__, QStringLiteral("Password locked temporarily until %1").arg(t));
            throw LocalizedException(tr("Fejl i adgangskode. Tavlo er nu spærret i 8 timer, og så har du 5 forsøg "
                                        "igen. Du kan logge på igen klokken %1.")
                                         .arg(t),
                                     "Password locked temporarily until " + latin1(t));
        case 14:
            refuse(__LINE__,
                   twoAddresses(
                       tr("Fejl i adgangskode. Tavlo er spærret. Bestil en midlertidig adgangskode på %1 eller %2.")),
                   "Password locked permanently");
        case 16:
            refuse(
                __LINE__,
                twoAddresses(tr("Fejl i nøgle. Tavlo er spærret. Bestil en midlertidig adgangskode på %1 eller %2.")),
                "Password revoked due to too many failed OTP attempts");
        case 18:
            refuse(__LINE__, twoAddresses(tr("Din midlertidige adgangskode er spærret. Bestil en ny på %1 eller %2.")),
                   "PIN code is revoked");
        case 20:
            refuse(__LINE__, tr("Kunne ikke udstede nyt certifikat."), "DIDO issuing error");
        case 22:
            logger->error(__LINE__, "Software too old");
            // The exception also carries the info-screen text t, which may be empty.
            throw SoftwareTooOldException(softwareTooOld(), "Software too old", t);
        case 24:
            refuse(__LINE__,
                   tr("Du har ikke et aktivt nøglekort. Du kan ikke komme videre før du har et aktivt nøglekort."),
                   "No active OTP cards");
        case 26:
            refuse(__LINE__,
                   tr("Du har ikke et aktivt nøglekort. Du kan ikke komme videre før du har et aktivt nøglekort."),
                   "No active OTP cards or TOTP tokens");
        case 28:
            // This code and the next two describe the user's situation, so they are logged at info
            // level.
            refuse(__LINE__, noDidoKey(), "No DIDO private key", true);
        case 30:
            refuse(__LINE__, noDidoPossible(), "No DIDO private key possible", true);
        case 32:
            refuse(__LINE__,
                   tr("Din Tavlo medarbejdersignatur er ikke gyldig. Kontakt din virksomheds Tavlo-administrator."),
                   "No VIDOZ", true);
        default: {
            const QString logged = QStringLiteral("Unhandled info screen code in MESSAGE_TYPE_ABANDON: %1").arg(code) +
                                   (t.isEmpty() ? QStringLiteral(" (no info screen text).")
                                                : QStringLiteral(" and info screen text: ") + t);
            logger->error(__LINE__, logged);
            // An unknown code gives a ProtocolException whose text is the user's text made 8-bit,
            // not a LocalizedException.
            throw ProtocolException(
                latin1(tr("Der er sket en uventet fejl (Info-screen: %1) på serveren. Luk programmet og prøv igen.")
                           .arg(code)));
        }
        }
    }

    // Without an info-screen code the error code decides, compared exactly. The logged text is the code, a
    // colon and the technical text, which sometimes ends differently.
    const QString code = message.string(field(0));
    struct TextCode {
        const char* code;
        const char* logged;
        const char* technical; // null: the logged text without the code
        QString userText;
    };
    // Every row's user text is translated when the array is built, before the search starts.
    const TextCode textCodes[] = {
        {"SRV002", "SRV002: The authentication request could not be parsed by Quorvik.",
         "The authentication request could not be parsed by Quorvik", tr("Dit log-in fejlede. Prøv venligst igen.")},
        {"SRV003", "SRV003: The time stamp of the authentication request was not within the allowed time span.",
         "The time stamp of the authentication request was not within the allowed time span",
         tr("Serveren har lavet et timeout. Luk programmet og prøv igen.")},
        {"SRV004", "SRV004: An unrecoverable error occurred server side", nullptr,
         tr("Der er sket en intern fejl på serveren. Luk programmet og prøv igen.")},
        {"SRV006", "SRV006: Server was unable to resume the session with the user", nullptr,
         tr("Der er ingen forbindelse til serveren. Luk programmet og prøv igen.")},
        {"SRV007", "SRV007: The user is using an obsolete version of CSP or Mobile applet.", nullptr, softwareTooOld()},
        {"AUTH004", "AUTH004: Password is temporarily locked", nullptr, tr("Dit Tavlo er midlertidigt spærret.")},
        {"AUTH005", "AUTH005: Password is permanently locked", nullptr, tr("Dit Tavlo er spærret.")},
        {"AUTH006", "AUTH006: The user has run out of OTP codes, and does not have a pending one.",
         "The user has run out of OTP codes, and does not have a pending one",
         tr("Du har ikke flere koder tilbage på dit nøglekort. Du skal bestille et nyt nøglekort.")},
        {"AUTH007", "AUTH007: OTP Device password is revoked", nullptr, tr("Dit Tavlo er spærret.")},
        {"AUTH008", "AUTH008: OTP Device is pending, but no active pin is associated with it.. ", nullptr,
         tr("Dit nøglekort er ikke aktiveret. Kontakt Tavlo support for hjælp.")},
        {"AUTH010",
         "AUTH010: The user answered an OTP challenge that was not the latest issued. The user was probably trying to "
         "use the device in several sessions at once.",
         nullptr, tr("Forkert nøgle angivet. Luk programmet og prøv igen.")},
        {"AUTH012", "AUTH012: The OTP challenge has expired.", nullptr,
         tr("Tidsgrænse overskredet. Luk programmet og prøv igen.")},
        {"DIDO001", "DIDO001: The user has opted out of DIDO, but is attempting to log in at an DIDO service provider",
         nullptr, noDidoKey()},
        {"DIDO002",
         "DIDO002: The user was not declared DIDO-qualified, and thus does not have an DIDO, but is attempting to log "
         "in at an DIDO service provider",
         nullptr, noDidoKey()},
        {"DIDO003",
         "DIDO003: The user does not have DIDO on this OTP device, but another of the user's devices has DIDO",
         "The user does not have DIDO on this OTP device, but another of the user's devices has DIDO.",
         tr("Din offentlige digitale signatur er tilknyttet et andet Tavlo, end du har brugt her. Prøv igen med det "
            "rette Tavlo.")},
        {"DIDO004",
         "DIDO004: The user is not DIDO-qualified, eg. due to age or lack of a Danish CPR-number, and is not able to "
         "obtain an DIDO certificate at all",
         nullptr, noDidoPossible()},
        {"DIDO005",
         "DIDO005: A new certificate must be issued to complete the operation, but a technical error occurred while "
         "doing so",
         nullptr,
         tr("Der opstod en fejl under oprettelsen af et nyt DIDO-certifikat. Log på selvbetjeningen på %1 og forsøg "
            "derefter igen.")
             .arg(QLatin1String(serviceaddresses::productSite))},
        {"DIDO006", "DIDO006: The user has only inaccessible or inactive keys on any of his devices", nullptr,
         noDidoKey()},
    };
    // The first row with an equal code throws; an error code that matches no row falls through to
    // the generic message below.
    for (const TextCode& row : textCodes) {
        if (code != QLatin1String(row.code))
            continue;
        const std::string logged = row.logged;
        const std::string technical =
            row.technical ? std::string(row.technical) : logged.substr(std::char_traits<char>::length(row.code) + 2);
        logger->error(__LINE__, QString::fromLatin1(row.logged));
        throw LocalizedException(row.userText, technical);
    }

    // The raw bytes of field 0, not the string read above, go into both texts.
    const std::string received(reinterpret_cast<const char*>(errorCode.begin()), errorCode.size());
    const std::string technical =
        "Server failed with MESSAGE_TYPE_ABANDON response: " + received + " (no info screen code).";
    logger->error(__LINE__, QString::fromLatin1(technical.data(), static_cast<qsizetype>(technical.size())));
    throw LocalizedException(tr("Der er sket en uventet fejl ( %1 ) på serveren. Luk programmet og prøv igen.")
                                 .arg(QString::fromLatin1(received.data(), static_cast<qsizetype>(received.size()))),
                             technical);
}
