// Writes the seed corpus of every fuzz target from the test fixtures: messages of every type, plain and in
// frames, certificates, lists and RSA keys made by OpenSSL, texts in both codecs, user ids, the transport's table of
// reply framings and proxy answers. Usage:
// fuzz_seeds <folder>; each target's seeds go to <folder>/<target>/. Seeds meant to be read whole are read
// here first, so that a change of format that turns them into refusals stops the generator rather than
// leaving the fuzzers at the first check.
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "certificates/didocertificate.h"
#include "certificates/usercertificates.h"
#include "deps/cpp_modules/ByteArray.h"
#include "halcrin/rsapublickey.h"
#include "protocol/httpreply.h"
#include "protocol/message.h"
#include "protocol/passwordhash.h"
#include "tests/fuzz/fuzztargets.h"
#include "tests/fuzz/httpreplyinput.h"
#include "tests/protocol/messagefixtures.h"
#include "tests/protocol/replyframings.h"
#include "tests/support/certificatebuilder.h"
#include "tests/support/testcertificates.h"
#include "tests/support/testder.h"

namespace {

class SeedWriter {
public:
    explicit SeedWriter(const QString& root) : _root(root) {}

    void add(const char* target, const std::string& label, const ConstSlice& bytes) {
        const QString folder = _root + QLatin1Char('/') + QString::fromUtf8(target);
        if (!QDir().mkpath(folder))
            throw std::runtime_error("cannot make " + folder.toStdString());
        QFile file(folder + QStringLiteral("/seed-") + QString::fromStdString(label));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(reinterpret_cast<const char*>(bytes.buf), qint64(bytes.s)) != qint64(bytes.s))
            throw std::runtime_error("cannot write " + file.fileName().toStdString());
    }

    void add(const char* target, const std::string& label, const std::string& text) {
        add(target, label, ConstSlice(reinterpret_cast<const byte*>(text.data()), uint32_t(text.size())));
    }

private:
    QString _root;
};

ByteArray bytesOf(const QByteArray& bytes) {
    return ByteArray(ConstSlice(reinterpret_cast<const byte*>(bytes.constData()), uint32_t(bytes.size())));
}

// Label text for a file name: letters and digits, the rest as dashes.
std::string label(const char* name) {
    std::string text(name);
    for (char& c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '-';
    return text;
}

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

// An RSA public key in both encodings: PKCS #1 RSAPublicKey and SubjectPublicKeyInfo.
std::vector<ByteArray> rsaKeyEncodings(unsigned bits) {
    const std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_RSA_gen(bits));
    if (!key)
        throw std::runtime_error("RSA key generation failed");
    std::vector<ByteArray> encodings;
    for (const auto encode : {+[](EVP_PKEY*k, unsigned char**out) { return i2d_PublicKey(k, out); },
                              +[](EVP_PKEY*k, unsigned char**out) { return i2d_PUBKEY(k, out); }}) {
        const int size = encode(key.get(), nullptr);
        if (size <= 0)
            throw std::runtime_error("RSA key encoding failed");
        ByteArray der(uint32_t(size), 0);
        unsigned char* out = der.buf;
        encode(key.get(), &out);
        encodings.push_back(der);
    }
    return encodings;
}

void messageSeeds(SeedWriter& seeds) {
    const ByteArray key = tavlo::fuzz::frameKey();
    const ByteArray iv = tavlo::fuzz::frameIv();
    for (const messagetest::MessageCase& c : messagetest::messageCases()) {
        const MessageBuilder builder = c.builder();
        const ByteArray plain = builder.buildPlain();
        seeds.add("message", label(c.name), plain);
        seeds.add("der", "body-" + label(c.name), sliceFrom(plain, 4));

        const ByteArray frame = builder.buildEncrypted(tavlo::fuzz::frameSequence, iv, key);
        Message(frame, tavlo::fuzz::frameSequence, key);
        seeds.add("frame", label(c.name), frame);
        // framemac: the frame without its HMAC, and the plaintext that the target encrypts itself.
        ByteArray withoutMac;
        withoutMac.append(byte(tavlo::fuzz::FrameMacCiphertext));
        withoutMac.append(ConstSlice(frame.buf, frame.s - 32));
        seeds.add("framemac", "ciphertext-" + label(c.name), withoutMac);
        ByteArray body;
        builder.serialize(body);
        ByteArray plaintext;
        plaintext.append(byte(tavlo::fuzz::FrameMacPlaintext));
        appendUInt32LE(plaintext, uint32_t(c.type));
        appendUInt32LE(plaintext, tavlo::fuzz::frameSequence);
        appendUInt32LE(plaintext, body.s);
        plaintext.append(body);
        seeds.add("framemac", "plaintext-" + label(c.name), plaintext);
    }
}

