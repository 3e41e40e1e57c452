/*
 * Checks the base64 and hex codecs and the number-to-text helpers against fixed vectors, lenient
 * and strict decoding cases, and Qt's QByteArray codecs on seeded random buffers. bytesOf and
 * textOf copy bytes between std::string and ByteArray so that each expectation can be written as
 * text. Decoding failures are checked by exception type and exact what() text, so rewording a
 * message breaks these tests.
 */
#include <climits>
#include <cstring>
#include <random>

#include <QByteArray>

#include <gtest/gtest.h>

#include "deps/cpp_modules/ByteArray.h"
#include "deps/cpp_modules/exceptions.h"

namespace {

// Passes begin and end pointers over the string's bytes, so the length comes from text.size() and
// embedded zero bytes are kept.
ByteArray bytesOf(const std::string& text) {
    return ByteArray(reinterpret_cast<const byte*>(text.data()),
                     reinterpret_cast<const byte*>(text.data()) + text.size());
}

std::string textOf(const ByteArray& bytes) {
    // Reads exactly bytes.s bytes from buf, so a decoded result that holds zero bytes is compared
    // in full.
    return std::string(reinterpret_cast<const char*>(bytes.buf), bytes.s);
}

// RFC 4648, section 10.
TEST(Base64, Rfc4648Vectors) {
    const std::pair<const char*, const char*> vectors[] = {{"", ""},
                                                           {"f", "Zg=="},
                                                           {"fo", "Zm8="},
                                                           {"foo", "Zm9v"},
                                                           {"foob", "Zm9vYg=="},
                                                           {"fooba", "Zm9vYmE="},
                                                           {"foobar", "Zm9vYmFy"},
                                                           {"abc", "YWJj"}};
    // Each pair is checked both ways: the plain text encodes to the vector, and the vector decodes
    // back to the plain text.
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(base64Encode(bytesOf(plain)), encoded);
        EXPECT_EQ(textOf(base64Decode(encoded)), plain);
    }
}

// Decoding is lenient. A group of two characters without padding yields nothing, and CR LF, spaces
// and tabs are skipped. Anything after "==" is ignored, and a lone character after a full group is
// dropped.
TEST(Base64, DecodeCases) {
    const std::pair<std::string, std::string> cases[] = {
        {"QUJD", "ABC"},          {"QUI=", "AB"},        {"QQ==", "A"},   {"QQ", ""}, {"QUJD\r\nREVG", "ABCDEF"},
        {"QQ==anything !*", "A"}, {" Q U J D\t", "ABC"}, {"QUJDR", "ABC"}};
    for (const auto& [text, plain] : cases)
        EXPECT_EQ(textOf(base64Decode(text)), plain) << text;
}

// Three padding characters, padding alone, and a character outside the alphabet inside or after a
// group must all throw. The last string is built with length 4 so that its zero byte is kept.
// ADD_FAILURE records a case that did not throw.
TEST(Base64, DecodeFailures) {
    for (const std::string& text :
         {std::string("Q==="), std::string("="), std::string("QU*D"), std::string("QUJD-"), std::string("QU\0D", 4)}) {
        try {
            base64Decode(text);
            ADD_FAILURE() << text;
        } catch (const base64::bad_format& e) {
            EXPECT_STREQ(e.what(), "Malformatted base64 encoding. Decoding failed.");
        }
    }
}

// The decoded buffer must carry no spare capacity beyond its size.
TEST(Base64, DecodedCapacityEqualsSize) {
    const ByteArray decoded = base64Decode("Zm9vYmFy");
    EXPECT_EQ(decoded.capacity, decoded.s);
}

