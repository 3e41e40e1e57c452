// The certificate parser held to what OpenSSL reads from the same bytes, on certificates that OpenSSL made
// and on ones patched into forms that it will not write.

#include <ctime>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <openssl/asn1.h>

#include <gtest/gtest.h>

#include "Asn1/Asn1Reader.h"
#include "certificates/x509certificate.h"
#include "deps/cpp_modules/exceptions.h"
#include "tests/certificates/opensslview.h"
#include "tests/support/certificatebuilder.h"
#include "tests/support/mutations.h"
#include "tests/support/testder.h"
#include "tests/support/testenvironment.h"

using certtest::bytes;
using certtest::qbytes;
using namespace tavlo::test;

namespace {

// One certificate to run through the parser, named for SCOPED_TRACE.
struct CertificateCase {
    const char* name;
    QByteArray der;
};

// The standard user certificate's spec with only the subject replaced, so any difference in
// parsing comes from the name.
CertificateSpec withSubject(TestName subject) {
    CertificateSpec spec = standardChainSpecs().userSpec;
    spec.subject = std::move(subject);
    return spec;
}

// The standard user spec with only the validity times replaced. The TestTime values choose between
// UTCTime and GeneralizedTime.
CertificateSpec withTimes(TestTime notBefore, TestTime notAfter) {
    CertificateSpec spec = standardChainSpecs().userSpec;
    spec.notBefore = std::move(notBefore);
    spec.notAfter = std::move(notAfter);
    return spec;
}

// The shared corpus for the OpenSSL comparison and the damage test. It covers the three chain
// roles, a version 1 certificate without extensions, an EC key, alternative names, every string
// type in a name, long names, an empty name and the time encodings.
std::vector<CertificateCase> certificateCases() {
    const TestChain chain = standardChain();
    CertificateSpec version1 = standardChainSpecs().userSpec;
    version1.version1 = true;
    CertificateSpec ecKey = standardChainSpecs().userSpec;
    ecKey.key = TestKey::Ec;
    CertificateSpec alternativeNames = standardChainSpecs().userSpec;
    // Three alternative names of two kinds, so the extension value holds more than one
    // GeneralName.
    alternativeNames.subjectAltNames = {"DNS:mail.example.org", "email:ida@example.org", "DNS:example.org"};
    return {
        {"root", chain.root},
        {"intermediate", chain.intermediate},
        {"user", chain.user},
        {"version 1, no extensions", makeCertificate(version1)},
        {"elliptic-curve key", makeCertificate(ecKey)},
        {"DNS and e-mail alternative names", makeCertificate(alternativeNames)},
        {"every string type", makeCertificate(withSubject({
                                  bmpAttribute("CN", QStringLiteral("Łukasz Żółć")),
                                  {"O", V_ASN1_T61STRING, QStringLiteral("Århus Ølbryggeri")},
                                  {"OU", V_ASN1_UNIVERSALSTRING, QStringLiteral("Afdeling \U0001D518")},
                                  {"emailAddress", V_ASN1_IA5STRING, QStringLiteral("lz@example.org")},
                                  printableAttribute("C", QStringLiteral("DK")),
                              }))},
        {"two-octet lengths inside the name",
         makeCertificate(withSubject(
             {utf8Attribute("O", QString(300, QChar(0x00E6))), utf8Attribute("CN", QStringLiteral("Lang"))}))},
        {"empty name", makeCertificate(withSubject({}))},
        {"UTCTime at the edges of 1950 and 2049",
         makeCertificate(withTimes(utcTime("500101000000Z"), utcTime("491231235959Z")))},
        {"GeneralizedTime before 1950 and after 2049",
         makeCertificate(withTimes(generalizedTime("19491231235959Z"), generalizedTime("20500101000000Z")))},
        {"UTCTime without seconds", makeCertificate(withTimes(utcTime("2503011200Z"), utcTime("2803011159Z")))},
    };
}

} // namespace

