// Extensions, certificate policies and the e-mail address of the subjectAltName.

#include <optional>
#include <stdexcept>
#include <string>

#include <openssl/objects.h>

#include <gtest/gtest.h>

#include "Asn1/Asn1Reader.h"
#include "certificates/extensions.h"
#include "certificates/x509certificate.h"
#include "deps/cpp_modules/exceptions.h"
#include "tests/certificates/opensslview.h"
#include "tests/support/certificatebuilder.h"
#include "tests/support/testder.h"

using certtest::bytes;
using certtest::qbytes;
using namespace tavlo::test;

namespace {

// These are only the content octets of the OIDs, without tag and length, because that is the form
// the tests compare against Extension::oid and pass to find.
const QByteArray subjectAltNameOid = QByteArray::fromHex("551d11");
const QByteArray policiesOid = QByteArray::fromHex("551d20");

// The flag is passed already encoded. An empty QByteArray leaves the BOOLEAN out entirely, and a
// hand-built BOOLEAN of the wrong length can be put in to test refusal.
QByteArray extension(const QByteArray& oid, const QByteArray& flag, const QByteArray& value) {
    return derSequence({derElement(0x06, oid), flag, derElement(0x04, value)});
}

// parseExtensions reads one element, and the atEnd check confirms it consumed the whole input
// rather than stopping early.
Extensions decodeExtensions(const QByteArray& der) {
    const ByteArray data = bytes(der);
    asn1::Asn1Reader reader(data);
    Extensions result = parseExtensions(reader);
    EXPECT_TRUE(reader.atEnd());
    return result;
}

// A certificate whose extension list is replaced by the given extensions.
QByteArray withExtensions(const std::vector<QByteArray>& extensions) {
    // The last element of the TBS part is replaced with an explicit [3] tag (0xA3) around a
    // SEQUENCE of the given extensions, and the whole certificate is then re-encoded.
    OpenCertificate open = openCertificate(standardChain().user);
    open.tbs.back() = derElement(0xA3, derSequence(extensions));
    return open.encode();
}

// The content octets of a dotted OID, as OpenSSL encodes it.
QByteArray oidContents(const std::string& dotted) {
    // With no_name set to 1, OBJ_txt2obj accepts only numeric dotted text. OBJ_get0_data returns
    // the content octets without tag or length; they are copied into the QByteArray before the
    // object is freed.
    ASN1_OBJECT* object = OBJ_txt2obj(dotted.c_str(), 1);
    EXPECT_NE(object, nullptr) << dotted;
    const QByteArray contents(reinterpret_cast<const char*>(OBJ_get0_data(object)), int(OBJ_length(object)));
    ASN1_OBJECT_free(object);
    return contents;
}

// A certificatePolicies value is a SEQUENCE of PolicyInformation elements, each one already
// encoded by the caller.
QByteArray policies(const std::vector<QByteArray>& informations) {
    return derSequence(informations);
}

// Builds a PolicyInformation holding only the policy OID, with no qualifier SEQUENCE after it.
QByteArray policy(const std::string& dotted) {
    return derSequence({derElement(0x06, oidContents(dotted))});
}

} // namespace

