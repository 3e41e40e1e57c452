/*
 * Runs the server side of the login protocol over HTTPS for tests. serve takes each POST to auth2,
 * auth2stage3 or TriggerIvr, computes the normal answer with handshake, passwordProof or
 * ivrTrigger, records the request and its problems, and returns that answer or the path's next
 * scripted ProtocolAnswer. The handshake creates a Session with the SRP exponent, public value and
 * salt; the password proof derives K from the SRP secret, and the IVR trigger needs that K. Each
 * encrypted exchange takes two sequence numbers, one for the request and one for the answer, while
 * the answers namespace builds the DER bodies and answer functions that tests script to alter
 * replies.
 */
#include "tests/support/protocoltestserver.h"

#include <stdexcept>
#include <utility>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "tests/support/certificatebuilder.h"
#include "tests/support/protocolreference.h"
#include "tests/support/testenvironment.h"

namespace tavlo {
namespace test {

namespace {

// RFC 5054, appendix A: the 2048-bit group, generator 2.
const char* const rfc5054Group2048 =
    "AC6BDB41324A9A9BF166DE5E1389582FAF72B6651987EE07FC3192943DB56050A37329CBB4A099ED8193E0757767A13DD52312AB4B"
    "03310DCD7F48A9DA04FD50E8083969EDB767B0CF6095179A163AB3661A05FBD5FAAAE82918A9962F0B93B855F97993EC975EEAA80D"
    "740ADBF4FF747359D041D5C33EA71D281E446B14773BCA97B43A23FB801676BD207A436C6481F1D2B9078717461A5B9D32E688F877"
    "48544523B524B0D57D5EA77A2775D2ECFA032CFBDBF52FB3786160279004E57AE6AF874E7303CE53299CCC041C7BC308D82A5698F3"
    "A8D0C38271AE35F8E9DBFBB694B5C803D89F7AE435DE236D525F54759B65E372FCD68EF20FA7111F9E4AFF73";

// RSA-2048 block length, size of the login secret, and the required length of the identifiers in
// the inner M3 frame.
constexpr int rsaBlockSize = 256;
constexpr int secretSize = 32;
constexpr int identifiersSize = 1024;

// Message types and the outer type of a frame.
constexpr uint32_t typeM1 = 101;
constexpr uint32_t typeM2 = 102;
constexpr uint32_t typeM3 = 103;
constexpr uint32_t typeCertificateList = 106;
constexpr uint32_t typeRetry = 110;
constexpr uint32_t typeAbandon = 111;
constexpr uint32_t typeTriggerIvr = 112;
constexpr uint32_t typeIvrStatus = 113;

void check(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(std::string("protocol test server: ") + what);
}

// Throws if OpenSSL's generator fails instead of returning weak bytes.
QByteArray randomBytes(int n) {
    QByteArray bytes(n, '\0');
    check(RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), n) == 1, "RAND_bytes");
    return bytes;
}

QByteArray littleEndian(uint32_t value) {
    QByteArray out;
    for (int i = 0; i < 4; ++i)
        out.append(char(value >> (8 * i)));
    return out;
}

// Reads the first four bytes little-endian; data must hold at least four bytes.
uint32_t readLittleEndian(const QByteArray& data) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | uint8_t(data[i]);
    return value;
}

// One field of a received body: its number, the tag of its single inner element and that element's contents.
struct Field {
    int number;
    int innerTag;
    QByteArray value;
};

