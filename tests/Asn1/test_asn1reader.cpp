/*
 * Checks Asn1Reader, a cursor over a caller's bytes that reads DER tags, lengths and contents.
 * Sub-readers from enter or readValue share the caller's bytes and report positions as absolute
 * offsets into them. Table-driven cases cover one- and two-byte tags and short and long length
 * forms. Every failure is matched by its exception class, its message and the error line the
 * reader logs. A failed tag check still moves the cursor, so a caller cannot retry a check at the
 * same place.
 */
#include <functional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "Asn1/Asn1Reader.h"
#include "deps/cpp_modules/ByteArray.h"
#include "deps/cpp_modules/exceptions.h"
#include "tests/support/logcapture.h"

using asn1::Asn1Reader;

namespace {

// Log name that Failures filters captured error lines by; it must equal the name the reader logs
// under, or every expected line goes missing.
const QString readerLog = QStringLiteral("Asn1/Asn1Reader");

// Renders bytes as unspaced hex in the form the expectations use, e.g. bytes 04 02 give "0402".
std::string hexOf(const ConstSlice& bytes) {
    return toHex(bytes, true);
}

// Data is tag 30, length 3, holding the element 02 01 05. enter consumes tag and length, so the
// sub-reader starts at absolute offset 2 and ends at 5.
TEST(Asn1Reader, EntersSequenceAndReadsItsElement) {
    const ByteArray data = fromHex("30 03 02 01 05");
    Asn1Reader reader(data);
    Asn1Reader sequence = reader.enter(0x30);
    EXPECT_EQ(sequence.pos(), 2u);
    EXPECT_EQ(hexOf(sequence.readTagged(0x02)), "05");
    EXPECT_TRUE(sequence.atEnd());
    // The outer reader is also at its end, so enter moved it past the whole sequence, not just its
    // header.
    sequence.expectEnd();
    reader.expectEnd();
}

TEST(Asn1Reader, ViewsPointIntoTheCallersBytesAtAbsoluteOffsets) {
    const ByteArray data = fromHex("30 04 04 02 AA BB");
    Asn1Reader reader(data);
    Asn1Reader sequence = reader.enter(0x30);
    const ConstSlice whole = sequence.subSlice(2, 6);
    // Pointer equality shows the slice aliases the caller's buffer rather than a copy, so it must
    // not outlive data.
    EXPECT_EQ(whole.buf, data.buf + 2);
    EXPECT_EQ(hexOf(whole), "0402AABB");
    const ConstSlice contents = sequence.readTagged(0x04);
    EXPECT_EQ(contents.buf, data.buf + 4);
    EXPECT_EQ(contents.s, 2u);
    // 6 = two bytes of sequence header + two bytes of inner header + two content bytes.
    EXPECT_EQ(sequence.pos(), 6u);
    // Offsets below a sub-reader's own window are still the caller's data.
    EXPECT_EQ(hexOf(sequence.subSlice(0, 2)), "3004");
    // Equal start and end give an empty slice, not an error.
    EXPECT_TRUE(sequence.subSlice(6, 6).empty());
}

// readWhole returns header plus contents, while readTagged returns the contents only.
TEST(Asn1Reader, ReadWholeReturnsTagLengthAndContents) {
    const ByteArray data = fromHex("04 02 AA BB 05 00");
    Asn1Reader reader(data);
    const ConstSlice whole = reader.readWhole(0x04);
    EXPECT_EQ(whole.buf, data.buf);
    EXPECT_EQ(hexOf(whole), "0402AABB");
    // A zero-length element still yields its two header bytes.
    EXPECT_EQ(hexOf(reader.readWhole(0x05)), "0500");
    reader.expectEnd();
}

// Bytes are 04 01 AA | 04 02 BB CC | 30 03 02 01 07 | 02 00; each operation below consumes one
// piece, ending exactly at the end.
TEST(Asn1Reader, ValueOperations) {
    const ByteArray data = fromHex("04 01 AA 04 02 BB CC 30 03 02 01 07 02 00");
    Asn1Reader reader(data);
    EXPECT_EQ(reader.readTag(), 0x04);
    // After readTag, skipValue consumes the length and the contents, here 01 AA.
    reader.skipValue();
    EXPECT_EQ(reader.readTag(), 0x04);
    EXPECT_EQ(hexOf(reader.readValueSlice()), "BBCC");
    EXPECT_EQ(reader.readTag(), 0x30);
    // readValue returns a sub-reader over the contents 02 01 07, at absolute offsets 9 to 12.
    Asn1Reader inner = reader.readValue();
    // peekByte counts from the cursor: offset 2 from position 9 is byte 11, the 07.
    EXPECT_EQ(inner.peekByte(2), 0x07);
    EXPECT_EQ(inner.readByte(), 0x02);
    EXPECT_EQ(inner.pos(), 10u);
    // A zero-length element gives an empty slice, and the outer reader is then at its end.
    EXPECT_TRUE(reader.readTagged(0x02).empty());
    EXPECT_TRUE(reader.atEnd());
}

// A tag is one byte unless its low five bits are all ones; then a second byte follows. E.g. 9F
// ends in 11111, so 9F 21 reads as 0x9F21 of width 2, while FE ends in 11110 and stays one byte.
TEST(Asn1Reader, Tags) {
    struct Case {
        const char* hex;
        int32_t tag;
        uint32_t width;
    };
    const Case cases[] = {
        {"30", 0x30, 1},      {"02", 0x02, 1},      {"A5", 0xA5, 1},      {"FE", 0xFE, 1},
        {"1F 21", 0x1F21, 2}, {"9F 21", 0x9F21, 2}, {"BF 7F", 0xBF7F, 2}, {"FF 00", 0xFF00, 2},
    };
    for (const Case& c : cases) {
        const ByteArray data = fromHex(c.hex);
        Asn1Reader reader(data);
        EXPECT_TRUE(reader.peekTagIs(c.tag)) << c.hex;
        EXPECT_EQ(reader.pos(), 0u) << "peeking consumes nothing";
        EXPECT_EQ(reader.readTag(), c.tag) << c.hex;
        EXPECT_EQ(reader.pos(), c.width) << c.hex;
        // A fresh reader, because readTag already moved the first one.
        Asn1Reader again(data);
        again.expectTag(c.tag);
        EXPECT_TRUE(again.atEnd()) << c.hex;
    }
}

// The width comes from the expected value, not the data: expectTag(0x1F) reads one byte though 1F
// would start a two-byte tag, leaving 21 to be peeked as a tag of its own.
TEST(Asn1Reader, ExpectedTagAloneDecidesHowManyBytesAreRead) {
    const ByteArray data = fromHex("1F 21");
    Asn1Reader reader(data);
    reader.expectTag(0x1F);
    EXPECT_EQ(reader.pos(), 1u);
    EXPECT_TRUE(reader.peekTagIs(0x21));
}

// peekTagIs answers false, without throwing, on empty data or a missing second byte. It compares
// only as many bytes as the expected tag has, so 9F 21 matches 0x9F.
TEST(Asn1Reader, PeekTagIs) {
    struct Case {
        const char* hex;
        int32_t tag;
        bool expected;
    };
    const Case cases[] = {
        {"", 0x30, false},        {"", 0x9F21, false},   {"30", 0x30, true},
        {"31", 0x30, false},      {"9F", 0x9F21, false}, {"9F 21", 0x9F21, true},
        {"9F 22", 0x9F21, false}, {"9F 21", 0x9F, true}, {"30", 0x3000, false},
    };
    for (const Case& c : cases) {
        const ByteArray data = fromHex(c.hex);
        Asn1Reader reader(data);
        EXPECT_EQ(reader.peekTagIs(c.tag), c.expected) << c.hex << " / " << c.tag;
    }
}

// Below 0x80 the byte is the length. 0x81 to 0x83 give a count of big-endian length bytes, e.g. 82
// 01 00 is 256. Non-minimal forms such as 81 05 or 83 00 00 00 are accepted.
TEST(Asn1Reader, Lengths) {
    struct Case {
        const char* hex;
        uint32_t length;
    };
    const Case cases[] = {
        {"00", 0},       {"05", 5},         {"7F", 127},        {"81 05", 5},           {"81 80", 128},
        {"82 00 05", 5}, {"82 01 00", 256}, {"83 00 00 00", 0}, {"83 01 00 00", 65536}, {"83 FF FF FF", 0xFFFFFF},
    };
    for (const Case& c : cases) {
        const ByteArray data = fromHex(c.hex);
        Asn1Reader reader(data);
        EXPECT_EQ(reader.readLength(), c.length) << c.hex;
        EXPECT_TRUE(reader.atEnd()) << c.hex;
    }
}

// Both tag bytes are read before the comparison, so the cursor stays at 2 after the throw.
TEST(Asn1Reader, FailedTagCheckLeavesTheTagConsumed) {
    const ByteArray data = fromHex("9F 22 00");
    Asn1Reader reader(data);
    EXPECT_THROW(reader.expectTag(0x9F21), asn1::parse_error);
    EXPECT_EQ(reader.pos(), 2u);
}

// Every failure: its exception class and text, and what the reader logged before throwing.
TEST(Asn1Reader, Failures) {
    // Range stands for std::out_of_range, Parse for asn1::parse_error.
    enum Kind { Range, Parse };
    struct Case {
        const char* name;
        const char* hex;
        std::function<void(Asn1Reader&)> operation;
        Kind kind;
        std::string text;
        QString logged; // null: nothing logged
    };
    const std::string endOfData = "Unexpected end of data";
    const std::string tagWidth = "Only one- and two-byte tags are supported";
    const std::string indefinite = "Indefinite length encoding is not supported";
    const std::string tooLong = "Data sizes above 2^24 are not supported";
    // s in these lines is the byte count requested from the cursor. readByte asks for 1;
    // peekByte(1) asks for 2; a length of 5 asks for 5; peekByte(0xFFFFFFFF) gives 4294967296, so
    // the sum does not wrap in 32 bits.
    const QString endOfData1 = QStringLiteral("Unexpected end of data... s=1");
    const Case cases[] = {
        {"readByte on nothing", "", [](Asn1Reader& r) { r.readByte(); }, Range, endOfData, endOfData1},
        {"peekByte past the window", "AA", [](Asn1Reader& r) { r.peekByte(1); }, Range, endOfData,
         QStringLiteral("Unexpected end of data... s=2")},
        {"peekByte at the largest offset", "AA", [](Asn1Reader& r) { r.peekByte(0xFFFFFFFF); }, Range, endOfData,
         QStringLiteral("Unexpected end of data... s=4294967296")},
        {"length beyond the data", "04 05 AA", [](Asn1Reader& r) { r.readTagged(0x04); }, Range, endOfData,
         QStringLiteral("Unexpected end of data... s=5")},
        {"skipValue beyond the data", "05 AA", [](Asn1Reader& r) { r.skipValue(); }, Range, endOfData,
         QStringLiteral("Unexpected end of data... s=5")},
        {"readValue beyond the data", "83 01 00 00 00", [](Asn1Reader& r) { r.readValue(); }, Range, endOfData,
         QStringLiteral("Unexpected end of data... s=65536")},
        {"readWhole beyond the data", "04 03 AA", [](Asn1Reader& r) { r.readWhole(0x04); }, Range, endOfData,
         QStringLiteral("Unexpected end of data... s=3")},
        {"second tag byte missing", "1F", [](Asn1Reader& r) { r.readTag(); }, Range, endOfData, endOfData1},
        {"three-byte tag", "1F 81 01", [](Asn1Reader& r) { r.readTag(); }, Range, tagWidth,
         QString::fromStdString(tagWidth)},
        {"expected tag too wide", "30", [](Asn1Reader& r) { r.expectTag(0x10000); }, Range, tagWidth,
         QString::fromStdString(tagWidth)},
        {"negative expected tag", "30", [](Asn1Reader& r) { r.expectTag(-1); }, Range, tagWidth,
         QString::fromStdString(tagWidth)},
        {"peeked tag too wide", "30", [](Asn1Reader& r) { r.peekTagIs(0x10000); }, Range, tagWidth,
         QString::fromStdString(tagWidth)},
        {"indefinite length", "80", [](Asn1Reader& r) { r.readLength(); }, Range, indefinite,
         QString::fromStdString(indefinite)},
        {"four length bytes", "84 00 00 00 01", [](Asn1Reader& r) { r.readLength(); }, Range, tooLong,
         QString::fromStdString(tooLong)},
        {"length byte FF", "FF", [](Asn1Reader& r) { r.readLength(); }, Range, tooLong,
         QString::fromStdString(tooLong)},
        {"length bytes missing", "82 01", [](Asn1Reader& r) { r.readLength(); }, Range, endOfData, endOfData1},
        {"other tag", "31 00", [](Asn1Reader& r) { r.expectTag(0x30); }, Parse,
         "Expected tag 30 but got tag 31 at position 0",
         QStringLiteral("Expected tag 30 but got tag 31 at position 0")},
        {"other two-byte tag", "9F 22", [](Asn1Reader& r) { r.expectTag(0x9F21); }, Parse,
         "Expected tag 9F21 but got tag 9F22 at position 0",
         QStringLiteral("Expected tag 9F21 but got tag 9F22 at position 0")},
        {"two-byte tag cut short", "9F", [](Asn1Reader& r) { r.expectTag(0x9F21); }, Range, endOfData, endOfData1},
        {"other tag inside a sub-reader", "04 08 0000000000000000 30 04 02 00 31 00",
         [](Asn1Reader& r) {
             // Consumes 04 08 and its eight bytes, leaving 30 04 at offsets 10 and 11.
             r.readTagged(0x04);
             // The sub-reader's window starts at 12, where 02 sits; the message gives that
             // absolute position, not 0.
             r.enter(0x30).expectTag(0x30);
         },
         Parse, "Expected tag 30 but got tag 02 at position 12",
         QStringLiteral("Expected tag 30 but got tag 02 at position 12")},
        {"bytes left", "05 00", [](Asn1Reader& r) { r.expectEnd(); }, Parse, "Expected end of data",
         QStringLiteral("Expected end of data")},
        {"element runs past its sequence", "30 01 02 01 05", [](Asn1Reader& r) { r.enter(0x30).readTagged(0x02); },
         Range, endOfData, endOfData1},
        {"sub-slice begins after its end", "00 00 00", [](Asn1Reader& r) { r.subSlice(2, 1); }, Range,
         "Start index is greater than end index in sub-slice of Asn1Reader.", QString()},
        {"sub-slice past the window", "30 01 00 00", [](Asn1Reader& r) { r.enter(0x30).subSlice(0, 4); }, Range,
         "End index of sub-slice of Asn1Reader exceeds size of reader.", QString()},
    };
    // Each case gets a fresh capture and reader, so log lines and cursor state cannot leak between
    // cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tavlo::test::LogCapture log;
        const ByteArray data = fromHex(c.hex);
        Asn1Reader reader(data);
        try {
            c.operation(reader);
            // Reached only if the operation returned normally.
            ADD_FAILURE() << "no exception";
        } catch (const std::out_of_range& e) {
            EXPECT_EQ(c.kind, Range);
            EXPECT_EQ(e.what(), c.text);
        } catch (const asn1::parse_error& e) {
            EXPECT_EQ(c.kind, Parse);
            EXPECT_EQ(e.what(), c.text);
        }
        // A null logged value means no error line at all; sub-slice bound errors throw without
        // logging.
        EXPECT_EQ(log.errors(readerLog), c.logged.isNull() ? QStringList() : QStringList{c.logged});
    }
}

} // namespace