// Every field is compared with what OpenSSL reads from the same bytes, including the raw DER of
// both names and of the key. Extensions are compared one by one in order, and both times must
// carry UTC as their time spec.
TEST(ParseCertificate, ReadsWhatOpenSslReads) {
    for (const CertificateCase& c : certificateCases()) {
        SCOPED_TRACE(c.name);
        const certtest::OpenSslView expected = certtest::readWithOpenSsl(c.der);
        const X509Certificate parsed = parseCertificate(bytes(c.der));

        EXPECT_EQ(parsed.serialNumber, expected.serialNumber);
        EXPECT_EQ(parsed.signatureAlgorithm, expected.signatureAlgorithm);
        EXPECT_EQ(parsed.issuer, expected.issuer);
        EXPECT_EQ(qbytes(parsed.issuerDer), expected.issuerDer);
        EXPECT_EQ(parsed.subject, expected.subject);
        EXPECT_EQ(qbytes(parsed.subjectDer), expected.subjectDer);
        EXPECT_EQ(qbytes(parsed.subjectPublicKeyInfo), expected.subjectPublicKeyInfo);
        EXPECT_EQ(parsed.notBefore, expected.notBefore);
        EXPECT_EQ(parsed.notAfter, expected.notAfter);
        EXPECT_EQ(parsed.notBefore.timeSpec(), Qt::UTC);
        EXPECT_EQ(parsed.notAfter.timeSpec(), Qt::UTC);
        // ASSERT, not EXPECT, because the loop below indexes both lists by the same position.
        ASSERT_EQ(parsed.extensions.size(), expected.extensions.size());
        for (size_t i = 0; i < parsed.extensions.size(); ++i) {
            EXPECT_EQ(qbytes(parsed.extensions[i].oid), expected.extensions[i].oid);
            EXPECT_EQ(parsed.extensions[i].critical, expected.extensions[i].critical);
            EXPECT_EQ(qbytes(parsed.extensions[i].value), expected.extensions[i].value);
        }
    }
}

// Checks decoded text and structure against the standard user certificate: three RDNs, the last
// with two attributes, and names with letters beyond ASCII.
TEST(ParseCertificate, NamesDecodeToTheWrittenText) {
    const X509Certificate user = parseCertificate(bytes(standardChain().user));
    ASSERT_EQ(user.subject.size(), 3);
    EXPECT_EQ(user.subject[2].size(), 2) << "common name and serial number share one RDN";
    EXPECT_EQ(user.subject.commonName(), QStringLiteral("Søren Ærbø Østergård"));
    EXPECT_EQ(user.subject[2][1].value, QStringLiteral("PID:9208-2002-2-123456789012"));
    EXPECT_EQ(user.issuer.commonName(), QStringLiteral("Tavlo Test Udstedende CA 1"));
    // The serial is the INTEGER's content octets, not a number.
    EXPECT_EQ(user.serialNumber, QByteArray::fromHex("5a3c0f01"));
    EXPECT_EQ(user.notAfter, QDateTime(QDate(2028, 3, 1), QTime(11, 59, 59), Qt::UTC));
}

// The positive serial 0x80 is written with a leading zero octet, which stays.
TEST(ParseCertificate, SerialKeepsItsLeadingZero) {
    CertificateSpec spec = standardChainSpecs().userSpec;
    spec.serial = 0x80;
    // The parser keeps the content octets as written rather than trimming them to a minimal
    // unsigned form.
    EXPECT_EQ(parseCertificate(bytes(makeCertificate(spec))).serialNumber, QByteArray::fromHex("0080"));
}

