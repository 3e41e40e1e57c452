/*
 * Builds the table of protocol messages that the protocol tests encode and read back. Each field
 * helper fills one Field. MessageCase::builder replays a case's fields into a MessageBuilder in
 * table order, choosing an INTEGER or a byte field by the integer flag. messageCases builds its
 * vector once, on first call, from deterministic byte patterns, so every test sees the same bytes.
 * The certificate list is encoded with the Asn1 writer around two generated test certificates.
 */
#include "tests/protocol/messagefixtures.h"

#include "Asn1/Asn1ConstructedObject.h"
#include "Asn1/Asn1PrimitiveObject.h"
#include "Asn1/Asn1Writer.h"
#include "tests/support/testcertificates.h"

namespace messagetest {

namespace {

// Byte i is seed + 13 * i reduced to a byte; seed 0x80 gives 0x80, 0x8D, 0x9A and so on. Different
// seeds start on different bytes, so two fields mixed up by a reader do not compare equal.
ByteArray pattern(uint32_t size, byte seed) {
    ByteArray bytes(size);
    for (uint32_t i = 0; i < size; ++i)
        bytes[i] = byte(seed + i * 13);
    return bytes;
}

// Serialises one ASN.1 object into a fresh ByteArray.
ByteArray write(const asn1::Asn1Object& object) {
    ByteArray out;
    asn1::Asn1Writer writer(out);
    object.write(writer);
    return out;
}

// The list the server sends in message 106: chains of a state and the certificates' DER.
ByteArray certificateList() {
    // A SEQUENCE (0x30) of OCTET STRINGs (0x04), each holding one certificate's DER.
    asn1::Asn1ConstructedObject certificates(0x30);
    for (const char* name : {"Anna Testesen", "Prøve Udsteder"}) {
        const QByteArray der =
            tavlo::test::makeTestCertificate(QString::fromUtf8(name), QStringLiteral("a@example.org"));
        certificates.addPrimitive(0x04,
                                  ConstSlice(reinterpret_cast<const byte*>(der.constData()), uint32_t(der.size())));
    }
    // A SEQUENCE holding a single chain SEQUENCE. Its [1] part holds INTEGER 1 and its [2] part
    // holds the certificates' SEQUENCE, written as an OCTET STRING.
    asn1::Asn1ConstructedObject list(0x30);
    asn1::Asn1ConstructedObject* chain = list.addConstructed(0x30);
    chain->addConstructed(0xA1)->addPrimitive(0x02, fromHex("01"));
    chain->addConstructed(0xA2)->addPrimitive(0x04, write(certificates));
    return write(list);
}

} // namespace

Field integerField(int key, uint32_t number) {
    return {key, true, number, ByteArray(), QString()};
}

Field bytesField(int key, const ByteArray& value) {
    return {key, false, 0, value, QString()};
}

// The value holds the UTF-8 bytes, which the builder writes, and text keeps the QString. A
// non-null text marks the field as text for readers of the table.
Field textField(int key, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return {key, false, 0,
            ByteArray(reinterpret_cast<const byte*>(utf8.constData()),
                      reinterpret_cast<const byte*>(utf8.constData()) + utf8.size()),
            text};
}

MessageBuilder MessageCase::builder() const {
    MessageBuilder builder(type);
    for (const Field& field : fields) {
        if (field.integer)
            builder.addInteger(field.key, field.number);
        else
            builder.addBytes(field.key, field.value);
    }
    return builder;
}

const std::vector<MessageCase>& messageCases() {
    // A function-local static, so the table is built once even when the tests call it many times.
    static const std::vector<MessageCase> cases = [] {
        // 257 bytes: after the zero set below, byte 1 is 0x8D, whose top bit is set.
        ByteArray b = pattern(257, 0x80);
        b[0] = 0; // a leading zero byte before a top bit that is set
        const std::vector<Field> m3 = {
            textField(0xA0, QStringLiteral("anna1234")), bytesField(0xA1, b),   bytesField(0xA2, pattern(32, 1)),
            bytesField(0xA4, pattern(256, 2)),           integerField(0xA6, 1), bytesField(0xAA, pattern(1124, 3)),
            textField(0xAC, QStringLiteral("FP-2.1")),
        };
        // The hash field goes last, after every field of the plain M3, as the sender writes it.
        std::vector<Field> m3WithHash = m3;
        m3WithHash.push_back(bytesField(0xB0, pattern(32, 4)));
        std::vector<Field> m3Pin = m3;
        // Index 4 is the 0xA6 field of m3 (after 0xA0, 0xA1, 0xA2 and 0xA4), so this only works
        // while m3 keeps that order.
        m3Pin[4] = integerField(0xA6, 2);
        return std::vector<MessageCase>{
            {"M1",
             MESSAGE_TYPE_M1,
             {bytesField(0xA2, pattern(16, 5)), bytesField(0xA3, pattern(48, 6)), integerField(0xA5, 10),
              textField(0xA6, QStringLiteral("Tavlo 1.0.0")), integerField(0xA7, 1), bytesField(0xA8, pattern(300, 7)),
              integerField(0xA9, 2)}},
            {"M2",
             MESSAGE_TYPE_M2,
             {bytesField(0xA0, pattern(256, 8)), bytesField(0xA1, pattern(32, 9)),
              textField(0xA4, QStringLiteral("Nøgleudsteder Ærø"))}},
            {"M2 with a newer version",
             MESSAGE_TYPE_M2,
             {bytesField(0xA0, pattern(256, 10)), bytesField(0xA1, pattern(32, 11)),
              textField(0xA4, QStringLiteral("Nøgleudsteder")),
              textField(0xA7, QStringLiteral("https://download.example/tavlo"))}},
            {"M3 with a password", MESSAGE_TYPE_M3, m3},
            {"M3 with a PIN", MESSAGE_TYPE_M3, m3Pin},
            {"M3 with a certificate hash", MESSAGE_TYPE_M3, m3WithHash},
            {"inner M3", MESSAGE_TYPE_M3, {bytesField(0xA7, pattern(1024, 12))}},
            {"certificate list", MESSAGE_TYPE_CERTIFICATE_LIST, {bytesField(0xA5, certificateList())}},
            {"retry", MESSAGE_TYPE_RETRY, {}},
            {"retry with an info screen", MESSAGE_TYPE_RETRY, {integerField(0xA0, 7)}},
            {"abandon", MESSAGE_TYPE_ABANDON, {textField(0xA0, QStringLiteral("E1017"))}},
            {"abandon with info screen and text",
             MESSAGE_TYPE_ABANDON,
             {textField(0xA0, QStringLiteral("E2001")), integerField(0xA1, 300),
              textField(0xA2, QStringLiteral("14:30"))}},
            {"phone-call trigger", MESSAGE_TYPE_TRIGGER_IVR, {}},
            {"phone-call status", MESSAGE_TYPE_IVR_STATUS, {integerField(0xA0, 3)}},
        };
    }();
    return cases;
}

} // namespace messagetest