// The fields of a body, read with OpenSSL's DER parser. Every fault is a problem; nothing is returned then.
std::optional<std::vector<Field>> readBody(const QByteArray& body, QStringList& problems) {
    try {
        const std::vector<QByteArray> whole = derChildren(body);
        if (whole.size() != 1 || uint8_t(whole[0][0]) != 0x30) {
            problems << QStringLiteral("body is not one SEQUENCE");
            return std::nullopt;
        }
        std::vector<Field> fields;
        for (const QByteArray& element : derChildren(derContents(whole[0]))) {
            const int tag = uint8_t(element[0]);
            // (tag & 0xE0) == 0xA0 means context-specific and constructed, and low bits 0x1F would
            // start a multi-byte tag number, which is refused. For example, 0xA5 is field 5.
            if ((tag & 0xE0) != 0xA0 || (tag & 0x1F) == 0x1F) {
                problems << QStringLiteral("element with tag %1 is no field").arg(tag, 2, 16, QLatin1Char('0'));
                return std::nullopt;
            }
            const std::vector<QByteArray> inner = derChildren(derContents(element));
            if (inner.size() != 1) {
                problems << QStringLiteral("field [%1] holds %2 elements").arg(tag - 0xA0).arg(inner.size());
                return std::nullopt;
            }
            // Keeps the inner element's tag and its contents, without that element's header.
            fields.push_back({tag - 0xA0, uint8_t(inner[0][0]), derContents(inner[0])});
        }
        return fields;
    } catch (const std::exception& e) {
        problems << QStringLiteral("body is not DER: %1").arg(QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

struct Plain {
    uint32_t type;
    std::vector<Field> fields;
};

// A plain message is a little-endian type word followed by the DER body.
std::optional<Plain> readPlain(const QByteArray& bytes, QStringList& problems) {
    if (bytes.size() < 4) {
        problems << QStringLiteral("message shorter than its type word");
        return std::nullopt;
    }
    const auto fields = readBody(bytes.mid(4), problems);
    if (!fields)
        return std::nullopt;
    return Plain{readLittleEndian(bytes), *fields};
}

// The field numbers and inner tags a message must have, in this order.
struct Expected {
    int number;
    int innerTag;
};

QLatin1String tagName(int innerTag) {
    return QLatin1String(innerTag == 0x02 ? "INTEGER" : innerTag == 0x04 ? "OCTETS" : "other");
}

// Compares rendered strings such as "[2]OCTETS [5]INTEGER", so field numbers, order, count and
// inner tags must all match.
bool hasLayout(const std::vector<Field>& fields, const std::vector<Expected>& layout, const QString& what,
               QStringList& problems) {
    QStringList got;
    for (const Field& f : fields)
        got << QStringLiteral("[%1]%2").arg(f.number).arg(tagName(f.innerTag));
    QStringList wanted;
    for (const Expected& e : layout)
        wanted << QStringLiteral("[%1]%2").arg(e.number).arg(tagName(e.innerTag));
    if (got == wanted)
        return true;
    problems << QStringLiteral("%1 fields %2, expected %3")
                    .arg(what, got.join(QLatin1Char(' ')), wanted.join(QLatin1Char(' ')));
    return false;
}

// An INTEGER's contents in the minimal two's complement form of a value that fits 32 bits unsigned.
std::optional<uint32_t> readInteger(const QByteArray& contents) {
    if (contents.isEmpty() || contents.size() > 5 || (uint8_t(contents[0]) & 0x80))
        return std::nullopt;
    if (contents.size() > 1 && contents[0] == '\0' && !(uint8_t(contents[1]) & 0x80))
        return std::nullopt; // not minimal
    if (contents.size() == 5 && contents[0] != '\0')
        return std::nullopt;
    uint32_t value = 0;
    for (char c : contents)
        value = (value << 8) | uint8_t(c);
    return value;
}

// Minimal two's complement contents: 0 gives 00, 127 gives 7F, 128 gives 00 80, and 0xFFFFFFFF
// gives 00 FF FF FF FF, each of which readInteger reads back.
QByteArray integerContents(uint32_t value) {
    QByteArray out;
    do {
        out.prepend(char(value & 0xFF));
        value >>= 8;
    } while (value != 0);
    if (uint8_t(out[0]) & 0x80)
        out.prepend('\0');
    return out;
}

// A six-digit password counts as a PIN, which passwordProof expects as secret kind 2 (1
// otherwise); QChar::isDigit also accepts non-ASCII digits.
bool isPin(const QString& password) {
    if (password.size() != 6)
        return false;
    for (const QChar c : password)
        if (!c.isDigit())
            return false;
    return true;
}

// Constant time once the sizes match; different sizes return false at once.
bool sameBytes(const QByteArray& a, const QByteArray& b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

// Unencrypted answer: type word plus body in an ok response.
HttpResponse plainAnswer(uint32_t type, const QByteArray& body) {
    return HttpResponse::ok(answers::plainMessage(type, body));
}

} // namespace

// ---- keys ----

ProtocolServerKeys ProtocolServerKeys::generate() {
    // New 2048-bit RSA key for the outer encryption, plus a fixed SRP group, parameter blobs and a
    // parameter certificate that M1 must echo byte for byte.
    ProtocolServerKeys keys;
    EVP_PKEY* key = EVP_RSA_gen(2048);
    check(key != nullptr, "EVP_RSA_gen");
    // The key is freed with EVP_PKEY_free when the last copy holding it goes away.
    keys._outerKey.reset(key, EVP_PKEY_free);
    keys.srpModulus = QByteArray::fromHex(rfc5054Group2048);
    keys.srpGenerator = QByteArray(1, '\x02');
    keys.hParams = QByteArrayLiteral("test hash parameters");
    keys.sigParams = QByteArrayLiteral("test signature parameters");
    CertificateSpec spec;
    spec.serial = 7;
    spec.subject = {printableAttribute("C", QStringLiteral("DK")),
                    utf8Attribute("CN", QStringLiteral("Tavlo Test Protocol Parameters"))};
    spec.key = TestKey::Other;
    spec.issuerKey = TestKey::Other;
    keys.paramCert = makeCertificate(spec);
    return keys;
}

const ProtocolServerKeys& ProtocolServerKeys::shared() {
    // Generated once on first use and kept for the process, so tests using it avoid repeated RSA
    // key generation.
    static const ProtocolServerKeys keys = generate();
    return keys;
}

// DER SubjectPublicKeyInfo; OpenSSL allocates the buffer, which is copied and then freed.
QByteArray ProtocolServerKeys::outerPublicKey() const {
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(_outerKey.get(), &der);
    check(length > 0, "i2d_PUBKEY");
    QByteArray out(reinterpret_cast<const char*>(der), length);
    OPENSSL_free(der);
    return out;
}

// Raw RSA decryption that returns the 256-byte block with its padding still in place, or empty
// when the size is wrong or decryption fails.
QByteArray ProtocolServerKeys::decryptBlock(const QByteArray& ciphertext) const {
    if (ciphertext.size() != rsaBlockSize)
        return QByteArray();
    const std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(_outerKey.get(), nullptr),
                                                                          EVP_PKEY_CTX_free);
    check(ctx != nullptr, "EVP_PKEY_CTX_new");
    check(EVP_PKEY_decrypt_init(ctx.get()) == 1, "EVP_PKEY_decrypt_init");
    // The padding is checked by the server's own code, so that each fault of the block can be named.
    check(EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) == 1, "RSA_NO_PADDING");
    QByteArray block(rsaBlockSize, '\0');
    size_t length = size_t(block.size());
    if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(block.data()), &length,
                         reinterpret_cast<const unsigned char*>(ciphertext.constData()),
                         size_t(ciphertext.size())) != 1)
        return QByteArray();
    block.resize(int(length));
    return block;
}

