#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

#include "tests/support/httpstestserver.h"
#include "tests/support/testder.h"
#include "tests/support/testpki.h"

struct evp_pkey_st;

namespace tavlo {
namespace test {

// The server's keys and login parameters. The client learns them from its settings (clientSettings below).
class ProtocolServerKeys {
public:
    // A fresh 2048-bit RSA key made by OpenSSL, the 2048-bit SRP group of RFC 5054 (generator 2) and test values
    // of the parameters the client sends back in M1 (paramCert a test certificate).
    static ProtocolServerKeys generate();
    // One set per process, made on first use.
    static const ProtocolServerKeys& shared();

    // DER SubjectPublicKeyInfo of the RSA key.
    QByteArray outerPublicKey() const;
    // The RSA private-key operation alone, without removing any padding: the 256-byte block the client built.
    // Empty when the ciphertext is not 256 bytes or not below the modulus.
    QByteArray decryptBlock(const QByteArray& ciphertext) const;

    QByteArray srpModulus;
    QByteArray srpGenerator;
    QByteArray hParams;
    QByteArray sigParams;
    QByteArray paramCert;

private:
    std::shared_ptr<evp_pkey_st> _outerKey;
};

// A user of the server with what the client derives from the typed credentials: the normalised user id, the
// kind of id ('D' Tavlo number, 'C' CPR number, 'A' alias) and the normalised password (as typed for a
// six-digit PIN, else upper-cased code unit by code unit). The server recomputes the password input from them.
struct ProtocolAccount {
    QString userId;
    char idKind = 'D';
    QString password;
    std::vector<ListedChain> chains;
};

// What the server made of one request.
struct ProtocolRecord {
    QString path; // "auth2", "auth2stage3", "TriggerIvr"
    QByteArray request;
    // Every check the request failed, in words; empty when it passed them all. A wrong password is no problem
    // of the request: see passwordAccepted.
    QStringList problems;

    // M1
    QByteArray version;
    std::optional<uint32_t> requestKind;

    // M3
    QString userId;
    std::optional<uint32_t> secretKind;
    bool passwordAccepted = false;
    QByteArray secret;      // the login secret out of the RSA block
    QByteArray identifiers; // the PC identifiers of the inner M3
    QByteArray fingerprintVersion;
    std::optional<QByteArray> certificateHash;

    // M3 and 112: the number of the client's encrypted frame, and the number the server's encrypted answer
    // carries.
    std::optional<uint32_t> sequence;
    std::optional<uint32_t> replySequence;
};

// One request, as a scripted answer sees it.
struct ProtocolExchange {
    ProtocolRecord record;
    // The key the server derived in the last password proof; empty before one.
    QByteArray K;
    // What the server would answer: the HTTP answer, and for an encrypted one its inner message.
    HttpResponse normal;
    uint32_t normalType = 0;
    QByteArray normalBody;
};

// Makes the answer to one request instead of the server's own.
using ProtocolAnswer = std::function<HttpResponse(const ProtocolExchange&)>;

// Ready-made answers: the server's refusals, replies that are wrong in one respect, and transport trouble.
namespace answers {

// A field [n] holding an OCTET STRING or an INTEGER (minimal two's complement form).
QByteArray bytesField(int n, const QByteArray& value);
QByteArray integerField(int n, uint32_t value);
// A body: the SEQUENCE of the given fields.
QByteArray body(const std::vector<QByteArray>& fields = {});
// A plain message: type as four little-endian bytes, then the body.
QByteArray plainMessage(uint32_t type, const QByteArray& body);

// Retry answer 110, with or without the info-screen code [0].
ProtocolAnswer retry(std::optional<uint32_t> infoScreenCode);
// Abandon answer 111: [0] the error code, optional [1] the info-screen code, optional [2] the text.
ProtocolAnswer abandon(const QByteArray& errorCode, std::optional<uint32_t> infoScreenCode = std::nullopt,
                       std::optional<QByteArray> text = std::nullopt);
// Any plain message.
ProtocolAnswer plain(uint32_t type, const QByteArray& body = answers::body());
// An encrypted frame under the session's key, with the sequence number the client expects plus offset.
ProtocolAnswer encrypted(uint32_t type, const QByteArray& body, int sequenceOffset = 0);
// The server's own encrypted answer with a sequence number off by offset.
ProtocolAnswer wrongSequence(int offset);
// The server's own answer with the byte at position flipped (negative: from the end).
ProtocolAnswer tampered(int position);
// The answer (the server's own when none is given), held back until hold is released.
ProtocolAnswer held(std::shared_ptr<AnswerHold> hold, ProtocolAnswer answer = nullptr);
// 200 with an empty body.
ProtocolAnswer empty();
// The server's own answer, its body compressed by gzip (as a compressing proxy would send it).
ProtocolAnswer compressed();
// Answer 113 with the given status.
ProtocolAnswer ivrStatus(uint32_t status);

} // namespace answers

// The server side of the login protocol on the loopback HTTPS test server, with its cryptography done by
// OpenSSL so that client and server check each other:
//   "auth2": checks M1 and answers M2 with a fresh SRP value A = g^a, a fresh salt and the provider's name;
//   "auth2stage3": checks the layout of the RSA block of the login secret, recomputes the password input
//     from the account, derives S from B as the server side of SRP does, checks the HMAC of the user id, opens
//     the inner frame and checks its sequence number and the PC identifiers, and answers 106 with the account's
//     certificate chains in an encrypted frame; a wrong password or unknown user gets retry code 0, a faulty
//     request abandon code SRV002, a frame out of sequence or a request without a handshake SRV006;
//   "TriggerIvr": opens the 112 frame and answers 113 with the configured status.
// Answers can be scripted per path, one request at a time. Runs on the thread that creates it, which must
// spin an event loop while a client waits (as the program's transport does).
class ProtocolTestServer {
public:
    explicit ProtocolTestServer(const ProtocolServerKeys& keys = ProtocolServerKeys::shared(),
                                const TestIdentity& identity = testPki().good);
    ~ProtocolTestServer();
    ProtocolTestServer(const ProtocolTestServer&) = delete;
    ProtocolTestServer& operator=(const ProtocolTestServer&) = delete;