// Patched forms: the fields read are those of the unpatched certificate.
TEST(ParseCertificate, AcceptsWhatOpenSslWillNotWrite) {
    const QByteArray user = standardChain().user;
    struct Case {
        const char* name;
        // The patch edits the TBS as a list of encoded elements. Going by the patches below: 0
        // version, 1 serial, 4 validity, 6 public key and last the extensions element.
        std::function<void(OpenCertificate&)> patch;
        size_t extensions;
    };
    const Case cases[] = {
        {"issuer and subject unique identifiers",
         [](OpenCertificate& c) {
             // Inserts the issuer [1] and subject [2] unique identifiers just before the
             // extensions, their place in the TBS. Each content starts with the BIT STRING's
             // unused-bits octet 00.
             c.tbs.insert(c.tbs.end() - 1, {derElement(0x81, QByteArray::fromHex("00a1b2")),
                                            derElement(0x82, QByteArray::fromHex("00c3d4"))});
         },
         4},
        {"subject unique identifier alone",
         [](OpenCertificate& c) { c.tbs.insert(c.tbs.end() - 1, derElement(0x82, QByteArray::fromHex("00ff"))); }, 4},
        {"unique identifiers without extensions",
         [](OpenCertificate& c) {
             // Replaces the extensions with an issuer unique identifier and then adds a subject
             // one, so the TBS ends with identifiers and no extensions are read.
             c.tbs.back() = derElement(0x81, QByteArray::fromHex("0001"));
             c.tbs.push_back(derElement(0x82, QByteArray::fromHex("0002")));
         },
         0},
        {"version element with other content",
         [](OpenCertificate& c) { c.tbs[0] = derElement(0xA0, QByteArray::fromHex("0401ff0500")); }, 4},
        {"more after the two times in the validity",
         [](OpenCertificate& c) {
             // A NULL after the two times inside the validity SEQUENCE is allowed, and the times
             // read are unchanged.
             c.tbs[4] = derElement(0x30, derContents(c.tbs[4]) + derElement(0x05, QByteArray()));
         },
         4},
    };
    const X509Certificate original = parseCertificate(bytes(user));
    // Four extensions is the baseline for the counts in the cases; a case that drops the
    // extensions expects 0.
    ASSERT_EQ(original.extensions.size(), 4u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenCertificate open = openCertificate(user);
        c.patch(open);
        // encode() writes the patched elements back with new lengths, so only the patched part
        // differs.
        const X509Certificate parsed = parseCertificate(bytes(open.encode()));
        EXPECT_EQ(parsed.serialNumber, original.serialNumber);
        EXPECT_EQ(parsed.issuer, original.issuer);
        EXPECT_EQ(parsed.subject, original.subject);
        EXPECT_EQ(parsed.notBefore, original.notBefore);
        EXPECT_EQ(parsed.notAfter, original.notAfter);
        EXPECT_EQ(parsed.subjectPublicKeyInfo, original.subjectPublicKeyInfo);
        EXPECT_EQ(parsed.extensions.size(), c.extensions);
    }
}