// ---- answers ----

namespace answers {

// Field [n] holding an OCTET STRING: tag 0xA0 + n around tag 0x04.
QByteArray bytesField(int n, const QByteArray& value) {
    return derElement(0xA0 + n, derElement(0x04, value));
}

QByteArray integerField(int n, uint32_t value) {
    return derElement(0xA0 + n, derElement(0x02, integerContents(value)));
}

QByteArray body(const std::vector<QByteArray>& fields) {
    return derSequence(fields);
}

QByteArray plainMessage(uint32_t type, const QByteArray& body) {
    return littleEndian(type) + body;
}

// Empty body unless an info-screen code is given, which then becomes INTEGER field [0].
ProtocolAnswer retry(std::optional<uint32_t> infoScreenCode) {
    return plain(typeRetry, infoScreenCode ? body({integerField(0, *infoScreenCode)}) : body());
}

// Field [0] is always present; [1] and [2] are added only when given, so field numbers stay
// ascending.
ProtocolAnswer abandon(const QByteArray& errorCode, std::optional<uint32_t> infoScreenCode,
                       std::optional<QByteArray> text) {
    std::vector<QByteArray> fields = {bytesField(0, errorCode)};
    if (infoScreenCode)
        fields.push_back(integerField(1, *infoScreenCode));
    if (text)
        fields.push_back(bytesField(2, *text));
    return plain(typeAbandon, body(fields));
}

ProtocolAnswer plain(uint32_t type, const QByteArray& body) {
    // Type and body are captured by value, so the answer can sit in a script and run later.
    return [type, body](const ProtocolExchange&) { return plainAnswer(type, body); };
}

// Seals with a random IV and 15 random fill bytes, the most padding ever uses. The sequence is the
// exchange's reply number (0 if unset) plus sequenceOffset, so a test can send an out-of-order
// number.
ProtocolAnswer encrypted(uint32_t type, const QByteArray& body, int sequenceOffset) {
    return [type, body, sequenceOffset](const ProtocolExchange& exchange) {
        const uint32_t sequence = exchange.record.replySequence.value_or(0) + uint32_t(sequenceOffset);
        return HttpResponse::ok(
            reference::sealFrame(type, sequence, body, randomBytes(16), exchange.K, randomBytes(15)));
    };
}

// Reseals the type and body that encryptedAnswer stored in the exchange, with the sequence shifted
// by offset.
ProtocolAnswer wrongSequence(int offset) {
    return [offset](const ProtocolExchange& exchange) {
        return encrypted(exchange.normalType, exchange.normalBody, offset)(exchange);
    };
}

// Flips the lowest bit of one byte of the normal response. A negative position counts from the
// end, so −1 alters the last MAC byte of an encrypted answer.
ProtocolAnswer tampered(int position) {
    return [position](const ProtocolExchange& exchange) {
        HttpResponse response = exchange.normal;
        const int at = position < 0 ? int(response.body.size()) + position : position;
        response.body[at] = char(response.body[at] ^ 0x01);
        return response;
    };
}

// Uses the normal response when no answer is given, and attaches the hold either way.
ProtocolAnswer held(std::shared_ptr<AnswerHold> hold, ProtocolAnswer answer) {
    return [hold, answer](const ProtocolExchange& exchange) {
        HttpResponse response = answer ? answer(exchange) : exchange.normal;
        response.hold = hold;
        return response;
    };
}

ProtocolAnswer empty() {
    return [](const ProtocolExchange&) { return HttpResponse::ok(QByteArray()); };
}

// The normal answer's body, sent through HttpResponse::compressed.
ProtocolAnswer compressed() {
    return [](const ProtocolExchange& exchange) { return HttpResponse::compressed(exchange.normal.body); };
}

// Sealed with the exchange's K and reply sequence like a normal encrypted answer, but with the
// given status.
ProtocolAnswer ivrStatus(uint32_t status) {
    return [status](const ProtocolExchange& exchange) {
        return encrypted(typeIvrStatus, body({integerField(0, status)}))(exchange);
    };
}

} // namespace answers

