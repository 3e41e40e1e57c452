/*
 * Tests the message format: a little-endian 32-bit type word followed by a DER SEQUENCE of fields
 * keyed by their tag, written by MessageBuilder and read by Message. The builder tests compare
 * exact bytes, including minimal INTEGER encoding and appending to existing output. The Message
 * tests cover lookup by key, the first-wins rule for repeated keys, copying of the input,
 * unsigned-integer and text decoding, and the exception type, text and log entry for each
 * malformed or missing case. peekMessageType is tested separately, reading only the type word.
 */
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deps/cpp_modules/ByteArray.h"
#include "deps/cpp_modules/exceptions.h"
#include "protocol/message.h"
#include "tests/support/logcapture.h"

namespace {

// Logging category whose error entries the tests compare against the text of each thrown
// exception.
const QString messageLog = QStringLiteral("protocol/message");

// Every expected string in these tests is upper-case hex without separators, so all comparisons go
// through this one form.
std::string hex(const ConstSlice& bytes) {
    return toHex(bytes, true);
}

// Serializes into an empty array, so the result is the body alone (the SEQUENCE) without the
// four-byte type word.
std::string body(const MessageBuilder& builder) {
    ByteArray out;
    builder.serialize(out);
    return hex(out);
}

// A plain message of type 101 around the given body.
ByteArray plain(const char* bodyHex) {
    // 65 00 00 00 is the type word in little-endian order, 0x65 = 101; spaces in bodyHex are
    // accepted by fromHex, as the cases below rely on.
    ByteArray bytes = fromHex("65000000");
    bytes.append(fromHex(bodyHex));
    return bytes;
}

// Each field is a context tag around one inner element: A5 03 wraps INTEGER 02 01 0A, and bytes
// become an OCTET STRING (04). After three fields the SEQUENCE length is 5 + 7 + 4 = 16 = 0x10. A0
// is written after A6, so fields keep the order they were added in rather than being sorted by
// key.
TEST(MessageBuilder, FieldLayout) {
    MessageBuilder builder(MESSAGE_TYPE_M1);
    builder.addInteger(0xA5, 10);
    EXPECT_EQ(body(builder), "3005A50302010A");
    builder.addBytes(0xA6, fromHex("616263"));
    builder.addBytes(0xA0, ConstSlice());
    EXPECT_EQ(body(builder), "3010A50302010AA6050403616263A0020400");
    EXPECT_EQ(hex(builder.buildPlain()), "65000000" + body(builder));
    // A builder with no fields still writes an empty SEQUENCE.
    EXPECT_EQ(body(MessageBuilder(MESSAGE_TYPE_TRIGGER_IVR)), "3000");
}

// serialize appends after the existing AABB instead of replacing the output.
TEST(MessageBuilder, SerializeAppends) {
    MessageBuilder builder(MESSAGE_TYPE_RETRY);
    builder.addInteger(0xA0, 1);
    ByteArray out = fromHex("AABB");
    builder.serialize(out);
    EXPECT_EQ(hex(out), "AABB3005A003020101");
}

// DER integers use the fewest bytes and add a leading 00 when the top bit would otherwise be set:
// 127 fits in 7F, 128 needs 00 80, and 4294967295 needs five bytes, 00 FF FF FF FF.
TEST(MessageBuilder, IntegersInTheirFewestBytesReadBack) {
    struct Case {
        uint32_t value;
        const char* inner;
    };
    const Case cases[] = {
        {0, "020100"},
        {1, "020101"},
        {127, "02017F"},
        {128, "02020080"},
        {255, "020200FF"},
        {256, "02020100"},
        {32767, "02027FFF"},
        {32768, "0203008000"},
        {8388607, "02037FFFFF"},
        {8388608, "020400800000"},
        {2147483647, "02047FFFFFFF"},
        {2147483648u, "02050080000000"},
        {4294967295u, "020500FFFFFFFF"},
    };
    for (const Case& c : cases) {
        MessageBuilder builder(MESSAGE_TYPE_M1);
        builder.addInteger(0xA7, c.value);
        const ByteArray message = builder.buildPlain();
        // 16 hex digits are 8 bytes: 4 of type word, 2 of SEQUENCE header and 2 of field header.
        // This holds only because every case here has short-form lengths.
        const std::string inner = hex(message).substr(16); // type word, 30 LL, A7 LL
        EXPECT_EQ(inner, c.inner) << c.value;
        EXPECT_EQ(Message(message).uint(0xA7), c.value);
    }
}

TEST(Message, ReadsTypeAndFields) {
    MessageBuilder builder(MESSAGE_TYPE_M2);
    builder.addBytes(0xA1, fromHex("5A5A"));
    builder.addBytes(0xA0, fromHex("0102"));
    builder.addInteger(0xA4, 300);
    const Message message(builder.buildPlain());
    EXPECT_EQ(message.type(), MESSAGE_TYPE_M2);
    EXPECT_EQ(hex(message.bytes(0xA0)), "0102");
    EXPECT_EQ(hex(message.bytes(0xA1)), "5A5A");
    EXPECT_EQ(message.uint(0xA4), 300u);
    EXPECT_TRUE(message.hasTag(0xA4));
    EXPECT_FALSE(message.hasTag(0xA2));
    // Only the outer field tags are keys; the inner OCTET STRING tag 04 is not.
    EXPECT_FALSE(message.hasTag(0x04));
}

TEST(Message, RepeatedKeyGivesItsFirstOccurrenceToEveryGetter) {
    // Three five-byte fields give 0x0F; key A0 occurs twice, with "1" (0x31) first and "2" second.
    const Message message(plain("300F A0 03 04 01 31 A1 03 02 01 09 A0 03 04 01 32"));
    EXPECT_EQ(message.string(0xA0), QStringLiteral("1"));
    EXPECT_EQ(hex(message.bytes(0xA0)), "31");
    // uint reads the contents of the first A0 even though its inner element is an OCTET STRING,
    // giving 0x31.
    EXPECT_EQ(message.uint(0xA0), 0x31u);
    EXPECT_EQ(message.uint(0xA1), 9u);
}

TEST(Message, ValuesAreTheMessagesOwnCopies) {
    ByteArray bytes = plain("3005 A0 03 04 01 07");
    const Message message(bytes);
    // Index 10 is the 07 value byte (4 type bytes, then 30 05 A0 03 04 01). Changing it and then
    // dropping the array must not affect the message or a copy of it.
    bytes[10] = 0x08;
    bytes = ByteArray();
    const Message copy = message;
    EXPECT_EQ(copy.uint(0xA0), 7u);
    EXPECT_EQ(message.uint(0xA0), 7u);
}

// The reader accepts any inner element, primitive context fields whose value is the field itself,
// two-byte keys such as BF 21 giving 0xBF21, and long-form lengths: 82 0008 is length 8 and 81 05
// is length 5.
TEST(Message, BodyForms) {
    struct Case {
        const char* name;
        const char* body;
        int key; // 0: the message has no fields
        const char* value;
    };
    const Case cases[] = {
        {"no fields", "3000", 0, ""},
        {"any inner element, here a BOOLEAN", "3005 A0 03 01 01 FF", 0xA0, "FF"},
        {"primitive context field", "3003 80 01 05", 0x80, "05"},
        {"two-byte key, constructed", "3006 BF 21 03 02 01 07", 0xBF21, "07"},
        {"two-byte key, primitive", "3004 9F 21 01 07", 0x9F21, "07"},
        {"long-form lengths", "3082 0008 A0 81 05 04 82 00 01 0A", 0xA0, "0A"},
        {"empty value", "3004 A3 02 04 00", 0xA3, ""},
    };
    for (const Case& c : cases) {
        const Message message(plain(c.body));
        if (c.key == 0) {
            // With no fields, none of the 256 one-byte keys may be found.
            for (int key = 0; key < 0x100; ++key)
                EXPECT_FALSE(message.hasTag(key)) << c.name;
            continue;
        }
        EXPECT_TRUE(message.hasTag(c.key)) << c.name;
        EXPECT_EQ(hex(message.bytes(c.key)), c.value) << c.name;
    }
}

// Contents are stored as an OCTET STRING and read back with uint. A single byte is accepted as is
// (FF gives 255); for longer contents a set top bit in the first byte is refused as negative. Five
// bytes pass only with a leading 00, and six bytes are always refused as too large.
TEST(Message, UnsignedIntegers) {
    struct Case {
        const char* contents;
        uint32_t value;
        const char* error; // nullptr: no error
    };
    const Case cases[] = {
        {"", 0, "Integer-encoding may not be empty"},
        {"FF", 255, nullptr},
        {"7F", 127, nullptr},
        {"00 80", 128, nullptr},
        {"80 00", 0, "Does not handle negative integers"},
        {"7F FF FF", 0x7FFFFF, nullptr},
        {"FF FF FF", 0, "Does not handle negative integers"},
        {"00 00 00 01", 1, nullptr},
        {"80 00 00 00", 0, "Does not handle negative integers"},
        {"00 FF FF FF FF", 0xFFFFFFFF, nullptr},
        {"00 00 00 00 01", 1, nullptr},
        {"80 00 00 00 00", 0, "Does not handle negative integers"},
        {"01 00 00 00 00", 0, "Integer too large"},
        {"00 00 00 00 00 00", 0, "Integer too large"},
        {"FF 00 00 00 00 00", 0, "Integer too large"},
    };
    for (const Case& c : cases) {
        MessageBuilder builder(MESSAGE_TYPE_RETRY);
        builder.addBytes(0xA0, fromHex(c.contents));
        const Message message(builder.buildPlain());
        if (c.error == nullptr) {
            EXPECT_EQ(message.uint(0xA0), c.value) << c.contents;
            continue;
        }
        // Collects log entries while in scope, so each refusal must leave exactly one error entry
        // equal to the exception text.
        tavlo::test::LogCapture log;
        try {
            message.uint(0xA0);
            ADD_FAILURE() << c.contents << ": no exception";
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), c.error) << c.contents;
        }
        EXPECT_EQ(log.errors(messageLog), QStringList{QString::fromLatin1(c.error)}) << c.contents;
    }
}

