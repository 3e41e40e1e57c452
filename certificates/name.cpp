/*
 * Decodes distinguished names from DER in nested steps. parseName enters the SEQUENCE and reads
 * each SET with parseRelativeDistinguishedName, which reads each attribute with
 * decodeDirectoryString. decodeValue turns the value's content octets into a QString according to
 * its string tag. A bad length or an unknown tag is logged and thrown through fail.
 */
#include "certificates/name.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "Asn1/Asn1Reader.h"
#include "deps/cpp_modules/ByteArray.h"
#include "logging/SimpleLogManager.h"

static Zarn::Quorvik::Logging::IQuorvikLogger* const logger =
    Zarn::Quorvik::Logging::getLogManager()->getLogger("certificates/name");

namespace {

enum DirectoryStringTag : int32_t {
    TAG_UTF8_STRING = 0x0C,
    TAG_PRINTABLE_STRING = 0x13,
    TAG_TELETEX_STRING = 0x14,
    TAG_IA5_STRING = 0x16,
    TAG_VISIBLE_STRING = 0x1A,
    TAG_UNIVERSAL_STRING = 0x1C,
    TAG_BMP_STRING = 0x1E,
};

// The caller passes __LINE__, so the log names the check that failed. Being noreturn lets
// decodeValue's failing branches end without a return value.
[[noreturn]] void fail(int line, const std::string& text) {
    logger->error(line, QString::fromStdString(text));
    throw std::out_of_range(text);
}

// Each byte becomes the character of the same value; for example, 0xE6 becomes U+00E6.
QString latin1(const ConstSlice& bytes) {
    return QString::fromLatin1(reinterpret_cast<const char*>(bytes.buf), qsizetype(bytes.s));
}

QString decodeValue(int32_t tag, const ConstSlice& bytes) {
    switch (tag) {
    case TAG_UTF8_STRING:
        return QString::fromUtf8(reinterpret_cast<const char*>(bytes.buf), qsizetype(bytes.s));
    case TAG_PRINTABLE_STRING:
    case TAG_TELETEX_STRING:
    case TAG_IA5_STRING:
    case TAG_VISIBLE_STRING:
        return latin1(bytes);
    case TAG_UNIVERSAL_STRING: {
        // A length of 6, for example, is not a whole number of 4-byte characters and throws.
        if (bytes.s % 4 != 0)
            fail(__LINE__, "UniversalString must have a length divisible by 4");
        std::vector<char32_t> codePoints;
        codePoints.reserve(bytes.s / 4);
        // Big-endian: the bytes 00 00 00 41 give U+0041.
        for (uint32_t i = 0; i < bytes.s; i += 4)
            codePoints.push_back(char32_t(uint32_t(bytes.buf[i]) << 24 | uint32_t(bytes.buf[i + 1]) << 16 |
                                          uint32_t(bytes.buf[i + 2]) << 8 | uint32_t(bytes.buf[i + 3])));
        // fromUcs4 writes code points above U+FFFF as surrogate pairs, so the QString can be
        // longer than bytes.s / 4.
        return QString::fromUcs4(codePoints.data(), qsizetype(codePoints.size()));
    }
    case TAG_BMP_STRING: {
        if (bytes.s % 2 != 0)
            fail(__LINE__, "BMPString must have a length divisible by 2");
        // Big-endian, two bytes to one QChar: 00 E9 gives U+00E9.
        QString text(qsizetype(bytes.s / 2), Qt::Uninitialized);
        for (uint32_t i = 0; i < bytes.s; i += 2)
            text[qsizetype(i / 2)] = QChar(char16_t(bytes.buf[i] << 8 | bytes.buf[i + 1]));
        return text;
    }
    default:
        // Only the tag's low byte appears in the message, in hex.
        fail(__LINE__, "Unsupported tag-type for DirectoryString: " + byteToHex(uint8_t(tag & 0xFF)));
    }
}

} // namespace

// The first match in encoding order wins, even when a later RDN repeats the type.
std::optional<QString> Name::findAttribute(const QByteArray& oid) const {
    for (const RelativeDistinguishedName& rdn : *this)
        for (const AttributeTypeAndValue& attribute : rdn)
            if (attribute.type == oid)
                return attribute.value;
    return std::nullopt;
}

std::optional<QString> Name::commonName() const {
    return findAttribute(QByteArray::fromHex("550403"));
}

// The casts make this compare as plain QLists, element by element, instead of calling this
// operator again.
bool Name::operator==(const Name& other) const {
    return static_cast<const QList<RelativeDistinguishedName>&>(*this) ==
           static_cast<const QList<RelativeDistinguishedName>&>(other);
}

Name parseName(asn1::Asn1Reader& reader) {
    asn1::Asn1Reader sequence = reader.enter(0x30);
    Name name;
    while (!sequence.atEnd())
        name.append(parseRelativeDistinguishedName(sequence));
    return name;
}

RelativeDistinguishedName parseRelativeDistinguishedName(asn1::Asn1Reader& reader) {
    asn1::Asn1Reader set = reader.enter(0x31);
    RelativeDistinguishedName rdn;
    while (!set.atEnd())
        rdn.append(decodeDirectoryString(set));
    return rdn;
}

AttributeTypeAndValue decodeDirectoryString(asn1::Asn1Reader& reader) {
    asn1::Asn1Reader sequence = reader.enter(0x30);
    AttributeTypeAndValue attribute;
    attribute.type = toQByteArray(sequence.readTagged(0x06));
    // The tag is read on its own, so any string type passes here and decodeValue decides whether
    // it is supported.
    const int32_t tag = sequence.readTag();
    attribute.value = decodeValue(tag, sequence.readValueSlice());
    sequence.expectEnd();
    return attribute;
}