// ---- server ----

// What one handshake left: the server's SRP exponent and salt, the key of the last password proof, and the
// number the client's next encrypted message must carry.
struct ProtocolTestServer::Session {
    // a is the server's SRP exponent and A = g^a the value sent in M2. nextSequence starts at 0
    // and rises by 2 with each encrypted request.
    QByteArray a;
    QByteArray A;
    QByteArray salt;
    QByteArray K;
    uint32_t nextSequence = 0;

    // Wipes the exponent and K before their arrays are released.
    ~Session() {
        OPENSSL_cleanse(a.data(), size_t(a.size()));
        OPENSSL_cleanse(K.data(), size_t(K.size()));
    }
};

// Each handler captures this, which stays valid because this object owns _https.
ProtocolTestServer::ProtocolTestServer(const ProtocolServerKeys& keys, const TestIdentity& identity)
    : _keys(keys), _https(std::make_unique<HttpsTestServer>(identity)) {
    for (const char* path : {"auth2", "auth2stage3", "TriggerIvr"}) {
        const QString name = QString::fromLatin1(path);
        _https->route(QLatin1Char('/') + name,
                      [this, name](const HttpRequest& request) { return serve(name, request); });
    }
}

ProtocolTestServer::~ProtocolTestServer() = default;

bool ProtocolTestServer::listen(const QHostAddress& address, quint16 port) {
    return _https->listen(address, port);
}