void certificateSeeds(SeedWriter& seeds) {
    const ByteArray shortNames =
        bytesOf(tavlo::test::makeTestCertificate(QStringLiteral("Anna Testesen"), QStringLiteral("anna@example.org")));
    // Long names need two-byte lengths inside the name and the extensions.
    const ByteArray longNames = bytesOf(tavlo::test::makeTestCertificate(
        QString(64, QLatin1Char('n')), QString(200, QLatin1Char('e')) + QStringLiteral("@example.org")));
    seeds.add("der", "certificate", shortNames);
    seeds.add("der", "certificate-long-names", longNames);
    seeds.add("certificate", "ec", shortNames);
    seeds.add("certificate", "ec-long-names", longNames);
    seeds.add("base64", "certificate", base64Encode(shortNames));
    seeds.add("base64", "certificate-lines", base64Encode(longNames, true));

    using namespace tavlo::test;
    const TestChain chain = standardChain();
    const std::vector<std::pair<const char*, QByteArray>> members = {
        {"root", chain.root}, {"intermediate", chain.intermediate}, {"user", chain.user}};
    for (const auto& member : members) {
        seeds.add("certificate", member.first, bytesOf(member.second));
        seeds.add("der", std::string("chain-") + member.first, bytesOf(member.second));
    }
    // A user certificate with every policy, several alternative names, BMP and multi-valued names, a
    // GeneralizedTime and a version 1 certificate without extensions.
    TestChain varied = standardChainSpecs();
    varied.userSpec.policies = {personPolicy, employeePolicy, companyPolicy, "1.2.3.4"};
    varied.userSpec.subjectAltNames = {"DNS:host.example", "email:a@example.org", "URI:https://x.example/"};
    varied.userSpec.subject.push_back(bmpAttribute("OU", QStringLiteral("Afdeling Æ")));
    varied.userSpec.notAfter = generalizedTime("20300101000000.5Z");
    varied.intermediateSpec.version1 = true;
    varied = build(varied);
    DidoCertificate(bytesOf(chain.user));
    DidoCertificate(bytesOf(varied.user));
    parseCertificate(bytesOf(varied.intermediate));
    seeds.add("certificate", "user-varied", bytesOf(varied.user));
    seeds.add("certificate", "version1", bytesOf(varied.intermediate));

    const QByteArray current("\x01", 1);
    const QByteArray other("\x02", 1);
    seeds.add("certificatelist", "one-chain",
              bytesOf(certificateList({{current, {chain.user, chain.intermediate, chain.root}}})));
    const ByteArray chains = bytesOf(certificateList({{current, {chain.root, chain.user, chain.intermediate}},
                                                      {other, {varied.user, varied.intermediate, chain.root}},
                                                      {other, {}}}));
    orderCertificateChain(UserCertificates(chains).chains().at(0).certificates);
    seeds.add("certificatelist", "chains", chains);
    seeds.add("certificatelist", "empty", bytesOf(certificateList({})));
}

void rsaSeeds(SeedWriter& seeds) {
    for (const unsigned bits : {512u, 2048u}) {
        const std::vector<ByteArray> encodings = rsaKeyEncodings(bits);
        RsaPublicKey::fromRsaPublicKey(encodings[0]);
        RsaPublicKey::fromSubjectPublicKeyInfo(encodings[1]);
        seeds.add("rsapublickey", "pkcs1-" + std::to_string(bits), encodings[0]);
        seeds.add("rsapublickey", "spki-" + std::to_string(bits), encodings[1]);
        seeds.add("der", "spki-" + std::to_string(bits), encodings[1]);
    }
}

