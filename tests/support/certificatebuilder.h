#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QByteArray>
#include <QString>

namespace tavlo {
namespace test {

// The fixed test keys of tests/data/certificates, so that every certificate made from them is the same on
// every run (RSA PKCS #1 v1.5 signatures are deterministic).
enum class TestKey { Root, Intermediate, User, Other, Ec };

// One attribute of a distinguished name. field is OpenSSL's short name ("CN", "O", "C") or a dotted OID;
// stringType the DER string type (V_ASN1_UTF8STRING, V_ASN1_PRINTABLESTRING, V_ASN1_BMPSTRING, ...), into
// which the builder encodes the text itself: UTF-8, UTF-16BE, UCS-4BE, or one octet per character for the
// one-octet types. sameSet puts the attribute into the RDN of the attribute before it.
struct NameAttribute {
    std::string field;
    int stringType;
    QString value;
    bool sameSet = false;
};
using TestName = std::vector<NameAttribute>;

NameAttribute utf8Attribute(const std::string& field, const QString& value);
NameAttribute printableAttribute(const std::string& field, const QString& value);
NameAttribute bmpAttribute(const std::string& field, const QString& value);

// A Time element: its tag (V_ASN1_UTCTIME or V_ASN1_GENERALIZEDTIME) and its content octets exactly as they
// are to be written, well-formed or not.
struct TestTime {
    int type;
    QByteArray text;
};
TestTime utcTime(const QByteArray& text);
TestTime generalizedTime(const QByteArray& text);

// What a certificate is to hold. The issuer's name and key are given apart, so that a test can build chains
// whose names do or do not match.
struct CertificateSpec {
    uint64_t serial = 1;
    bool version1 = false; // no version element and no extensions
    TestName subject;
    TestName issuer; // empty: self-issued, the subject
    TestKey key = TestKey::User;
    TestKey issuerKey = TestKey::Root;
    TestTime notBefore = utcTime("250101000000Z");
    TestTime notAfter = utcTime("280101000000Z");
    bool ca = false;
    std::vector<std::string> policies;        // dotted OIDs, in this order
    std::vector<std::string> subjectAltNames; // OpenSSL's configuration form: "email:a@b.example", "DNS:x"
};

// Builds, signs (SHA-256 with the issuer's key) and DER-encodes the certificate with OpenSSL.
QByteArray makeCertificate(const CertificateSpec& spec);

// The issuing service's policies for persons, employees and companies.
inline const std::string personPolicy = "1.2.208.169.1.1.1.1";
inline const std::string employeePolicy = "1.2.208.169.1.1.1.2";
inline const std::string companyPolicy = "1.2.208.169.1.1.1.3";

// A root, an issuing CA and a person's certificate under it, with fixed names, serials and dates.
struct TestChain {
    CertificateSpec rootSpec;
    CertificateSpec intermediateSpec;
    CertificateSpec userSpec;
    QByteArray root;
    QByteArray intermediate;
    QByteArray user;
};
// The specs of the standard chain, for a test to change before building.
TestChain standardChainSpecs();
// Builds the three certificates from their specs.
TestChain build(TestChain chain);
inline TestChain standardChain() {
    return build(standardChainSpecs());
}
// The standard chain for another person, or another certificate of the same one: the user certificate with its
// own serial number, holder name (CN) and start of validity.
TestChain personChain(uint64_t serial, const QString& holder, const TestTime& notBefore);

} // namespace test
} // namespace tavlo
