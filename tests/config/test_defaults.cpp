// The compiled-in key material, checked against OpenSSL: its forms and lengths, and the SRP group against
// OpenSSL's own copy of the 1024-bit group of RFC 5054.
#define OPENSSL_SUPPRESS_DEPRECATED // SRP_get_default_gN: the group table is all this test takes from it

#include <cstring>
#include <memory>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/srp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QRegularExpression>

#include "config/fileconfiguration.h"
#include "config/internal/defaults.h"
#include "tests/config/settingsfixture.h"

namespace {

using DefaultsTest = SettingsFixture;

// Deleter for the pointer below, so a parsed certificate is freed with X509_free even when an
// assertion returns early from a test.
struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

// A certificate parsed by OpenSSL, or null; the whole input must be one certificate.
X509Ptr parseCertificate(const QByteArray& der) {
    // d2i_X509 moves this pointer past the bytes it consumed, so afterwards it shows where the
    // first certificate ended.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.constData());
    X509Ptr certificate(d2i_X509(nullptr, &p, der.size()));
    // d2i_X509 stops after one certificate, so trailing bytes would otherwise pass unnoticed. Any
    // such bytes make the whole input count as no certificate.
    if (certificate && p != reinterpret_cast<const unsigned char*>(der.constData()) + der.size())
        return nullptr;
    return certificate;
}

TEST_F(DefaultsTest, TextForms) {
    struct Case {
        const char* text;
        const char* pattern;
        size_t length;
    };
    // Lengths are in characters. 588 and 258 hex digits are 294 and 129 bytes. 44 and 172 base64
    // characters are the padded forms of 32 and 128 bytes. These match the decoded sizes checked
    // in the tests below.
    const Case cases[] = {
        {configdefaults::serverOuterPublicKey, "^[0-9A-F]+$", 588},
        {configdefaults::serverInnerPublicKey, "^[0-9A-F]+$", 588},
        {configdefaults::srpModulus, "^[0-9A-F]+$", 258},
        {configdefaults::hParams, "^[A-Za-z0-9+/]+=*$", 44},
        {configdefaults::sigParams, "^[A-Za-z0-9+/]+=*$", 172},
        {configdefaults::paramCert, "^[A-Za-z0-9+/]+=*$", 0},
        {configdefaults::sslRootCert, "^[A-Za-z0-9+/]+=*(,[A-Za-z0-9+/]+=*){2}$", 0},
    };
    for (const Case& c : cases) {
        const QRegularExpression pattern(QString::fromLatin1(c.pattern));
        EXPECT_TRUE(pattern.match(QString::fromLatin1(c.text)).hasMatch()) << c.text;
        // A length of 0 means this test fixes no length, as for the certificates. The root list's
        // pattern instead requires exactly three comma-separated base64 items.
        if (c.length != 0) {
            EXPECT_EQ(std::strlen(c.text), c.length) << c.text;
        }
    }
}

TEST_F(DefaultsTest, ServerKeysAre2048BitRsaSubjectPublicKeyInfo) {
    const FileConfiguration configuration;
    const ByteArray outer = configuration.serverOuterPublicKey();
    const ByteArray inner = configuration.serverInnerPublicKey();
    EXPECT_NE(outer, inner);
    for (const ByteArray& key : {outer, inner}) {
        // 294 bytes is the usual DER size of a 2048-bit RSA SubjectPublicKeyInfo.
        ASSERT_EQ(key.size(), 294u);
        const unsigned char* p = key.begin();
        EVP_PKEY* parsed = d2i_PUBKEY(nullptr, &p, key.size());
        ASSERT_NE(parsed, nullptr);
        // The parser advances p over what it read. Reaching the end means no bytes follow the key.
        EXPECT_EQ(p, key.begin() + key.size());
        EXPECT_EQ(EVP_PKEY_get_base_id(parsed), EVP_PKEY_RSA);
        EXPECT_EQ(EVP_PKEY_get_bits(parsed), 2048);
        EVP_PKEY_free(parsed);
    }
}

TEST_F(DefaultsTest, SrpModulusIsTheRfc5054SafePrime) {
    const ByteArray modulus = FileConfiguration().srpModulus();
    ASSERT_EQ(modulus.size(), 129u);
    // The first of the 129 bytes is zero, so the number still has 1024 bits, which BN_num_bits
    // confirms below.
    EXPECT_EQ(modulus[0], 0);

    BIGNUM* n = BN_bin2bn(modulus.begin(), static_cast<int>(modulus.size()), nullptr);
    ASSERT_NE(n, nullptr);
    // OpenSSL's table of RFC 5054 groups is looked up by the group's bit size, given as text.
    const SRP_gN* group = SRP_get_default_gN("1024");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(BN_cmp(n, group->N), 0);
    EXPECT_EQ(BN_num_bits(n), 1024);

    // q = (n - 1) / 2. n is odd, so the shift halves exactly. n is a safe prime when both n and q
    // are prime.
    BIGNUM* q = BN_dup(n);
    ASSERT_TRUE(BN_sub_word(q, 1) && BN_rshift1(q, q));
    // BN_check_prime returns -1 on error, so comparing with 1 also fails the test when the check
    // itself fails.
    EXPECT_EQ(BN_check_prime(n, nullptr, nullptr), 1);
    EXPECT_EQ(BN_check_prime(q, nullptr, nullptr), 1);
    BN_free(q);
    BN_free(n);
}

TEST_F(DefaultsTest, ParametersAndCertificates) {
    const FileConfiguration configuration;
    EXPECT_EQ(configuration.hParams().size(), 32u);
    EXPECT_EQ(configuration.sigParams().size(), 128u);
    EXPECT_TRUE(parseCertificate(toQByteArray(configuration.paramCert())));

    const QList<QSslCertificate> roots = configuration.sslRootCertificates();
    ASSERT_EQ(roots.size(), 3);
    QStringList subjects;
    for (const QSslCertificate& root : roots) {
        const X509Ptr certificate = parseCertificate(root.toDer());
        ASSERT_TRUE(certificate);
        EXPECT_GT(X509_check_ca(certificate.get()), 0);
        // Passing the same certificate as issuer and subject checks that it is self-issued, as a
        // root is.
        EXPECT_EQ(X509_check_issued(certificate.get(), certificate.get()), X509_V_OK);
        subjects << root.subjectDisplayName();
    }
    // Three distinct display names show the list holds three different roots rather than one
    // repeated.
    subjects.removeDuplicates();
    EXPECT_EQ(subjects.size(), 3);
}

} // namespace
