// The parsed user certificate: its policies, its RSA key and its e-mail address.

#include <memory>
#include <stdexcept>
#include <string>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include "certificates/didocertificate.h"
#include "deps/cpp_modules/exceptions.h"
#include "tests/certificates/opensslview.h"
#include "tests/support/certificatebuilder.h"
#include "tests/support/opensslptr.h"
#include "tests/support/testder.h"

using certtest::bytes;
using certtest::qbytes;
using namespace tavlo::test;

namespace {

// Starts from the standard chain's user spec and replaces only its policy OIDs and subjectAltName
// entries.
CertificateSpec userWith(std::vector<std::string> policies, std::vector<std::string> altNames) {
    CertificateSpec spec = standardChainSpecs().userSpec;
    spec.policies = std::move(policies);
    spec.subjectAltNames = std::move(altNames);
    return spec;
}

// The same user certificate with its extension list replaced.
QByteArray withExtensions(const std::vector<QByteArray>& extensions) {
    OpenCertificate open = openCertificate(standardChain().user);
    // The last TBS element is replaced by an explicit [3] wrapper around a SEQUENCE of exactly the
    // given extensions, so the test controls their number and order, duplicates included.
    open.tbs.back() = derElement(0xA3, derSequence(extensions));
    return open.encode();
}

QByteArray policiesExtension(const QByteArray& policies, bool critical = false) {
    // Builds an extension as a SEQUENCE of the identifier element, an optional BOOLEAN TRUE (tag
    // 01, content ff), and the policies wrapped in an OCTET STRING (tag 04).
    std::vector<QByteArray> parts = {derElement(0x06, QByteArray::fromHex("551d20"))};
    if (critical)
        parts.push_back(derElement(0x01, QByteArray::fromHex("ff")));
    parts.push_back(derElement(0x04, policies));
    return derSequence(parts);
}

QByteArray policyList(const std::vector<QByteArray>& oids) {
    std::vector<QByteArray> informations;
    for (const QByteArray& oid : oids)
        informations.push_back(derSequence({derElement(0x06, oid)}));
    return derSequence(informations);
}

// Raw OID contents without tag and length, wrapped by derElement(0x06, …); the tests below expect
// them to set the person and company flags.
const QByteArray personOid = QByteArray::fromHex("2a8150812901010101");
const QByteArray companyOid = QByteArray::fromHex("2a8150812901010103");

// The modulus and exponent as OpenSSL reads them from the certificate's key, minimal big-endian.
std::pair<QByteArray, QByteArray> openSslKey(const QByteArray& der) {
    auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    // d2i_X509 advances p past the parsed bytes. OpenSslPtr frees the certificate, and
    // X509_get0_pubkey returns a key the certificate still owns.
    const OpenSslPtr<X509, X509_free> certificate(d2i_X509(nullptr, &p, long(der.size())));
    EVP_PKEY* key = X509_get0_pubkey(certificate.get());
    auto number = [key](const char* name) {
        BIGNUM* value = nullptr;
        EXPECT_EQ(EVP_PKEY_get_bn_param(key, name, &value), 1);
        // BN_num_bytes gives the minimal length, so the bytes carry no leading zero; the test
        // expects toBytes to give the same form.
        QByteArray out(BN_num_bytes(value), '\0');
        BN_bn2bin(value, reinterpret_cast<unsigned char*>(out.data()));
        BN_free(value);
        return out;
    };
    return {number(OSSL_PKEY_PARAM_RSA_N), number(OSSL_PKEY_PARAM_RSA_E)};
}

} // namespace

