// Distinguished names: decoding of every string type, comparison and look-up.

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "Asn1/Asn1Reader.h"
#include "certificates/name.h"
#include "certificates/x509certificate.h"
#include "deps/cpp_modules/exceptions.h"
#include "tests/certificates/opensslview.h"
#include "tests/support/certificatebuilder.h"
#include "tests/support/logcapture.h"
#include "tests/support/testder.h"

using certtest::bytes;
using namespace tavlo::test;

namespace {

// These are the OID content octets without tag and length, matching the form
// AttributeTypeAndValue::type holds.
const QByteArray commonNameOid = QByteArray::fromHex("550403");
const QByteArray organisationOid = QByteArray::fromHex("55040a");

// Builds an AttributeTypeAndValue SEQUENCE of the OID and one value element with the given tag.
// The tag is an int, so a two-octet tag such as 0x1F2A can be passed in.
QByteArray attribute(const QByteArray& oid, int tag, const QByteArray& value) {
    return derSequence({derElement(0x06, oid), derElement(tag, value)});
}

// The attributes are concatenated in the order given, with no DER sorting of SET members. This
// lets the order-keeping test control what is encoded.
QByteArray rdn(const std::vector<QByteArray>& attributes) {
    QByteArray contents;
    for (const QByteArray& a : attributes)
        contents += a;
    return derElement(0x31, contents);
}

// parseName reads one element, and the atEnd check confirms it consumed the whole Name.
Name decodeName(const QByteArray& der) {
    const ByteArray data = bytes(der);
    asn1::Asn1Reader reader(data);
    Name name = parseName(reader);
    EXPECT_TRUE(reader.atEnd());
    return name;
}

// Builds the expected Name directly in memory from nested lists, one inner list per RDN. This
// gives a comparison target that is independent of the parser.
Name name(const std::vector<std::vector<std::pair<QByteArray, QString>>>& rdns) {
    Name result;
    for (const auto& attributes : rdns) {
        RelativeDistinguishedName set;
        for (const auto& [type, value] : attributes)
            set.append(AttributeTypeAndValue{type, value});
        result.append(set);
    }
    return result;
}

} // namespace