// Calls serve without HTTPS, as a well-formed POST, so no method or content-type problem is
// recorded.
HttpResponse ProtocolTestServer::handle(const QString& path, const QByteArray& body) {
    HttpRequest request;
    request.method = "POST";
    request.target = '/' + path.toUtf8();
    request.headers = {{"Content-Type", "application/octet-stream"}};
    request.body = body;
    return serve(path, request);
}

QString ProtocolTestServer::url() const {
    return _https->url();
}

// One key=value line each: certificate, parameter blobs and parameter certificate in Base64, the
// outer public key and the SRP modulus in hex.
QByteArray ProtocolTestServer::clientSettings(const QSslCertificate& trustedRoot) const {
    QByteArray lines;
    lines += "ServerUrl=" + url().toUtf8() + "\n";
    lines += "sslRootCert=" + trustedRoot.toDer().toBase64() + "\n";
    lines += "ServerOuterPublicKey=" + _keys.outerPublicKey().toHex() + "\n";
    lines += "SrpModulus=" + _keys.srpModulus.toHex() + "\n";
    lines += "hParams=" + _keys.hParams.toBase64() + "\n";
    lines += "sigParams=" + _keys.sigParams.toBase64() + "\n";
    lines += "paramCert=" + _keys.paramCert.toBase64() + "\n";
    return lines;
}

void ProtocolTestServer::addAccount(const ProtocolAccount& account) {
    // A later account with the same userId replaces the earlier one.
    _accounts[account.userId] = account;
}

void ProtocolTestServer::script(const QString& path, ProtocolAnswer answer) {
    // Scripted answers for a path are used once each, in the order added.
    _scripts[path].push_back(std::move(answer));
}

void ProtocolTestServer::resetSession() {
    // Afterwards a well-formed auth2stage3 or a TriggerIvr gets SRV006 until a new handshake.
    _session.reset();
}

// The normal answer is always computed first, so records, sequence numbers and session state
// advance even when a scripted answer replaces the reply.
HttpResponse ProtocolTestServer::serve(const QString& path, const HttpRequest& request) {
    ProtocolExchange exchange;
    exchange.record.path = path;
    exchange.record.request = request.body;
    if (request.method != "POST")
        exchange.record.problems << QStringLiteral("method %1").arg(QString::fromLatin1(request.method));
    if (request.header("Content-Type") != "application/octet-stream")
        exchange.record.problems
            << QStringLiteral("content type %1").arg(QString::fromLatin1(request.header("Content-Type")));

    // The previous proof's K, so scripted encrypted answers can use it even when this request
    // fails.
    if (_session)
        exchange.K = _session->K;
    // Any path other than the first two goes to ivrTrigger; handle can pass such paths too.
    if (path == QLatin1String("auth2"))
        exchange.normal = handshake(exchange);
    else if (path == QLatin1String("auth2stage3"))
        exchange.normal = passwordProof(exchange);
    else
        exchange.normal = ivrTrigger(exchange);

    // Recorded before any scripted answer runs, so a test sees the request and its problems either
    // way.
    _records.append(exchange.record);
    std::deque<ProtocolAnswer>& scripted = _scripts[path];
    if (scripted.empty())
        return exchange.normal;
    // Popped before it is called, so an answer that throws does not stay queued.
    const ProtocolAnswer answer = std::move(scripted.front());
    scripted.pop_front();
    return answer(exchange);
}

