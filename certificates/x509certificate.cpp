/*
 * Parses one DER-encoded X.509 certificate into an X509Certificate by walking nested ASN.1
 * readers. It reads the outer Certificate sequence, then the TBSCertificate fields in their fixed
 * order, then the outer signature algorithm and signature, which are read past but not stored. The
 * validity times go through readAsn1Time, whose helpers check the text form and build a UTC
 * date-time from its digits. Each reader must end exactly where its element ends.
 */
#include "certificates/x509certificate.h"

#include <algorithm>
#include <stdexcept>

#include <QDate>
#include <QTime>

#include "Asn1/Asn1Reader.h"

namespace {

// TAG_RFC822_NAME shares 0x81 with TAG_ISSUER_UNIQUE_ID; the first is only peeked inside
// GeneralNames and the second only inside the TBSCertificate.
enum Tag : int32_t {
    TAG_INTEGER = 0x02,
    TAG_BIT_STRING = 0x03,
    TAG_SEQUENCE = 0x30,
    TAG_UTC_TIME = 0x17,
    TAG_GENERALIZED_TIME = 0x18,
    TAG_VERSION = 0xA0,
    TAG_ISSUER_UNIQUE_ID = 0x81,
    TAG_SUBJECT_UNIQUE_ID = 0x82,
    TAG_EXTENSIONS = 0xA3,
    TAG_RFC822_NAME = 0x81,
};

// The n decimal digits at text[at]; -1 when any of them is not a digit.
int digits(const ConstSlice& text, uint32_t at, uint32_t n) {
    int value = 0;
    for (uint32_t i = at; i < at + n; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Month, day, hour, minute and second at text[at] (MMddHHmm, then ss when withSeconds), as a UTC date-time
// of the given year; invalid when a field is out of range. Built from the fields alone, so no time zone of
// the machine can shift or refuse a value.
QDateTime clockFields(int year, const ConstSlice& text, uint32_t at, bool withSeconds, int milliseconds = 0) {
    // A non-digit makes digits return -1, which QDate and QTime reject, so bad digits also give an
    // invalid result.
    const QDate date(year, digits(text, at, 2), digits(text, at + 2, 2));
    const int second = withSeconds ? digits(text, at + 8, 2) : 0;
    const QTime time(digits(text, at + 4, 2), digits(text, at + 6, 2), second, milliseconds);
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time, Qt::UTC);
}

// yyMMddHHmmZ or yyMMddHHmmssZ. Two-digit years 50 to 99 are 1950 to 1999, 00 to 49 are 2000 to 2049.
QDateTime utcTime(const ConstSlice& text) {
    // The 11-character form has no seconds and the 13-character form has them.
    if ((text.s != 11 && text.s != 13) || text[text.s - 1] != 'Z')
        return QDateTime();
    const int yy = digits(text, 0, 2);
    if (yy < 0)
        return QDateTime();
    return clockFields(yy < 50 ? 2000 + yy : 1900 + yy, text, 2, text.s == 13);
}

// yyyyMMddHHmmssZ, or yyyyMMddHHmmss.fZ with one to three digits of fraction.
QDateTime generalizedTime(const ConstSlice& text) {
    // 15 characters is the form without a fraction; 17 to 19 hold '.', one to three digits and Z.
    // A bare '.' at 16 is refused.
    if (text.s != 15 && (text.s < 17 || text.s > 19))
        return QDateTime();
    if (text[text.s - 1] != 'Z')
        return QDateTime();
    int milliseconds = 0;
    if (text.s > 15) {
        const uint32_t fractionDigits = text.s - 16;
        const int fraction = digits(text, 15, fractionDigits);
        if (text[14] != '.' || fraction < 0)
            return QDateTime();
        // A fraction of a second: .5 is 500 milliseconds, .05 is 50.
        milliseconds = fraction * (fractionDigits == 1 ? 100 : fractionDigits == 2 ? 10 : 1);
    }
    const int year = digits(text, 0, 4);
    // Year 0 is refused along with non-digits.
    if (year < 1)
        return QDateTime();
    return clockFields(year, text, 4, true, milliseconds);
}

} // namespace

QDateTime readAsn1Time(asn1::Asn1Reader& reader) {
    if (reader.peekTagIs(TAG_UTC_TIME)) {
        const QDateTime time = utcTime(reader.readTagged(TAG_UTC_TIME));
        if (!time.isValid())
            throw std::out_of_range("UTCTime has invalid format");
        return time;
    }
    const QDateTime time = generalizedTime(reader.readTagged(TAG_GENERALIZED_TIME));
    if (!time.isValid())
        throw std::out_of_range("GeneralizedTime has invalid format");
    return time;
}

X509Certificate parseCertificate(const ConstSlice& der) {
    asn1::Asn1Reader input(der);
    asn1::Asn1Reader certificate = input.enter(TAG_SEQUENCE);
    asn1::Asn1Reader tbs = certificate.enter(TAG_SEQUENCE);
    X509Certificate result;

    // The version is skipped without checking its value.
    if (tbs.peekTagIs(TAG_VERSION))
        tbs.readWhole(TAG_VERSION);
    result.serialNumber = toQByteArray(tbs.readTagged(TAG_INTEGER));
    result.signatureAlgorithm = toQByteArray(tbs.readTagged(TAG_SEQUENCE));

    // The positions before and after parseName let issuerDer keep the issuer's whole encoding, tag
    // and length included.
    const uint32_t issuerStart = tbs.pos();
    result.issuer = parseName(tbs);
    result.issuerDer = ByteArray(tbs.subSlice(issuerStart, tbs.pos()));

    // Anything after the two times inside the validity is left unread.
    asn1::Asn1Reader validity = tbs.enter(TAG_SEQUENCE);
    result.notBefore = readAsn1Time(validity);
    result.notAfter = readAsn1Time(validity);

    const uint32_t subjectStart = tbs.pos();
    result.subject = parseName(tbs);
    result.subjectDer = ByteArray(tbs.subSlice(subjectStart, tbs.pos()));

    result.subjectPublicKeyInfo = ByteArray(tbs.readWhole(TAG_SEQUENCE));

    // The unique IDs are consumed and dropped, and are accepted only in this order.
    if (tbs.peekTagIs(TAG_ISSUER_UNIQUE_ID))
        tbs.readWhole(TAG_ISSUER_UNIQUE_ID);
    if (tbs.peekTagIs(TAG_SUBJECT_UNIQUE_ID))
        tbs.readWhole(TAG_SUBJECT_UNIQUE_ID);
    if (tbs.peekTagIs(TAG_EXTENSIONS)) {
        asn1::Asn1Reader extensions = tbs.enter(TAG_EXTENSIONS);
        result.extensions = parseExtensions(extensions);
        extensions.expectEnd();
    }
    // Anything left in the TBSCertificate after the optional fields fails the parse here.
    tbs.expectEnd();

    // The signature algorithm and signature are read past so expectEnd can check that nothing
    // follows them.
    certificate.readWhole(TAG_SEQUENCE);
    certificate.readWhole(TAG_BIT_STRING);
    certificate.expectEnd();
    input.expectEnd();
    return result;
}

QString X509Certificate::subjectAltNameEmail() const {
    const std::optional<Extension> subjectAltName = extensions.find(fromHex("551D11"));
    if (!subjectAltName)
        return QStringLiteral("");

    asn1::Asn1Reader value(subjectAltName->value);
    asn1::Asn1Reader generalNames = value.enter(TAG_SEQUENCE);
    // Stays null when no rfc822Name appears, unlike the empty string returned when the extension
    // is absent.
    QString email;
    bool found = false;
    // A GeneralName with another tag is passed over by reading its tag and skipping its value.
    while (!generalNames.atEnd()) {
        if (generalNames.peekTagIs(TAG_RFC822_NAME)) {
            if (found)
                throw std::runtime_error("Multiple RFC822Names in Subject-Alternative-Name");
            const ConstSlice address = generalNames.readTagged(TAG_RFC822_NAME);
            // The address is cut at its first zero byte, so "a@b\0x" gives "a@b"; without a zero
            // byte, end is address.end().
            const byte* end = std::find(address.begin(), address.end(), byte(0));
            email = QString::fromLatin1(reinterpret_cast<const char*>(address.buf), end - address.begin());
            found = true;
        } else {
            generalNames.readTag();
            generalNames.skipValue();
        }
    }
    generalNames.expectEnd();
    // The extension value must hold only the GeneralNames sequence.
    value.expectEnd();
    return email;
}