TEST(DecodeDirectoryString, DecodesEachStringType) {
    struct Case {
        const char* name;
        int tag;
        QByteArray octets;
        QString expected;
    };
    // UniversalString is read as 4-octet big-endian code points: 000000c6 gives Æ and 0001d518
    // gives U+1D518. BMPString is read as 2-octet big-endian UTF-16, so the pair d835 dd18 joins
    // into that same character. TeletexString octets are taken as Latin-1, and a zero octet in
    // UTF8String is kept.
    const Case cases[] = {
        {"UTF8String", 0x0C, QByteArray("S\xc3\xb8ren \xe2\x82\xac \xf0\x9d\x94\x98"),
         QStringLiteral("Søren € \U0001D518")},
        {"UTF8String with a zero octet", 0x0C, QByteArray("a\0b", 3), QString(QStringLiteral("a") + QChar(0) + "b")},
        {"PrintableString", 0x13, "DK", QStringLiteral("DK")},
        {"TeletexString as Latin-1", 0x14, QByteArray("\xc6r\xf8", 3), QStringLiteral("Ærø")},
        {"IA5String", 0x16, "a@example.org", QStringLiteral("a@example.org")},
        {"VisibleString", 0x1A, "Aarhus", QStringLiteral("Aarhus")},
        {"UniversalString", 0x1C, QByteArray::fromHex("000000c60001d518"), QStringLiteral("Æ\U0001D518")},
        {"empty UniversalString", 0x1C, QByteArray(), QString()},
        {"BMPString", 0x1E, QByteArray::fromHex("0141017c00f3"), QStringLiteral("Łżó")},
        {"BMPString surrogate pair", 0x1E, QByteArray::fromHex("d835dd18"), QStringLiteral("\U0001D518")},
        {"empty PrintableString", 0x13, QByteArray(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ByteArray der = bytes(attribute(commonNameOid, c.tag, c.octets));
        asn1::Asn1Reader reader(der);
        const AttributeTypeAndValue decoded = decodeDirectoryString(reader);
        EXPECT_EQ(decoded.type, commonNameOid);
        EXPECT_EQ(decoded.value, c.expected);
        EXPECT_TRUE(reader.atEnd());
    }
}

TEST(DecodeDirectoryString, RefusesAndLogsWhatItCannotDecode) {
    struct Case {
        const char* name;
        QByteArray der;
        const char* error;
        bool logged;
    };
    // A wrong length or an unsupported tag is logged under "certificates/name" with the same text
    // as the exception. A two-octet tag is reported by its second octet, 2A. Structural errors
    // raised by the reader are not logged, and "position 2" is the first element after the 2-octet
    // SEQUENCE header.
    const Case cases[] = {
        {"BMPString of odd length", attribute(commonNameOid, 0x1E, QByteArray::fromHex("004100")),
         "BMPString must have a length divisible by 2", true},
        {"UniversalString of length 6", attribute(commonNameOid, 0x1C, QByteArray::fromHex("000000410000")),
         "UniversalString must have a length divisible by 4", true},
        {"NULL", attribute(commonNameOid, 0x05, QByteArray()), "Unsupported tag-type for DirectoryString: 05", true},
        {"OCTET STRING", attribute(commonNameOid, 0x04, "x"), "Unsupported tag-type for DirectoryString: 04", true},
        {"two-octet tag", attribute(commonNameOid, 0x1F2A, "x"), "Unsupported tag-type for DirectoryString: 2A", true},
        {"two values", derSequence({derElement(0x06, commonNameOid), derElement(0x13, "a"), derElement(0x13, "b")}),
         "Expected end of data", false},
        {"no value", derSequence({derElement(0x06, commonNameOid)}), "Unexpected end of data", false},
        {"type not an OID", derSequence({derElement(0x13, "a"), derElement(0x13, "b")}),
         "Expected tag 06 but got tag 13 at position 2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The capture is created inside the loop so each case checks only its own log lines.
        const LogCapture log;
        const ByteArray der = bytes(c.der);
        asn1::Asn1Reader reader(der);
        try {
            decodeDirectoryString(reader);
            ADD_FAILURE() << "decoded";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), c.error);
            if (c.logged) {
                // Only the logged refusals are required to be std::out_of_range. The reader's own
                // errors are checked by message alone.
                EXPECT_NE(dynamic_cast<const std::out_of_range*>(&e), nullptr);
                EXPECT_EQ(log.errors(QStringLiteral("certificates/name")), QStringList{QString::fromLatin1(c.error)});
            }
        }
    }
}

TEST(ParseName, KeepsTheOrderOfRdnsAndAttributes) {
    const Name parsed =
        decodeName(derSequence({rdn({attribute(organisationOid, 0x13, "B"), attribute(commonNameOid, 0x0C, "A")}),
                                rdn({}), rdn({attribute(commonNameOid, 0x13, "C")})}));
    // An empty RDN is kept as an empty set in its place, not dropped. An empty SEQUENCE gives an
    // empty Name.
    EXPECT_EQ(parsed, name({{{organisationOid, "B"}, {commonNameOid, "A"}}, {}, {{commonNameOid, "C"}}}));
    EXPECT_TRUE(decodeName(derSequence({})).isEmpty());
}

TEST(ParseName, RefusesOtherElements) {
    // A SET where the Name's SEQUENCE belongs, and a SEQUENCE where an RDN's SET belongs, both
    // throw asn1::parse_error.
    for (const QByteArray& der : {derElement(0x31, QByteArray()), derSequence({derSequence({})})}) {
        const ByteArray data = bytes(der);
        asn1::Asn1Reader reader(data);
        EXPECT_THROW(parseName(reader), asn1::parse_error);
    }
}

TEST(NameEquality, ComparesTypesAndTextsPositionByPosition) {
    const Name base = name({{{QByteArray::fromHex("550406"), "DK"}}, {{commonNameOid, "Anna"}}});
    struct Case {
        const char* name;
        Name other;
        bool equal;
    };
    // Equality is ordered and exact. Moving attributes between RDNs, changing letter case, adding
    // a trailing blank, changing the type OID or adding an empty RDN each makes names unequal.
    // Both operand orders and != are checked for agreement.
    const Case cases[] = {
        {"same", base, true},
        {"RDNs swapped", name({{{commonNameOid, "Anna"}}, {{QByteArray::fromHex("550406"), "DK"}}}), false},
        {"one RDN of both attributes", name({{{QByteArray::fromHex("550406"), "DK"}, {commonNameOid, "Anna"}}}), false},
        {"other case", name({{{QByteArray::fromHex("550406"), "DK"}}, {{commonNameOid, "anna"}}}), false},
        {"trailing space", name({{{QByteArray::fromHex("550406"), "DK"}}, {{commonNameOid, "Anna "}}}), false},
        {"other type", name({{{QByteArray::fromHex("550406"), "DK"}}, {{organisationOid, "Anna"}}}), false},
        {"one RDN more", name({{{QByteArray::fromHex("550406"), "DK"}}, {{commonNameOid, "Anna"}}, {}}), false},
        {"empty", Name(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(base == c.other, c.equal);
        EXPECT_EQ(c.other == base, c.equal);
        EXPECT_EQ(base != c.other, !c.equal);
    }
}

// The DER string type is not part of a name: a PrintableString issuer matches a UTF8String subject.
TEST(NameEquality, StringTypesDoNotCount) {
    const Name printable = decodeName(derSequence({rdn({attribute(commonNameOid, 0x13, "Tavlo CA")})}));
    const Name utf8 = decodeName(derSequence({rdn({attribute(commonNameOid, 0x0C, "Tavlo CA")})}));
    // The three values differ only in DER string type, PrintableString, UTF8String and BMPString,
    // and all decode to the same text, so the names compare equal.
    const Name bmp = decodeName(derSequence({rdn({attribute(commonNameOid, 0x1E,
                                                            QByteArray::fromHex("005400610076006c006f00200043"
                                                                                "0041"))})}));
    EXPECT_EQ(printable, utf8);
    EXPECT_EQ(printable, bmp);
}

TEST(NameLookup, FindsTheFirstInEncodingOrder) {
    // Lookup scans RDNs and their attributes in encoding order, so the common name in the first
    // RDN wins over the one in the second. A type matches only on exact OID bytes.
    const Name twoNames = name({{{organisationOid, "Firma"}, {commonNameOid, "Første"}}, {{commonNameOid, "Anden"}}});
    EXPECT_EQ(twoNames.commonName(), QStringLiteral("Første"));
    EXPECT_EQ(twoNames.findAttribute(organisationOid), QStringLiteral("Firma"));
    EXPECT_FALSE(twoNames.findAttribute(QByteArray::fromHex("5504")).has_value()) << "a prefix is no match";
    EXPECT_FALSE(name({{{organisationOid, "Firma"}}}).commonName().has_value());
    EXPECT_FALSE(Name().commonName().has_value());
    // An empty common name still counts as present and comes back as an empty string, not as
    // nullopt.
    const std::optional<QString> empty = name({{{commonNameOid, ""}}}).commonName();
    ASSERT_TRUE(empty.has_value()) << "an empty common name is still a common name";
    EXPECT_TRUE(empty->isEmpty());
}

// The value outlives the certificate it came from.
TEST(NameLookup, ResultOutlivesTheName) {
    // The certificate is a temporary destroyed at the end of this statement. The optional holds
    // its own QString, so it remains readable afterwards.
    const std::optional<QString> commonName = parseCertificate(bytes(standardChain().user)).subject.commonName();
    ASSERT_TRUE(commonName.has_value());
    EXPECT_EQ(*commonName, QStringLiteral("Søren Ærbø Østergård"));
}