HttpResponse ProtocolTestServer::handshake(ProtocolExchange& exchange) {
    ProtocolRecord& record = exchange.record;
    // Unreadable input gets SRV002 at once. Wrong values are only noted and rejected together once
    // every field has been checked.
    const auto m1 = readPlain(record.request, record.problems);
    if (!m1)
        return answers::abandon("SRV002")(exchange);
    if (m1->type != typeM1)
        record.problems << QStringLiteral("type %1, expected M1").arg(m1->type);
    // f[i] below indexes this list, so f[2] is field [5] and f[6] is field [9].
    const std::vector<Expected> layout = {{2, 0x04}, {3, 0x04}, {5, 0x02}, {6, 0x04}, {7, 0x02}, {8, 0x04}, {9, 0x02}};
    if (!hasLayout(m1->fields, layout, QStringLiteral("M1"), record.problems))
        return answers::abandon("SRV002")(exchange);

    const auto& f = m1->fields;
    if (f[0].value != _keys.hParams)
        record.problems << QStringLiteral("M1 hParams differ");
    if (f[1].value != _keys.sigParams)
        record.problems << QStringLiteral("M1 sigParams differ");
    // readInteger returns nullopt for a non-minimal form, which also compares unequal to 10.
    if (readInteger(f[2].value) != 10u)
        record.problems << QStringLiteral("M1 [5] is not 10");
    record.version = f[3].value;
    record.requestKind = readInteger(f[4].value);
    if (!record.requestKind)
        record.problems << QStringLiteral("M1 request kind is no INTEGER in minimal form");
    if (f[5].value != _keys.paramCert)
        record.problems << QStringLiteral("M1 paramCert differs");
    if (readInteger(f[6].value) != 2u)
        record.problems << QStringLiteral("M1 [9] is not 2");
    if (!record.problems.isEmpty())
        return answers::abandon("SRV002")(exchange);

    // A new handshake replaces any session, resetting the sequence to 0 and dropping K from this
    // exchange.
    _session = std::make_unique<Session>();
    exchange.K.clear();
    _session->a = randomBytes(32);
    _session->salt = randomBytes(16);
    // A is g^a in minimal bytes, without a sign byte.
    _session->A =
        reference::srpServerPublic(reference::SrpGroup::standard(_keys.srpModulus, _keys.srpGenerator), _session->a);
    // M2: [0] A, [1] salt, [4] service provider, and [7] the new-version URL only when set.
    std::vector<QByteArray> fields = {answers::bytesField(0, _session->A), answers::bytesField(1, _session->salt),
                                      answers::bytesField(4, serviceProvider.toUtf8())};
    if (newVersionUrl)
        fields.push_back(answers::bytesField(7, newVersionUrl->toUtf8()));
    return plainAnswer(typeM2, answers::body(fields));
}