    bool listen(const QHostAddress& address = QHostAddress::LocalHost, quint16 port = 0);
    // Serves one request to path ("auth2", ...) as though it had come over HTTPS, for a client whose transport
    // is a test's own: the same checks, records and scripted answers, without the network.
    HttpResponse handle(const QString& path, const QByteArray& body);
    QString url() const;
    HttpsTestServer& https() { return *_https; }

    // The settings a client needs, as lines of the ini file: server address, trusted root, server key and
    // parameters.
    QByteArray clientSettings(const QSslCertificate& trustedRoot = testPki().ca.certificate()) const;

    void addAccount(const ProtocolAccount& account);
    void clearAccounts() { _accounts.clear(); }

    // Told to the client in M2.
    QString serviceProvider = QStringLiteral("Tavlo Testtjeneste");
    // When set, sent in M2 [7] as the address of a newer program version.
    std::optional<QString> newVersionUrl;
    // The client's software fingerprint, part of the password input.
    QByteArray softwareFingerprint;
    // When not empty, the PC identifiers the client must send.
    QByteArray expectedIdentifiers;
    // The status of answer 113.
    uint32_t ivrStatus = 1;

    // The next request to path ("auth2", "auth2stage3", "TriggerIvr") is answered by answer; each request
    // takes one scripted answer, in order.
    void script(const QString& path, ProtocolAnswer answer);
    void clearScripts() { _scripts.clear(); }

    const QList<ProtocolRecord>& records() const { return _records; }
    void clearRecords() { _records.clear(); }
    // Forgets the handshake: later requests find no session.
    void resetSession();

private:
    struct Session;

    HttpResponse serve(const QString& path, const HttpRequest& request);
    HttpResponse handshake(ProtocolExchange& exchange);
    HttpResponse passwordProof(ProtocolExchange& exchange);
    HttpResponse ivrTrigger(ProtocolExchange& exchange);
    HttpResponse encryptedAnswer(ProtocolExchange& exchange, uint32_t type, const QByteArray& body);

    ProtocolServerKeys _keys;
    std::unique_ptr<HttpsTestServer> _https;
    std::map<QString, ProtocolAccount> _accounts; // by normalised user id
    std::map<QString, std::deque<ProtocolAnswer>> _scripts;
    QList<ProtocolRecord> _records;
    std::unique_ptr<Session> _session;
};

} // namespace test
} // namespace tavlo