void codecSeeds(SeedWriter& seeds) {
    const ByteArray sample = fromHex("00 01 7f 80 ff 10 20 30 40 50 60 70 80 90 a0 b0 c0 d0 e0 f0");
    seeds.add("hex", "lower", toHex(sample));
    seeds.add("hex", "upper", toHex(sample, true));
    seeds.add("hex", "spaced", std::string("00 01\t7F\n80 ff"));
    seeds.add("hex", "empty", std::string());
    for (uint32_t length = 0; length <= 4; ++length)
        seeds.add("base64", "length-" + std::to_string(length),
                  base64Encode(ByteArray(ConstSlice(sample.buf, length))));
    seeds.add("base64", "spaced", std::string("QU Jj\r\nZA=="));
}

// An id, a zero byte, a password.
void userIdSeeds(SeedWriter& seeds) {
    struct Login {
        const char* name;
        const char* id;
        const char* password;
        bool accepted;
    };
    const Login logins[] = {
        {"tavlo-number", "123-456 789", "Hemmelig1", true},
        {"cpr-number", "010203-1234", "123456", true},
        {"cpr-letter", "0102031A2B", "pw", true},
        {"alias", "anna.testesen@example.org", "Kodeord!", true},
        {"alias-quotes", "Anna \u2019s \u201Dx\u201D", "\u00E6\u00F8\u00E5", true},
        {"refused", "s\u00F8ren/", "pw", false},
    };
    for (const Login& login : logins) {
        if (login.accepted)
            PasswordHash(QString::fromUtf8(login.id), QString::fromUtf8(login.password));
        seeds.add("userid", login.name, std::string(login.id) + '\0' + login.password);
    }
}

// A mode byte (bit 0: a proxy's answer; bit 1: the connection ends after it), a byte that picks the sizes of the
// pieces it is fed in, then the bytes. The rows of many kB only pass bounds, which the fuzzer reaches from
// the small ones; they would make every input it tries as long.
void httpReplySeeds(SeedWriter& seeds) {
    using tavlo::fuzz::replyMode;
    // Written with the reader's own bounds where they are small enough to mutate, and with small bounds, which the
    // rows that reach a bound are built for.
    std::vector<tavlo::test::ReplyBounds> bounds = {{HttpReplyReader::maxHeadBytes, HttpReplyReader::maxBodyBytes}};
    bounds.insert(bounds.end(), tavlo::test::smallReplyBounds().begin(), tavlo::test::smallReplyBounds().end());
    for (const tavlo::test::ReplyBounds& b : bounds) {
        const std::string suffix = "-" + std::to_string(b.head) + "-" + std::to_string(b.body);
        const auto add = [&](const char* name, uint8_t flags, const QByteArray& bytes) {
            const int mode = replyMode(flags, b.head, b.body);
            if (mode < 0)
                throw std::runtime_error("the reply fuzzer has no bounds " + suffix.substr(1));
            if (bytes.size() <= 4096)
                seeds.add("httpreply", label(name) + suffix, bytesOf(QByteArray(1, char(mode)) + char(37) + bytes));
        };
        for (const tavlo::test::ReplyFraming& row : tavlo::test::replyFramings(b.head, b.body)) {
            HttpReplyReader reader(HttpReplyReader::Kind::Reply, b.head, b.body);
            reader.feed(row.reply);
            if (row.closes)
                reader.connectionEnded();
            if (row.refusal.empty() && reader.state() != HttpReplyReader::State::Done)
                throw std::runtime_error(std::string("the reply framing '") + row.name + "' is not read");
            add(row.name, row.closes ? tavlo::fuzz::replyConnectionEnds : 0, row.reply);
        }
        for (const tavlo::test::TunnelAnswer& row : tavlo::test::tunnelAnswers(b.head))
            add((std::string("proxy-") + row.name).c_str(), tavlo::fuzz::replyTunnelAnswer, row.answer);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    try {
        SeedWriter seeds(QString::fromLocal8Bit(argv[1]));
        messageSeeds(seeds);
        certificateSeeds(seeds);
        rsaSeeds(seeds);
        codecSeeds(seeds);
        userIdSeeds(seeds);
        httpReplySeeds(seeds);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fuzz_seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