HttpResponse ProtocolTestServer::passwordProof(ProtocolExchange& exchange) {
    ProtocolRecord& record = exchange.record;
    QStringList& problems = record.problems;
    const auto m3 = readPlain(record.request, problems);
    if (!m3)
        return answers::abandon("SRV002")(exchange);
    if (m3->type != typeM3)
        problems << QStringLiteral("type %1, expected M3").arg(m3->type);
    // One extra field is accepted only as [16], the certificate hash, read into the record below.
    std::vector<Expected> layout = {{0, 0x04}, {1, 0x04}, {2, 0x04}, {4, 0x04}, {6, 0x02}, {10, 0x04}, {12, 0x04}};
    if (m3->fields.size() == layout.size() + 1)
        layout.push_back({16, 0x04});
    if (!hasLayout(m3->fields, layout, QStringLiteral("M3"), problems))
        return answers::abandon("SRV002")(exchange);
    // Checked after the layout, so a malformed M3 gets SRV002 even without a handshake.
    if (!_session) {
        problems << QStringLiteral("no handshake");
        return answers::abandon("SRV006")(exchange);
    }

    const auto& f = m3->fields;
    record.userId = QString::fromUtf8(f[0].value);
    const QByteArray& B = f[1].value;
    const QByteArray& mac = f[2].value;
    record.secretKind = readInteger(f[4].value);
    record.fingerprintVersion = f[6].value;
    if (f.size() > 7)
        record.certificateHash = f[7].value;

    // The client's number and the answer's, whatever becomes of the request: the client counts both.
    const uint32_t expectedSequence = _session->nextSequence;
    // Set before any check, so a failing proof still uses two numbers and the next request must
    // carry expectedSequence + 2.
    record.replySequence = expectedSequence + 1;
    _session->nextSequence += 2;

    // The login secret: 00 02, 221 non-zero filler bytes, 00, the 32 secret bytes.
    const QByteArray block = _keys.decryptBlock(f[3].value);
    // f[3] is field [4]. Its index is 256 − 32 − 1 = 223: bytes 2..222 are the 221 filler bytes,
    // byte 223 must be zero, and bytes 224..255 are the secret.
    if (block.size() != rsaBlockSize) {
        problems
            << QStringLiteral("RSA: the encrypted secret is %1 bytes, not one 2048-bit number").arg(f[3].value.size());
    } else {
        const int separator = rsaBlockSize - secretSize - 1;
        if (block[0] != '\0' || block[1] != '\x02')
            problems << QStringLiteral("RSA block: header %1").arg(QString::fromLatin1(block.left(2).toHex()));
        if (block.mid(2, separator - 2).contains('\0'))
            problems << QStringLiteral("RSA block: zero byte in the filler");
        if (block[separator] != '\0')
            problems << QStringLiteral("RSA block: no zero byte before a 32-byte secret");
        // Taken even when the padding checks failed, so the record shows what was decrypted.
        record.secret = block.mid(separator + 1);
    }
    // Re-encoding must leave B unchanged: 80 01 fails, 00 80 01 passes.
    if (reference::srpEncode(B, true) != B)
        problems << QStringLiteral("B is not in the signed minimal form");

    const auto account = _accounts.find(record.userId);
    // The secret kind is checked only for known users; an unknown user gets retry once the other
    // checks pass.
    if (account != _accounts.end() && record.secretKind != (isPin(account->second.password) ? 2u : 1u))
        problems << QStringLiteral("secret kind %1").arg(record.secretKind.value_or(0));
    if (!problems.isEmpty())
        return answers::abandon("SRV002")(exchange);
    // An unknown user gets the same retry as a wrong password.
    if (account == _accounts.end())
        return answers::retry(0)(exchange);

    // p = salt | secret | 33-byte password hash | software fingerprint; its hash is x in the SRP
    // computation.
    const QByteArray p =
        _session->salt + record.secret +
        reference::passwordHash(account->second.idKind, account->second.userId, account->second.password) +
        softwareFingerprint;
    const QByteArray S = reference::srpServerSecret(reference::SrpGroup::standard(_keys.srpModulus, _keys.srpGenerator),
                                                    _session->a, p, B);
    // The session key is replaced before the proof is checked and stays even when the MAC does not
    // match.
    _session->K = reference::sha256(S);
    exchange.K = _session->K;
    // The proof is an HMAC under K over field [0], the user id as sent; a match means both sides
    // reached the same S.
    record.passwordAccepted = sameBytes(reference::hmacSha256(_session->K, f[0].value), mac);
    if (!record.passwordAccepted)
        return answers::retry(0)(exchange);

    // f[5] is field [10], the inner frame sealed under the new K.
    const reference::OpenedFrame inner = reference::openFrame(f[5].value, _session->K);
    if (!inner.error.isEmpty()) {
        problems << QStringLiteral("inner M3 frame: %1").arg(inner.error);
        return answers::abandon("SRV002")(exchange);
    }
    record.sequence = inner.sequence;
    if (inner.type != typeM3)
        problems << QStringLiteral("inner M3 type %1").arg(inner.type);
    // A wrong sequence is answered with SRV006 instead of SRV002.
    if (inner.sequence != expectedSequence) {
        problems << QStringLiteral("inner M3 sequence %1, expected %2").arg(inner.sequence).arg(expectedSequence);
        return answers::abandon("SRV006")(exchange);
    }
    // The inner body must be field [7] alone. Its identifiers are compared with
    // expectedIdentifiers only when the test set them.
    const auto innerFields = readBody(inner.body, problems);
    if (innerFields && hasLayout(*innerFields, {{7, 0x04}}, QStringLiteral("inner M3"), problems)) {
        record.identifiers = (*innerFields)[0].value;
        if (record.identifiers.size() != identifiersSize)
            problems << QStringLiteral("%1 identifier bytes").arg(record.identifiers.size());
        else if (!expectedIdentifiers.isEmpty() && record.identifiers != expectedIdentifiers)
            problems << QStringLiteral("identifiers differ");
    }
    if (!problems.isEmpty())
        return answers::abandon("SRV002")(exchange);

    // Type 106 with the account's chains in field [5], sealed with the reply sequence.
    return encryptedAnswer(exchange, typeCertificateList,
                           answers::body({answers::bytesField(5, certificateList(account->second.chains))}));
}

