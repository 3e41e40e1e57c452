/*
 * Builds a small certificate hierarchy in memory with OpenSSL for network tests. Each
 * TestCertificateAuthority generates a P-256 key and a self-signed root. issue() then creates a
 * fresh key and a certificate signed with that root's key, and both results reach Qt through a PEM
 * round trip. OpenSSL objects live in unique_ptr with matching deleters, so a check that throws
 * part way through frees what was already allocated. TestPki derives its variants from one base
 * request, and testPki() hands out a single instance.
 */
#include "tests/support/testpki.h"

#include <stdexcept>
#include <string>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace tavlo {
namespace test {

namespace {

// Custom deleters let unique_ptr release OpenSSL objects on every path, including when check
// throws between allocation and use.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertificatePtr = std::unique_ptr<X509, CertificateFree>;
using BioPtr = std::unique_ptr<BIO, BioFree>;

// Turns an OpenSSL status into an exception naming the step, for example "test PKI: serial number
// failed".
void check(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(std::string("test PKI: ") + what + " failed");
}

KeyPtr newKey() {
    KeyPtr key(EVP_EC_gen("P-256"));
    check(key != nullptr, "EC key generation");
    return key;
}

// Reads the memory BIO's buffer without taking it over; the QByteArray constructor copies the
// bytes, so the BIO can be freed once the caller is done.
QByteArray bioContents(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, static_cast<int>(size));
}

QSslCertificate toQt(X509* certificate) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    check(bio && PEM_write_bio_X509(bio.get(), certificate) == 1, "PEM export of a certificate");
    const QSslCertificate result(bioContents(bio.get()), QSsl::Pem);
    check(!result.isNull(), "import of a certificate into Qt");
    return result;
}

// The key is written as unencrypted PEM (no cipher, no passphrase) and read back as an EC private
// key, which matches what newKey generates.
QSslKey toQt(EVP_PKEY* key) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    check(bio && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "PEM export of a key");
    const QSslKey result(bioContents(bio.get()), QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
    check(!result.isNull(), "import of a key into Qt");
    return result;
}

// Adds the fixed organisation before the common name; the common name goes in as UTF-8 with an
// explicit byte length.
void setName(X509_NAME* name, const QString& commonName) {
    const QByteArray utf8 = commonName.toUtf8();
    check(X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Tavlo Tests"), -1,
                                     -1, 0) == 1,
          "organisation name");
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(utf8.data()),
                                     utf8.size(), -1, 0) == 1,
          "common name");
}

void setSerialAndDates(X509* certificate, const QDateTime& notBefore, const QDateTime& notAfter) {
    std::unique_ptr<BIGNUM, decltype(&BN_free)> serial(BN_new(), BN_free);
    // 64 random bits with the top bit forced to one, so every serial is positive and exactly 64
    // bits long.
    check(serial && BN_rand(serial.get(), 64, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY) == 1, "serial number");
    check(BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate)) != nullptr, "serial number");
    check(ASN1_TIME_set(X509_getm_notBefore(certificate), static_cast<time_t>(notBefore.toSecsSinceEpoch())) != nullptr,
          "start of validity");
    check(ASN1_TIME_set(X509_getm_notAfter(certificate), static_cast<time_t>(notAfter.toSecsSinceEpoch())) != nullptr,
          "end of validity");
}

// The context names both issuer and subject, so values such as "hash" and "keyid:always" can be
// computed from those certificates. X509_add_ext stores a copy, so the local extension is freed
// whether or not adding succeeded.
void addExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    check(extension != nullptr, "extension");
    const int added = X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
    check(added == 1, "adding an extension");
}

} // namespace

// Holds the OpenSSL key and certificate for the authority's whole lifetime, because issue() signs
// with them later.
struct TestCertificateAuthority::Keys {
    KeyPtr key;
    CertificatePtr certificate;
};

