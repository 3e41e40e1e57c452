/*
 * Makes a self-signed certificate with OpenSSL and returns it DER-encoded. The key, the
 * certificate and each extension are held by unique_ptr with Deleter, so they are freed on every
 * path, including when check throws. Each OpenSSL call is checked as it is made, and any failure
 * throws runtime_error naming the step. The order matters: the subject is filled before the issuer
 * copies it, and the extensions are added before signing. Encoding comes after signing.
 */
#include "tests/support/testcertificates.h"

#include <memory>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace tavlo {
namespace test {

namespace {

// Lets unique_ptr release an OpenSSL object through that type's own free function, so nothing
// leaks when a later check throws.
template <typename T, void (*Free)(T*)> struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Extension = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;

void check(bool ok, const char* step) {
    if (!ok)
        throw std::runtime_error(std::string("makeTestCertificate: ") + step);
}

// The type tells OpenSSL how to read the value's bytes, ASCII or UTF-8. The length is passed
// explicitly, so the value needs no terminating NUL. With -1 the entry is appended after the
// others.
void addText(X509_NAME* name, const char* field, int type, const QByteArray& value) {
    check(X509_NAME_add_entry_by_txt(name, field, type, reinterpret_cast<const unsigned char*>(value.constData()),
                                     int(value.size()), -1, 0) == 1,
          field);
}

void addExtension(X509* certificate, int nid, const QByteArray& value) {
    X509V3_CTX context;
    // Both the issuer and the subject are this certificate, so extensions that refer to the issuer
    // resolve to itself.
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    // The value is read as configuration text: "critical,CA:FALSE" marks the extension critical
    // and sets CA to false.
    const Extension extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value.constData()));
    check(extension != nullptr && X509_add_ext(certificate, extension.get(), -1) == 1, "extension");
}

} // namespace

QByteArray makeTestCertificate(const QString& commonName, const QString& email) {
    const Key key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key");
    const Certificate certificate(X509_new());
    check(certificate != nullptr, "certificate");
    X509* x = certificate.get();
    check(X509_set_version(x, X509_VERSION_3) == 1, "version");
    check(ASN1_INTEGER_set_uint64(X509_get_serialNumber(x), 0x1F2E3D4C5B6A7988ULL) == 1, "serial");
    check(X509_gmtime_adj(X509_getm_notBefore(x), 0) != nullptr, "notBefore");
    // The certificate is valid from now until 365 × 24 × 3600 = 31,536,000 seconds later.
    check(X509_gmtime_adj(X509_getm_notAfter(x), 365L * 24 * 3600) != nullptr, "notAfter");
    check(X509_set_pubkey(x, key.get()) == 1, "public key");
    X509_NAME* name = X509_get_subject_name(x);
    addText(name, "C", MBSTRING_ASC, "DK");
    addText(name, "O", MBSTRING_UTF8, QStringLiteral("Prøvecenter Ærø").toUtf8());
    addText(name, "CN", MBSTRING_UTF8, commonName.toUtf8());
    // The issuer is copied from the subject, so all three subject entries must be in place before
    // this line.
    check(X509_set_issuer_name(x, name) == 1, "issuer");
    addExtension(x, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(x, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    addExtension(x, NID_subject_alt_name, "email:" + email.toUtf8());
    // Signing covers every field set above, so it must come last.
    check(X509_sign(x, key.get(), EVP_sha256()) > 0, "signature");

    // The first call, with no output buffer, only measures the encoding. The second writes into
    // der, advances out and must return the same size.
    const int size = i2d_X509(x, nullptr);
    check(size > 0, "encoding");
    QByteArray der(size, '\0');
    auto* out = reinterpret_cast<unsigned char*>(der.data());
    check(i2d_X509(x, &out) == size, "encoding");
    return der;
}

} // namespace test
} // namespace tavlo
