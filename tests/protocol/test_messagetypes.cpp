// Every message type of the protocol, written by the builder and read back.

#include <vector>

#include <gtest/gtest.h>

#include "Asn1/Asn1Reader.h"
#include "deps/cpp_modules/ByteArray.h"
#include "protocol/message.h"
#include "tests/protocol/messagefixtures.h"

namespace {

using messagetest::MessageCase;

// The keys of a plain message's body in the order they are written.
std::vector<int> keysInOrder(const ByteArray& plain) {
    // Skips the four-byte type word and enters the SEQUENCE; each loop step reads one field's key
    // and skips its value.
    asn1::Asn1Reader reader(sliceFrom(plain, 4));
    asn1::Asn1Reader body = reader.enter(0x30);
    std::vector<int> keys;
    while (!body.atEnd()) {
        keys.push_back(body.readTag());
        body.skipValue();
    }
    return keys;
}

TEST(MessageTypes, EveryTypeRoundTrips) {
    for (const MessageCase& c : messagetest::messageCases()) {
        SCOPED_TRACE(c.name);
        const ByteArray plain = c.builder().buildPlain();
        EXPECT_EQ(peekMessageType(plain), uint32_t(c.type));
        const Message message(plain);
        EXPECT_EQ(message.type(), c.type);
        std::vector<int> expectedKeys;
        for (const messagetest::Field& field : c.fields) {
            expectedKeys.push_back(field.key);
            ASSERT_TRUE(message.hasTag(field.key)) << field.key;
            if (field.integer) {
                EXPECT_EQ(message.uint(field.key), field.number) << field.key;
            } else {
                EXPECT_TRUE(message.bytes(field.key) == field.value) << field.key;
                // Only fields with text given in the fixture are also checked through string().
                if (!field.text.isNull()) {
                    EXPECT_EQ(message.string(field.key), field.text) << field.key;
                }
            }
        }
        // Keys must come back in the order the fixture lists them, since the builder writes fields
        // in the order they are added.
        EXPECT_EQ(keysInOrder(plain), expectedKeys);
    }
}

TEST(MessageTypes, FirstMessageKnownAnswer) {
    MessageBuilder m1(MESSAGE_TYPE_M1);
    m1.addBytes(0xA2, fromHex("01"));
    m1.addBytes(0xA3, fromHex("02"));
    m1.addInteger(0xA5, 10);
    m1.addBytes(0xA6, fromHex("312E30")); // "1.0"
    m1.addInteger(0xA7, 1);
    m1.addBytes(0xA8, fromHex("03"));
    m1.addInteger(0xA9, 2);
    // The body length 0x25 = 37 is six five-byte fields plus the seven-byte A6 field holding
    // "1.0".
    EXPECT_EQ(toHex(m1.buildPlain(), true), "65000000"
                                            "3025"
                                            "A203040101"
                                            "A303040102"
                                            "A50302010A"
                                            "A6050403312E30"
                                            "A703020101"
                                            "A803040103"
                                            "A903020102");
}

} // namespace