TestCertificateAuthority::TestCertificateAuthority(const QString& commonName) : _keys(std::make_unique<Keys>()) {
    _keys->key = newKey();
    _keys->certificate.reset(X509_new());
    X509* certificate = _keys->certificate.get();
    check(certificate != nullptr && X509_set_version(certificate, X509_VERSION_3) == 1, "CA certificate");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The root is backdated two days and stays valid for ten years, so it covers the default
    // request window of one day back to two years ahead.
    setSerialAndDates(certificate, now.addDays(-2), now.addYears(10));
    setName(X509_get_subject_name(certificate), commonName);
    check(X509_set_issuer_name(certificate, X509_get_subject_name(certificate)) == 1, "CA issuer");
    // The public key must be set before the subject key identifier extension, because "hash" is
    // computed from it.
    check(X509_set_pubkey(certificate, _keys->key.get()) == 1, "CA public key");
    addExtension(certificate, certificate, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(certificate, certificate, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(certificate, certificate, NID_subject_key_identifier, "hash");
    check(X509_sign(certificate, _keys->key.get(), EVP_sha256()) > 0, "CA signature");
    _certificate = toQt(certificate);
}

TestCertificateAuthority::~TestCertificateAuthority() = default;

QSslCertificate TestCertificateAuthority::certificate() const {
    return _certificate;
}

TestIdentity TestCertificateAuthority::issue(const TestCertificateRequest& request) const {
    const KeyPtr key = newKey();
    const CertificatePtr owned(X509_new());
    X509* certificate = owned.get();
    check(certificate != nullptr, "certificate");
    check(X509_set_version(certificate, request.version == 1 ? X509_VERSION_1 : X509_VERSION_3) == 1, "version");
    setSerialAndDates(certificate, request.notBefore, request.notAfter);
    setName(X509_get_subject_name(certificate), request.commonName);
    check(X509_set_issuer_name(certificate, X509_get_subject_name(_keys->certificate.get())) == 1, "issuer");
    check(X509_set_pubkey(certificate, key.get()) == 1, "public key");
    if (request.version != 1) {
        addExtension(certificate, _keys->certificate.get(), NID_basic_constraints, "critical,CA:FALSE");
        addExtension(certificate, _keys->certificate.get(), NID_key_usage, "critical,digitalSignature");
        addExtension(certificate, _keys->certificate.get(), NID_ext_key_usage, "serverAuth");
        // "keyid:always" copies the root's subject key identifier, which the constructor always
        // adds.
        addExtension(certificate, _keys->certificate.get(), NID_authority_key_identifier, "keyid:always");
        QStringList names;
        for (const QString& dns : request.dnsNames)
            names << QStringLiteral("DNS:") + dns;
        for (const QString& ip : request.ipAddresses)
            names << QStringLiteral("IP:") + ip;
        if (!names.isEmpty())
            addExtension(certificate, _keys->certificate.get(), NID_subject_alt_name,
                         names.join(QLatin1Char(',')).toStdString());
    }
    // Signed with the authority's key, not the new key, so the chain leads back to the root.
    check(X509_sign(certificate, _keys->key.get(), EVP_sha256()) > 0, "signature");
    return TestIdentity{toQt(certificate), toQt(key.get())};
}

// ca and otherCa are built by their member initialisers before this body runs. Each variant copies
// the base request and changes one thing.
TestPki::TestPki() {
    const QString loopback = QStringLiteral("127.0.0.1");
    TestCertificateRequest request;
    request.commonName = loopback;
    request.dnsNames = {testServerHostName};
    request.ipAddresses = {loopback};
    good = ca.issue(request);
    fromOtherCa = otherCa.issue(request);

    TestCertificateRequest past = request;
    past.notBefore = QDateTime::currentDateTimeUtc().addYears(-2);
    past.notAfter = QDateTime::currentDateTimeUtc().addYears(-1);
    expired = ca.issue(past);

    TestCertificateRequest byName = request;
    byName.commonName = testServerHostName;
    named = ca.issue(byName);

    TestCertificateRequest otherName = request;
    otherName.commonName = QStringLiteral("other.tavlo.test");
    cnMismatch = ca.issue(otherName);

    TestCertificateRequest old = request;
    old.version = 1;
    version1 = ca.issue(old);
}

// A function-local static is built on the first call only, and that initialisation is thread-safe.
// Every later call returns the same certificates, so key generation happens once per process.
const TestPki& testPki() {
    static const TestPki pki;
    return pki;
}

} // namespace test
} // namespace tavlo