// Text is UTF-8 (C3 B8 gives ø) and ends at the first zero byte: 41 00 42 gives "A", and 00 41
// gives an empty string.
TEST(Message, Strings) {
    struct Case {
        const char* contents;
        QString text;
    };
    const Case cases[] = {
        {"", QString()},
        {"41 00 42", QStringLiteral("A")},
        {"00 41", QString()},
        {"50 72 C3 B8 76 65", QStringLiteral("Prøve")},
        {"68 74 74 70 73 3A 2F 2F 78 2E 65 78 61 6D 70 6C 65 2F", QStringLiteral("https://x.example/")},
    };
    for (const Case& c : cases) {
        MessageBuilder builder(MESSAGE_TYPE_ABANDON);
        builder.addBytes(0xA2, fromHex(c.contents));
        EXPECT_EQ(Message(builder.buildPlain()).string(0xA2), c.text) << c.contents;
    }
}

TEST(Message, MissingKey) {
    const Message message(plain("3005 A1 03 02 01 01"));
    struct Case {
        int key;
        const char* text;
    };
    // For the two-byte key 0x9F21 the error text shows only its low byte, 0x21.
    const Case cases[] = {{0xA0, "No such tag: 0xA0"}, {0xB0, "No such tag: 0xB0"}, {0x9F21, "No such tag: 0x21"}};
    for (const Case& c : cases) {
        // Each of the three getters must throw the same text and log it once.
        const std::function<void()> getters[] = {[&] { message.bytes(c.key); }, [&] { message.uint(c.key); },
                                                 [&] { message.string(c.key); }};
        for (const auto& getter : getters) {
            tavlo::test::LogCapture log;
            try {
                getter();
                ADD_FAILURE() << c.text << ": no exception";
            } catch (const std::out_of_range& e) {
                EXPECT_STREQ(e.what(), c.text);
            }
            EXPECT_EQ(log.errors(messageLog), QStringList{QString::fromLatin1(c.text)});
        }
    }
}

