// Writes the seed corpus of every fuzz target from the test fixtures: messages of every type, certificates
// and RSA keys made by OpenSSL, and texts in both codecs. Usage: fuzz_seeds <folder>; each target's seeds
// go to <folder>/<target>/.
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

#include "deps/cpp_modules/ByteArray.h"
#include "protocol/message.h"
#include "tests/protocol/messagefixtures.h"
#include "tests/support/testcertificates.h"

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
    for (const messagetest::MessageCase& c : messagetest::messageCases()) {
        const ByteArray plain = c.builder().buildPlain();
        seeds.add("message", label(c.name), plain);
        seeds.add("der", "body-" + label(c.name), sliceFrom(plain, 4));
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
    seeds.add("base64", "certificate", base64Encode(shortNames));
    seeds.add("base64", "certificate-lines", base64Encode(longNames, true));
}

void rsaSeeds(SeedWriter& seeds) {
    for (const unsigned bits : {512u, 2048u}) {
        const std::vector<ByteArray> encodings = rsaKeyEncodings(bits);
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
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fuzz_seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