TEST(ParseExtension, ReadsTheCriticalFlag) {
    struct Case {
        const char* name;
        QByteArray flag;
        bool critical;
    };
    // When the BOOLEAN is absent, critical is false. Any non-zero octet counts as true, 01
    // included and not only FF. The value 3000 is an empty SEQUENCE and must come back unchanged.
    const Case cases[] = {
        {"absent", QByteArray(), false},
        {"FF", derElement(0x01, QByteArray::fromHex("ff")), true},
        {"01 counts as true", derElement(0x01, QByteArray::fromHex("01")), true},
        {"00", derElement(0x01, QByteArray::fromHex("00")), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ByteArray der = bytes(extension(policiesOid, c.flag, QByteArray::fromHex("3000")));
        asn1::Asn1Reader reader(der);
        const Extension parsed = parseExtension(reader);
        EXPECT_EQ(qbytes(parsed.oid), policiesOid);
        EXPECT_EQ(parsed.critical, c.critical);
        EXPECT_EQ(qbytes(parsed.value), QByteArray::fromHex("3000"));
        EXPECT_TRUE(reader.atEnd());
    }
}

TEST(ParseExtension, RefusesMalformedExtensions) {
    struct Case {
        const char* name;
        QByteArray der;
        const char* error;
    };
    // A BOOLEAN must be exactly one octet long, whether the error is two octets or zero. For
    // "position 7": the outer SEQUENCE header takes 2 octets and the OID element takes 2 + 3 more,
    // so the BIT STRING tag sits at offset 7.
    const Case cases[] = {
        {"BOOLEAN of two octets", extension(policiesOid, derElement(0x01, QByteArray::fromHex("ffff")), "x"),
         "Invalid length of BOOLEAN"},
        {"BOOLEAN of no octets", extension(policiesOid, derElement(0x01, QByteArray()), "x"),
         "Invalid length of BOOLEAN"},
        {"no value", derSequence({derElement(0x06, policiesOid)}), "Unexpected end of data"},
        {"value not an OCTET STRING", derSequence({derElement(0x06, policiesOid), derElement(0x03, "x")}),
         "Expected tag 04 but got tag 03 at position 7"},
        {"something after the value",
         derSequence({derElement(0x06, policiesOid), derElement(0x04, "x"), derElement(0x05, QByteArray())}),
         "Expected end of data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ByteArray der = bytes(c.der);
        asn1::Asn1Reader reader(der);
        try {
            parseExtension(reader);
            ADD_FAILURE() << "parsed";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}

// Three extensions are decoded, two of them with the same OID.
TEST(Extensions, FindReturnsACopyOfTheFirstMatch) {
    const Extensions extensions = decodeExtensions(derSequence({
        extension(QByteArray::fromHex("551d0f"), QByteArray(), "usage"),
        extension(policiesOid, QByteArray(), "first"),
        extension(policiesOid, derElement(0x01, QByteArray::fromHex("ff")), "second"),
    }));
    ASSERT_EQ(extensions.size(), 3u);
    // The first of two entries with the same OID wins. The second, even though it is marked
    // critical, is never returned.
    const std::optional<Extension> found = extensions.find(bytes(policiesOid));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(qbytes(found->value), QByteArray("first"));
    // OIDs are matched by exact byte equality, so neither a shorter OID nor a longer one
    // (551d2000) finds the extension.
    EXPECT_FALSE(extensions.find(bytes(QByteArray::fromHex("551d"))).has_value()) << "a prefix is no match";
    EXPECT_FALSE(extensions.find(bytes(QByteArray::fromHex("551d2000"))).has_value());
    EXPECT_TRUE(decodeExtensions(derSequence({})).empty());
}

// The extension found stays valid after the certificate that held it is gone.
TEST(Extensions, FoundExtensionOutlivesTheList) {
    // The certificate here is a temporary that is gone at the end of this statement. The value
    // held in found is then compared with a second, independent parse.
    const std::optional<Extension> found =
        parseCertificate(bytes(standardChain().user)).extensions.find(bytes(subjectAltNameOid));
    ASSERT_TRUE(found.has_value());
    const Extensions fresh = parseCertificate(bytes(standardChain().user)).extensions;
    EXPECT_EQ(found->value, fresh.find(bytes(subjectAltNameOid))->value);
}

TEST(CertificatePolicies, ContainsIsAPrefixTestOnWholeArcs) {
    struct Case {
        std::string policy;
        bool person;
        bool employee;
        bool company;
    };
    // Deeper arcs under a policy still match it. Arcs 10, 20 and 129, whose dotted text begins
    // like a policy's text, match none, and neither does the bare parent 1.2.208.169.1.1.1. A
    // match therefore needs the whole policy's arcs as a leading part of the OID, not a textual
    // prefix.
    const Case cases[] = {
        {personPolicy, true, false, false},
        {employeePolicy, false, true, false},
        {companyPolicy, false, false, true},
        {"1.2.208.169.1.1.1.1.3", true, false, false},
        {"1.2.208.169.1.1.1.2.4", false, true, false},
        {"1.2.208.169.1.1.1.3.200.7", false, false, true},
        {"1.2.208.169.1.1.1.10", false, false, false},
        {"1.2.208.169.1.1.1.20", false, false, false},
        {"1.2.208.169.1.1.1.129", false, false, false},
        {"1.2.208.169.1.1.1", false, false, false},
        {"1.2.208.169.1.1.2.1", false, false, false},
        {"2.5.29.32.0", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.policy);
        const CertificatePolicies parsed = parseCertificatePolicies(bytes(policies({policy(c.policy)})));
        ASSERT_EQ(parsed.size(), 1u);
        // The stored OID must equal OpenSSL's own encoding of the dotted text, byte for byte.
        EXPECT_EQ(qbytes(parsed[0]), oidContents(c.policy));
        EXPECT_EQ(parsed.containsPersonPolicy(), c.person);
        EXPECT_EQ(parsed.containsEmployeePolicy(), c.employee);
        EXPECT_EQ(parsed.containsCompanyPolicy(), c.company);
        EXPECT_TRUE(parsed.contains(parsed[0])) << "an equal OID matches";
    }
}

// The first policy carries one qualifier SEQUENCE, which is skipped. Only the two policy OIDs are
// kept, so size is 2 and an empty outer SEQUENCE gives an empty list.
TEST(CertificatePolicies, ReadsEveryPolicyAndSkipsQualifiers) {
    const QByteArray qualifiers = derSequence({derSequence(
        {derElement(0x06, QByteArray::fromHex("2b06010505070201")), derElement(0x16, "https://example.org/cps")})});
    const CertificatePolicies parsed = parseCertificatePolicies(bytes(
        policies({derSequence({derElement(0x06, oidContents(personPolicy)), qualifiers}), policy(companyPolicy)})));
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_TRUE(parsed.containsPersonPolicy());
    EXPECT_TRUE(parsed.containsCompanyPolicy());
    EXPECT_FALSE(parsed.containsEmployeePolicy());
    EXPECT_TRUE(parseCertificatePolicies(bytes(policies({}))).empty());
}

TEST(CertificatePolicies, RefusesMalformedValues) {
    struct Case {
        const char* name;
        QByteArray value;
        const char* error;
    };
    // After the OID only one optional SEQUENCE may follow. An IA5String there, or a second
    // SEQUENCE, is left unread and gives "Expected end of data". So does a trailing zero octet
    // after the outer list. A SET tag in place of the outer SEQUENCE fails at position 0.
    const Case cases[] = {
        {"qualifiers not a SEQUENCE",
         policies({derSequence({derElement(0x06, oidContents(personPolicy)), derElement(0x16, "x")})}),
         "Expected end of data"},
        {"two qualifier SEQUENCEs",
         policies({derSequence({derElement(0x06, oidContents(personPolicy)), derSequence({}), derSequence({})})}),
         "Expected end of data"},
        {"octets after the list", policies({policy(personPolicy)}) + QByteArray(1, '\0'), "Expected end of data"},
        {"policy without an OID", policies({derSequence({})}), "Unexpected end of data"},
        {"not a SEQUENCE", derElement(0x31, QByteArray()), "Expected tag 30 but got tag 31 at position 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            parseCertificatePolicies(bytes(c.value));
            ADD_FAILURE() << "parsed";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}

TEST(SubjectAltNameEmail, TakesTheOneRfc822Name) {
    struct Case {
        const char* name;
        std::vector<std::string> altNames; // empty: no extension at all
        QString expected;
        bool null;
    };
    // The two empty results differ. An extension with no rfc822Name gives a null QString, while a
    // certificate without the extension gives an empty but non-null one. Both still compare equal
    // to QString().
    const Case cases[] = {
        {"e-mail only", {"email:anna@example.org"}, QStringLiteral("anna@example.org"), false},
        {"DNS name before the e-mail", {"DNS:mail.example.org", "email:bo@example.org"}, "bo@example.org", false},
        {"e-mail between other names",
         {"URI:https://example.org/", "email:c@example.org", "IP:127.0.0.1"},
         "c@example.org",
         false},
        {"DNS name only", {"DNS:mail.example.org"}, QString(), true},
        {"no subjectAltName", {}, QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CertificateSpec spec = standardChainSpecs().userSpec;
        spec.subjectAltNames = c.altNames;
        const QByteArray der = makeCertificate(spec);
        const QString email = parseCertificate(bytes(der)).subjectAltNameEmail();
        EXPECT_EQ(email.isNull(), c.null);
        EXPECT_EQ(email, c.expected);
        // OpenSSL's view is the cross-check. value(0) yields an empty QString when OpenSSL finds
        // no address, which matches both empty cases.
        const QStringList openSsl = certtest::readWithOpenSsl(der).emails;
        EXPECT_EQ(openSsl.value(0), c.expected);
    }
}

TEST(SubjectAltNameEmail, RawForms) {
    struct Case {
        const char* name;
        QByteArray generalNames;
        QString expected;
        const char* error;
    };
    // Tag 0x81 is the rfc822Name choice of GeneralName, and 0xA4 is a constructed directoryName.
    // The cut case passes length 18 explicitly (13 octets of address, one zero and 4 more) so the
    // zero octet stays in the data; the result ends at that zero. Octet E6 is read as Latin-1.
    const Case cases[] = {
        {"two rfc822Names", derSequence({derElement(0x81, "a@example.org"), derElement(0x81, "b@example.org")}),
         QString(), "Multiple RFC822Names in Subject-Alternative-Name"},
        {"cut at a zero octet", derSequence({derElement(0x81, QByteArray("a@example.org\0evil", 18))}),
         QStringLiteral("a@example.org"), nullptr},
        {"Latin-1 octets", derSequence({derElement(0x81, QByteArray("\xe6@example.org", 13))}),
         QStringLiteral("æ@example.org"), nullptr},
        {"empty address", derSequence({derElement(0x81, QByteArray())}), QStringLiteral(""), nullptr},
        {"constructed directoryName skipped",
         derSequence({derElement(0xA4, derSequence({})), derElement(0x81, "d@example.org")}),
         QStringLiteral("d@example.org"), nullptr},
        {"octets after the GeneralNames", derSequence({derElement(0x81, "a@example.org")}) + QByteArray(1, '\0'),
         QString(), "Expected end of data"},
        {"not a SEQUENCE", derElement(0x81, "a@example.org"), QString(),
         "Expected tag 30 but got tag 81 at position 0"},
        {"cut short", derSequence({derElement(0x81, "a@example.org")}).chopped(1), QString(), "Unexpected end of data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const X509Certificate certificate =
            parseCertificate(bytes(withExtensions({extension(subjectAltNameOid, QByteArray(), c.generalNames)})));
        // A null error pointer selects the success branch. There the result must also be non-null,
        // even for the empty address.
        if (c.error) {
            try {
                certificate.subjectAltNameEmail();
                ADD_FAILURE() << "read";
            } catch (const std::exception& e) {
                EXPECT_STREQ(e.what(), c.error);
            }
        } else {
            const QString email = certificate.subjectAltNameEmail();
            EXPECT_EQ(email, c.expected);
            EXPECT_FALSE(email.isNull());
        }
    }
}

// Only the first subjectAltName counts; a second one, even with an error in it, is not read.
TEST(SubjectAltNameEmail, OnlyTheFirstExtensionCounts) {
    // The second extension's value is not DER, yet no error is raised, because the search stops at
    // the first subjectAltName.
    const X509Certificate certificate = parseCertificate(bytes(withExtensions({
        extension(subjectAltNameOid, QByteArray(), derSequence({derElement(0x81, "first@example.org")})),
        extension(subjectAltNameOid, QByteArray(), "not DER"),
    })));
    EXPECT_EQ(certificate.subjectAltNameEmail(), QStringLiteral("first@example.org"));
}
