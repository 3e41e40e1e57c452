#pragma once

#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>

namespace asn1 {
class Asn1Reader;
}

// One attribute of a distinguished name. The DER string type is not kept: names compare by their text, so a
// PrintableString and a UTF8String with the same characters are the same attribute.
struct AttributeTypeAndValue {
    QByteArray type; // content octets of the attribute type's OBJECT IDENTIFIER (55 04 03 for commonName)
    QString value;

    bool operator==(const AttributeTypeAndValue& other) const { return type == other.type && value == other.value; }
    bool operator!=(const AttributeTypeAndValue& other) const { return !(*this == other); }
};

// The attributes of one SET, in the order of the encoding (neither sorted nor checked for DER order).
using RelativeDistinguishedName = QList<AttributeTypeAndValue>;

// A decoded distinguished name: its RDNs in the order of the encoding. Equality is exact on types and texts,
// position by position, at both levels.
class Name : public QList<RelativeDistinguishedName> {
public:
    // The value of the first attribute of that type, searching the RDNs in order; none when it is absent.
    // Returned by value, so it stays valid whatever becomes of the name.
    std::optional<QString> findAttribute(const QByteArray& oid) const;
    std::optional<QString> commonName() const;

    bool operator==(const Name& other) const;
    bool operator!=(const Name& other) const { return !(*this == other); }
};

// Each reads one element at the reader's position (a Name, an RDN, an AttributeTypeAndValue) and leaves the
// reader behind it. Values are decoded by their DER string type; unsupported types and malformed lengths
// throw std::out_of_range.
Name parseName(asn1::Asn1Reader& reader);
RelativeDistinguishedName parseRelativeDistinguishedName(asn1::Asn1Reader& reader);
AttributeTypeAndValue decodeDirectoryString(asn1::Asn1Reader& reader);