TEST(ParseCertificate, RefusesBrokenStructure) {
    const QByteArray user = standardChain().user;
    struct Case {
        const char* name;
        std::function<QByteArray()> der;
        const char* error;
    };
    // Each case builds its DER lazily from a fresh copy of the user certificate, so patches never
    // pile up.
    auto patched = [&user](std::function<void(OpenCertificate&)> patch) {
        return [&user, patch] {
            OpenCertificate open = openCertificate(user);
            patch(open);
            return open.encode();
        };
    };
    const Case cases[] = {
        {"octets after the certificate", [&] { return user + QByteArray(1, '\0'); }, "Expected end of data"},
        {"a second certificate after the first", [&] { return user + user; }, "Expected end of data"},
        {"cut short", [&] { return user.left(user.size() - 1); }, "Unexpected end of data"},
        {"nothing", [] { return QByteArray(); }, "Unexpected end of data"},
        {"an element after the signature",
         [&] {
             // The certificate's three outer elements, TBS, signature algorithm and signature,
             // reused to add or drop one.
             const std::vector<QByteArray> outer = derChildren(derContents(user));
             return derSequence({outer[0], outer[1], outer[2], derElement(0x05, QByteArray())});
         },
         "Expected end of data"},
        {"no signature",
         [&] {
             const std::vector<QByteArray> outer = derChildren(derContents(user));
             return derSequence({outer[0], outer[1]});
         },
         "Unexpected end of data"},
        {"an element after the extensions",
         patched([](OpenCertificate& c) { c.tbs.push_back(derElement(0x84, QByteArray(1, 'x'))); }),
         "Expected end of data"},
        {"more inside the extensions element", patched([](OpenCertificate& c) {
             c.tbs.back() = derElement(0xA3, derContents(c.tbs.back()) + derElement(0x05, QByteArray()));
         }),
         "Expected end of data"},
        {"unique identifiers in the wrong order", patched([](OpenCertificate& c) {
             // The subject identifier [2] comes before the issuer one [1]. After [2] only the
             // extensions are expected, so the [1] is left over as extra data.
             c.tbs.insert(c.tbs.end() - 1,
                          {derElement(0x82, QByteArray::fromHex("00")), derElement(0x81, QByteArray::fromHex("00"))});
         }),
         "Expected end of data"},
        {"serial number as an OCTET STRING", patched([](OpenCertificate& c) { c.tbs[1][0] = 0x04; }),
         "Expected tag 02 but got tag 04 at position 13"},
        {"one time only",
         patched([](OpenCertificate& c) { c.tbs[4] = derElement(0x30, derChildren(derContents(c.tbs[4]))[0]); }),
         "Unexpected end of data"},
        {"time as an OCTET STRING", patched([](OpenCertificate& c) {
             // The first time is turned into an OCTET STRING while the second is kept. The
             // reported expected tag is 18, GeneralizedTime.
             c.tbs[4] = derElement(0x30, derElement(0x04, "250101000000Z") + derChildren(derContents(c.tbs[4]))[1]);
         }),
         "Expected tag 18"},
        {"public key as a BIT STRING", patched([](OpenCertificate& c) { c.tbs[6][0] = 0x03; }), "Expected tag 30"},
        {"indefinite length", [&] { return QByteArray::fromHex("3080") + user.mid(4); },
         "Indefinite length encoding is not supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ByteArray der = bytes(c.der());
        try {
            parseCertificate(der);
            ADD_FAILURE() << "parsed";
        } catch (const std::exception& e) {
            // A prefix check, as in the list tests, because the reader appends tag and position
            // details.
            EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
        }
    }
}

// Every damaged form ends in one of the parser's own exceptions, never in a read outside the input.
TEST(ParseCertificate, DamagedInputEndsInAnException) {
    // A fixed seed, and rounds go round-robin through the corpus, so each case is damaged about
    // 3000 / 15 = 200 times. Only parse_error and out_of_range may escape.
    std::mt19937 random(20250301);
    const std::vector<CertificateCase> cases = certificateCases();
    for (int round = 0; round < 3000; ++round) {
        const QByteArray& original = cases[size_t(round) % cases.size()].der;
        const ByteArray damaged = mutate(bytes(original), random, 200);
        try {
            parseCertificate(damaged);
        } catch (const asn1::parse_error&) {
        } catch (const std::out_of_range&) {
        }
    }
}

TEST(ReadAsn1Time, AcceptsExactlyTheZuluForms) {
    struct Case {
        int tag;
        const char* text;
        // An invalid QDateTime marks a case that must be refused, so one table holds both kinds.
        QDateTime expected; // invalid: refused
    };
    // Builds the expected UTC instant, with milliseconds optional.
    auto at = [](int y, int mo, int d, int h, int mi, int s, int ms = 0) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
    };
    // Accepted forms: UTCTime with or without seconds, and GeneralizedTime with up to three
    // fraction digits, always ending in 'Z'. 00 reads as 2000, a leap year, so 000229 is valid
    // while 250229 is not. 2025-03-30 and 2025-10-26 02:30 are the gap and overlap days in
    // Copenhagen.
    const Case cases[] = {
        {0x17, "491231235959Z", at(2049, 12, 31, 23, 59, 59)},
        {0x17, "500101000000Z", at(1950, 1, 1, 0, 0, 0)},
        {0x17, "000229120000Z", at(2000, 2, 29, 12, 0, 0)},
        {0x17, "2503011200Z", at(2025, 3, 1, 12, 0, 0)},
        {0x17, "250330023000Z", at(2025, 3, 30, 2, 30, 0)},
        {0x17, "251026023000Z", at(2025, 10, 26, 2, 30, 0)},
        {0x18, "20250330023000Z", at(2025, 3, 30, 2, 30, 0)},
        {0x18, "19491231235959Z", at(1949, 12, 31, 23, 59, 59)},
        {0x18, "99991231235959Z", at(9999, 12, 31, 23, 59, 59)},
        {0x18, "20250101120000.5Z", at(2025, 1, 1, 12, 0, 0, 500)},
        {0x18, "20250101120000.05Z", at(2025, 1, 1, 12, 0, 0, 50)},
        {0x18, "20250101120000.123Z", at(2025, 1, 1, 12, 0, 0, 123)},
        {0x17, "2501011200+0100", QDateTime()},
        {0x17, "250101120000+0100", QDateTime()},
        {0x17, "250101120000", QDateTime()},
        {0x17, "250101120000z", QDateTime()},
        {0x17, "25010112000Z", QDateTime()},
        {0x17, "251301120000Z", QDateTime()},
        {0x17, "250229120000Z", QDateTime()},
        {0x17, "250101240000Z", QDateTime()},
        {0x17, "250101126000Z", QDateTime()},
        {0x17, "250101120060Z", QDateTime()},
        {0x17, "2501011200 0Z", QDateTime()},
        {0x17, "25010112+1-0Z", QDateTime()},
        {0x17, "", QDateTime()},
        {0x18, "2025010112000Z", QDateTime()},
        {0x18, "202501011200Z", QDateTime()},
        {0x18, "20250101120000Z0", QDateTime()},
        {0x18, "20250101120000.Z", QDateTime()},
        {0x18, "20250101120000.1234Z", QDateTime()},
        {0x18, "20250101120000,5Z", QDateTime()},
        {0x18, "20250101120000+0100", QDateTime()},
        {0x18, "00000101000000Z", QDateTime()},
        {0x18, "20250101120000.5+0100", QDateTime()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ByteArray der = bytes(derElement(c.tag, c.text));
        asn1::Asn1Reader reader(der);
        if (c.expected.isValid()) {
            const QDateTime time = readAsn1Time(reader);
            EXPECT_EQ(time, c.expected);
            EXPECT_EQ(time.timeSpec(), Qt::UTC);
            // Checks the milliseconds separately, so a lost fraction is named in the failure.
            EXPECT_EQ(time.time().msec(), c.expected.time().msec());
            // Reading consumes the whole element.
            EXPECT_TRUE(reader.atEnd());
        } else {
            try {
                readAsn1Time(reader);
                ADD_FAILURE() << "accepted";
            } catch (const std::out_of_range& e) {
                // Format errors are out_of_range with a message per tag, unlike the parse_error
                // thrown for a wrong tag.
                EXPECT_STREQ(e.what(),
                             c.tag == 0x17 ? "UTCTime has invalid format" : "GeneralizedTime has invalid format");
            }
        }
    }
}

TEST(ReadAsn1Time, OtherTagsAreTagErrors) {
    const ByteArray der = bytes(derElement(0x04, "250101120000Z"));
    asn1::Asn1Reader reader(der);
    try {
        readAsn1Time(reader);
        FAIL() << "accepted";
    } catch (const asn1::parse_error& e) {
        // The reader tries UTCTime and then GeneralizedTime, and the error names the last tag it
        // expected.
        EXPECT_STREQ(e.what(), "Expected tag 18 but got tag 04 at position 0");
    }
}

// The clock fields of the certificate are the UTC instant, whatever zone the machine is in, also for a
// local time that does not exist (the spring gap) or exists twice (the autumn overlap).
TEST(ReadAsn1Time, MachineTimeZoneChangesNothing) {
    const char* zones[] = {"Europe/Copenhagen", "America/New_York", "Pacific/Kiritimati", "UTC"};
    // Copenhagen's spring gap and autumn overlap, New York's spring gap (2025-03-09), and the
    // lower UTCTime limit.
    const char* texts[] = {"250330023000Z", "251026023000Z", "250309023000Z", "500101000000Z"};
    // The UTC instants of the texts above. For example 2025-01-01 is 1735689600; add 88 days
    // (7603200) and 2.5 hours (9000) to get 1743301800. 1950-01-01 lies 20 × 365.25 days before
    // 1970, which is −631152000.
    const qint64 seconds[] = {1743301800, 1761445800, 1741487400, -631152000};
    for (const char* zone : zones) {
        SCOPED_TRACE(zone);
        const ScopedEnvironmentVariable tz("TZ", zone);
        // The C library reads TZ only when tzset runs, so it must follow each change for
        // local-time conversions to see the new zone.
        tzset();
        for (size_t i = 0; i < std::size(texts); ++i) {
            const ByteArray der = bytes(derElement(0x17, texts[i]));
            asn1::Asn1Reader reader(der);
            EXPECT_EQ(readAsn1Time(reader).toSecsSinceEpoch(), seconds[i]) << texts[i];
        }
    }
    // The scoped TZ was restored at the end of the last iteration; this reloads it so later tests
    // run in the machine's real zone.
    tzset();
}