// Sequence numbers are taken before the frame is opened, so a rejected trigger also uses two. The
// frame must then carry type 112, a body with no fields, and the expected sequence.
HttpResponse ProtocolTestServer::ivrTrigger(ProtocolExchange& exchange) {
    ProtocolRecord& record = exchange.record;
    if (!_session) {
        record.problems << QStringLiteral("no handshake");
        return answers::abandon("SRV006")(exchange);
    }
    const uint32_t expectedSequence = _session->nextSequence;
    record.replySequence = expectedSequence + 1;
    _session->nextSequence += 2;

    const reference::OpenedFrame request = reference::openFrame(record.request, _session->K);
    if (!request.error.isEmpty()) {
        record.problems << QStringLiteral("112 frame: %1").arg(request.error);
        return answers::abandon("SRV002")(exchange);
    }
    record.sequence = request.sequence;
    if (request.type != typeTriggerIvr)
        record.problems << QStringLiteral("type %1, expected 112").arg(request.type);
    // Compared with the encoding of a body with no fields.
    if (request.body != answers::body())
        record.problems << QStringLiteral("112 body %1").arg(QString::fromLatin1(request.body.toHex()));
    if (request.sequence != expectedSequence) {
        record.problems << QStringLiteral("112 sequence %1, expected %2").arg(request.sequence).arg(expectedSequence);
        return answers::abandon("SRV006")(exchange);
    }
    if (!record.problems.isEmpty())
        return answers::abandon("SRV002")(exchange);
    return encryptedAnswer(exchange, typeIvrStatus, answers::body({answers::integerField(0, ivrStatus)}));
}

// Stores type and body so wrongSequence can reseal them with another number, then seals them with
// the reply sequence.
HttpResponse ProtocolTestServer::encryptedAnswer(ProtocolExchange& exchange, uint32_t type, const QByteArray& body) {
    exchange.normalType = type;
    exchange.normalBody = body;
    return answers::encrypted(type, body)(exchange);
}

} // namespace test
} // namespace tavlo