TEST(DidoCertificate, PolicyFlags) {
    struct Case {
        const char* name;
        std::vector<std::string> policies;
        bool person;
        bool employee;
        bool company;
    };
    // By these cases, a policy counts when it equals a flag's policy or lies below it. A sibling
    // sharing only a leading digit, the parent, a foreign policy or no extension sets nothing, and
    // several matching policies set several flags.
    const Case cases[] = {
        {"person", {personPolicy}, true, false, false},
        {"employee", {employeePolicy}, false, true, false},
        {"company", {companyPolicy}, false, false, true},
        {"person and company", {"2.5.29.32.0", personPolicy, companyPolicy}, true, false, true},
        {"below the employee policy", {"1.2.208.169.1.1.1.2.4"}, false, true, false},
        {"a sibling that starts with the same digit", {"1.2.208.169.1.1.1.20"}, false, false, false},
        {"the parent of the three", {"1.2.208.169.1.1.1"}, false, false, false},
        {"another issuer's policy", {"2.16.840.1.101.3.2.1.48.1"}, false, false, false},
        {"no policies extension", {}, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DidoCertificate certificate(bytes(makeCertificate(userWith(c.policies, {"email:a@example.org"}))));
        EXPECT_EQ(certificate.isPersonCertificate, c.person);
        EXPECT_EQ(certificate.isEmployeeCertificate, c.employee);
        EXPECT_EQ(certificate.isCompanyCertificate, c.company);
    }
}

// Only the first certificatePolicies extension counts, and its critical flag does not.
TEST(DidoCertificate, FirstPoliciesExtensionOnly) {
    // The first extension is marked critical and names the company policy; the second names the
    // person policy and is ignored.
    const DidoCertificate certificate(bytes(withExtensions(
        {policiesExtension(policyList({companyOid}), true), policiesExtension(policyList({personOid}))})));
    EXPECT_TRUE(certificate.isCompanyCertificate);
    EXPECT_FALSE(certificate.isPersonCertificate);
}

TEST(DidoCertificate, EmailAddress) {
    struct Case {
        const char* name;
        std::vector<std::string> altNames;
        bool pointer;
        QString email;
        bool null;
    };
    // There are three outcomes: a pointer to the address, a pointer to a null QString when
    // subjectAltName has no e-mail entry, and a null pointer when there is no subjectAltName at
    // all.
    const Case cases[] = {
        {"e-mail", {"DNS:example.org", "email:anna@example.org"}, true, QStringLiteral("anna@example.org"), false},
        {"DNS name only", {"DNS:example.org"}, true, QString(), true},
        {"no subjectAltName", {}, false, QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DidoCertificate certificate(bytes(makeCertificate(userWith({personPolicy}, c.altNames))));
        ASSERT_EQ(certificate.email != nullptr, c.pointer);
        if (c.pointer) {
            EXPECT_EQ(*certificate.email, c.email);
            EXPECT_EQ(certificate.email->isNull(), c.null);
        }
    }
}

TEST(DidoCertificate, KeyIsWhatOpenSslReads) {
    const QByteArray der = standardChain().user;
    const DidoCertificate certificate(bytes(der));
    const auto [modulus, exponent] = openSslKey(der);
    // A 256-byte modulus is a 2048-bit key. The common-name check also confirms that the non-ASCII
    // characters decode intact.
    EXPECT_EQ(modulus.size(), 256);
    EXPECT_EQ(qbytes(certificate.publicKey.n.toBytes()), modulus);
    EXPECT_EQ(qbytes(certificate.publicKey.e.value.toBytes()), exponent);
    EXPECT_EQ(certificate.x509.subject.commonName(), QStringLiteral("Søren Ærbø Østergård"));
}

TEST(DidoCertificate, CertificateWithoutExtensions) {
    CertificateSpec spec = standardChainSpecs().userSpec;
    // A version 1 certificate has no extensions, so no policy flag is set and no e-mail pointer
    // exists.
    spec.version1 = true;
    const DidoCertificate certificate(bytes(makeCertificate(spec)));
    EXPECT_FALSE(certificate.isPersonCertificate || certificate.isEmployeeCertificate ||
                 certificate.isCompanyCertificate);
    EXPECT_EQ(certificate.email, nullptr);
}

TEST(DidoCertificate, RefusesWhatItCannotRead) {
    CertificateSpec ecKey = standardChainSpecs().userSpec;
    ecKey.key = TestKey::Ec;
    struct Case {
        const char* name;
        QByteArray der;
        const char* error;
    };
    // The cases cover the key type, duplicate e-mail addresses, malformed policies, and "3000", an
    // empty SEQUENCE at which reading runs out of data.
    const Case cases[] = {
        {"elliptic-curve key", makeCertificate(ecKey), "Expected tag 05 but got tag 06"},
        {"two e-mail addresses", makeCertificate(userWith({personPolicy}, {"email:a@example.org", "email:b@x.org"})),
         "Multiple RFC822Names in Subject-Alternative-Name"},
        {"policy qualifiers that are not a SEQUENCE",
         withExtensions({policiesExtension(
             derSequence({derSequence({derElement(0x06, personOid), derElement(0x16, "https://example.org/")})}))}),
         "Expected end of data"},
        {"policies that are no SEQUENCE", withExtensions({policiesExtension(derElement(0x06, personOid))}),
         "Expected tag 30 but got tag 06 at position 0"},
        {"not a certificate", QByteArray::fromHex("3000"), "Unexpected end of data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            DidoCertificate certificate(bytes(c.der));
            ADD_FAILURE() << "built";
        } catch (const std::exception& e) {
            // rfind at position 0 makes the expected text a prefix of what(), so extra detail
            // after it is allowed.
            EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
        }
    }
}

// A copy shares the e-mail string and reads the same fields.
TEST(DidoCertificate, CopiesShareTheEmail) {
    const DidoCertificate original(bytes(standardChain().user));
    const DidoCertificate copy = original;
    // Equal raw pointers mean the copy holds the very same string object as the original.
    EXPECT_EQ(copy.email.get(), original.email.get());
    EXPECT_EQ(copy.x509.subject, original.x509.subject);
    EXPECT_TRUE(copy.publicKey.n == original.publicKey.n);
    EXPECT_EQ(copy.isPersonCertificate, original.isPersonCertificate);
}