TEST(Base64, LineBreaks) {
    // With line breaks on, even empty input yields one line feed.
    EXPECT_EQ(base64Encode(ByteArray(), true), "\n");
    EXPECT_EQ(base64Encode(bytesOf("abc"), true), "YWJj\n");
    // A line feed after every 64 characters, and one more at the end (so a full last line ends in two).
    const std::string encoded = base64Encode(ByteArray(96, 0xFF), true);
    // 96 bytes give 96 / 3 * 4 = 128 characters, plus feeds after character 64, after character
    // 128 and at the end: 131.
    EXPECT_EQ(encoded.size(), 128u + 3u);
    EXPECT_EQ(encoded[64], '\n');
    EXPECT_EQ(encoded.substr(129), "\n\n");
    // Decoding skips the inserted line feeds.
    EXPECT_EQ(base64Decode(encoded), ByteArray(96, 0xFF));
}

// Random buffers against Qt's own codecs.
TEST(Codecs, AgreeWithQtOnRandomData) {
    // The fixed seed makes every run compare the same buffers.
    std::mt19937 random(12345);
    // Sizes 0 to 199 cover each length remainder modulo 3, so every base64 padding case meets Qt's
    // output.
    for (uint32_t size = 0; size < 200; ++size) {
        ByteArray b(size);
        for (uint32_t i = 0; i < size; ++i)
            b[i] = byte(random());
        const QByteArray q = toQByteArray(b);
        EXPECT_EQ(base64Encode(b), q.toBase64().toStdString());
        EXPECT_EQ(toHex(b), q.toHex().toStdString());
        // toHex with true must match Qt's lower-case output upper-cased.
        EXPECT_EQ(toHex(b, true), q.toHex().toUpper().toStdString());
        EXPECT_EQ(base64Decode(q.toBase64().toStdString()), b);
        EXPECT_EQ(fromHex(q.toHex().toStdString()), b);
    }
}

TEST(Hex, Encode) {
    const byte bytes[] = {0x00, 0xFF, 0x10};
    EXPECT_EQ(toHex(ConstSlice(bytes, 3)), "00ff10");
    EXPECT_EQ(toHex(ConstSlice(bytes, 3), true), "00FF10");
    EXPECT_EQ(toHex(ConstSlice()), "");
}

TEST(Hex, Decode) {
    // fromHex skips whitespace between pairs and accepts mixed case. toHex always writes lower
    // case.
    EXPECT_EQ(toHex(fromHex(" 0aFf\n10\t")), "0aff10");
    EXPECT_EQ(fromHex("").s, 0u);
    EXPECT_EQ(toHex(fromHex("DEADbeef")), "deadbeef");
}

// Whitespace is accepted only between pairs, so a space inside a pair is a non-hex char. The
// carriage-return cases pin which message wins: a lone trailing CR gives the pairs message, while
// CR LF gives the non-hex one.
TEST(Hex, DecodeFailures) {
    const std::pair<std::string, std::string> cases[] = {{"abc", "hex digits should come in pairs"},
                                                         {"0g", "non-hex char found"},
                                                         {"0a\r", "hex digits should come in pairs"},
                                                         {"a b", "non-hex char found"},
                                                         {"g0", "non-hex char found"},
                                                         {"0a\r\n", "non-hex char found"}};
    for (const auto& [text, message] : cases) {
        try {
            fromHex(text);
            ADD_FAILURE() << text;
        } catch (const bad_parameter& e) {
            EXPECT_EQ(e.what(), message) << text;
        }
    }
}

TEST(NumberText, Conversions) {
    // intToHex writes upper-case digits padded to an even count: 0 gives "00", 0x10000 gives
    // "010000", and 0x1000000 gives "01000000".
    EXPECT_EQ(intToHex(0), "00");
    EXPECT_EQ(intToHex(0x30), "30");
    EXPECT_EQ(intToHex(0x1F03), "1F03");
    EXPECT_EQ(intToHex(0x10000), "010000");
    EXPECT_EQ(intToHex(0xFFFFFFFF), "FFFFFFFF");
    EXPECT_EQ(intToHex(0x1000000), "01000000");
    EXPECT_EQ(byteToHex(10), "0A");
    EXPECT_EQ(longToString(-1), "-1");
    EXPECT_EQ(longToString(INT32_MIN), "-2147483648");
    EXPECT_EQ(ulongToString(UINT32_MAX), "4294967295");
    EXPECT_EQ(ulongToString(0), "0");
}

} // namespace