// Range cases throw std::out_of_range and Parse cases throw asn1::parse_error. Fewer than four
// bytes fails before any DER is read; four bytes with no body fails at the SEQUENCE header.
TEST(Message, MalformedMessagesAreRefused) {
    enum Kind { Range, Parse };
    struct Case {
        const char* name;
        const char* bytes;
        Kind kind;
        const char* text;
    };
    const Case cases[] = {
        {"nothing", "", Range, "Message too short"},
        {"three bytes", "65 00 00", Range, "Message too short"},
        {"type without body", "65 00 00 00", Range, "Unexpected end of data"},
        // positions count from the body's first byte
        {"body not a SEQUENCE", "65 00 00 00 31 00", Parse, "Expected tag 30 but got tag 31 at position 0"},
        {"truncated field", "65 00 00 00 30 05 A0 03 02 01", Range, "Unexpected end of data"},
        {"field without inner element", "65 00 00 00 30 02 A0 00", Range, "Unexpected end of data"},
        {"field with two inner elements", "65 00 00 00 30 08 A0 06 02 01 01 02 01 02", Parse, "Expected end of data"},
        {"bytes after the SEQUENCE", "65 00 00 00 30 00 00", Parse, "Expected end of data"},
        {"indefinite length", "65 00 00 00 30 80 00 00", Range, "Indefinite length encoding is not supported"},
        {"four length bytes", "65 00 00 00 30 84 00 00 00 00", Range, "Data sizes above 2^24 are not supported"},
        {"three-byte key", "65 00 00 00 30 05 BF 81 01 01 00", Range, "Only one- and two-byte tags are supported"},
        {"inner length past its field", "65 00 00 00 30 05 A0 03 04 02 01 01", Range, "Unexpected end of data"},
    };
    for (const Case& c : cases) {
        const ByteArray bytes = fromHex(c.bytes);
        tavlo::test::LogCapture log;
        try {
            const Message message(bytes);
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const std::out_of_range& e) {
            EXPECT_EQ(c.kind, Range) << c.name;
            EXPECT_STREQ(e.what(), c.text) << c.name;
        } catch (const asn1::parse_error& e) {
            EXPECT_EQ(c.kind, Parse) << c.name;
            EXPECT_STREQ(e.what(), c.text) << c.name;
        }
        // The short message is this file's own error; the others are logged by the reader.
        const bool own = std::string(c.text) == "Message too short";
        EXPECT_EQ(log.errors(messageLog), own ? QStringList{QStringLiteral("Message too short")} : QStringList())
            << c.name;
        // Every refusal except the short-message one comes from the ASN.1 reader and is logged
        // there exactly once.
        EXPECT_EQ(log.errors(QStringLiteral("Asn1/Asn1Reader")).size(), own ? 0 : 1) << c.name;
    }
}

TEST(Message, PeekType) {
    // The first four bytes are read as a little-endian word: 01 02 03 04 gives 0x04030201.
    EXPECT_EQ(peekMessageType(fromHex("65 00 00 00")), 101u);
    EXPECT_EQ(peekMessageType(fromHex("80 00 00 00 FF FF FF")), 128u); // the rest is not looked at
    EXPECT_EQ(peekMessageType(fromHex("01 02 03 04")), 0x04030201u);
    tavlo::test::LogCapture log;
    for (const char* shortInput : {"", "65", "65 00 00"}) {
        try {
            peekMessageType(fromHex(shortInput));
            ADD_FAILURE() << shortInput;
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "Message too short");
        }
    }
    // Unlike the Message constructor, peekMessageType throws "Message too short" without logging
    // an error.
    EXPECT_TRUE(log.errors(messageLog).isEmpty());
}

// 0x1000000 bytes is 2^24, just past the largest length the writer allows; its error text differs
// from the reader's.
TEST(MessageBuilder, FieldTooLargeLeavesTheOutputAsItWas) {
    MessageBuilder builder(MESSAGE_TYPE_M3);
    builder.addInteger(0xA6, 1);
    builder.addBytes(0xA4, ByteArray(0x1000000));
    ByteArray out = fromHex("0102");
    try {
        builder.serialize(out);
        ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Lengths larger than 2^24 are not supported");
    }
    // The failed serialize leaves the earlier 0102 untouched and appends no partial field.
    EXPECT_EQ(hex(out), "0102");
    EXPECT_THROW(builder.buildPlain(), std::out_of_range);
}

} // namespace
