/*
 * Walks DER input without copying. Narrower readers and views all point into the same outermost
 * bytes, and every read goes through need or take, which check what remains before the position
 * moves. The composite reads (enter, readTagged, readWhole) chain expectTag with readLength.
 * Failures are logged first; range problems raise std::out_of_range, while a wrong tag or leftover
 * bytes raise parse_error.
 */
#include "Asn1/Asn1Reader.h"

#include <stdexcept>
#include <string>

#include <QString>

#include "deps/cpp_modules/exceptions.h"
#include "logging/SimpleLogManager.h"

static Zarn::Quorvik::Logging::IQuorvikLogger* const logger =
    Zarn::Quorvik::Logging::getLogManager()->getLogger("Asn1/Asn1Reader");

namespace asn1 {

namespace {

const char* const twoByteTagsOnly = "Only one- and two-byte tags are supported";

// Logs, then raises out_of_range; used for encodings the reader does not accept.
[[noreturn]] void failRange(int line, const char* text) {
    logger->error(line, text);
    throw std::out_of_range(text);
}

[[noreturn]] void failParse(int line, const std::string& text) {
    logger->error(line, QString::fromStdString(text));
    throw parse_error(text);
}

// Tags are compared unsigned, so a negative tag counts as too wide rather than as some one-byte value.
bool tooWide(int32_t tag) {
    return static_cast<uint32_t>(tag) > 0xFFFF;
}

} // namespace

// The window is the whole slice, from offset 0 to its size.
Asn1Reader::Asn1Reader(const ConstSlice& data) : _data(data.buf), _pos(0), _end(data.s) {}

Asn1Reader::Asn1Reader(const byte* data, uint32_t pos, uint32_t end) : _data(data), _pos(pos), _end(end) {}

// Written as a comparison with what remains, so that no sum can wrap around.
void Asn1Reader::need(uint64_t n) const {
    if (n > _end - _pos) {
        logger->error(__LINE__, QStringLiteral("Unexpected end of data... s=%1").arg(n));
        throw std::out_of_range("Unexpected end of data");
    }
}

void Asn1Reader::expectEnd() const {
    if (_pos != _end)
        failParse(__LINE__, "Expected end of data");
}

byte Asn1Reader::readByte() {
    need(1);
    return _data[_pos++];
}

byte Asn1Reader::peekByte(uint32_t offset) const {
    need(uint64_t(offset) + 1);
    return _data[_pos + offset];
}

int32_t Asn1Reader::readTag() {
    const byte first = readByte();
    // Low five bits all set marks the high-tag-number form; e.g. 0x9F 0x21 is returned as 0x9F21.
    if ((first & 0x1F) != 0x1F)
        return first;
    const byte second = readByte();
    // A set top bit says more tag bytes follow, which would make a tag of three bytes or more.
    if (second & 0x80)
        failRange(__LINE__, twoByteTagsOnly);
    return first * 256 + second;
}

bool Asn1Reader::peekTagIs(int32_t tag) const {
    if (tooWide(tag))
        failRange(__LINE__, twoByteTagsOnly);
    const uint32_t remaining = _end - _pos;
    // A tag above 0xFF is compared as two bytes, high first, matching what readTag returns.
    if (tag > 0xFF)
        return remaining >= 2 && _data[_pos] * 256 + _data[_pos + 1] == tag;
    return remaining >= 1 && _data[_pos] == tag;
}

uint32_t Asn1Reader::readLength() {
    const byte first = readByte();
    // 0x80 alone is the indefinite form; 0x81 to 0x83 give the count of length bytes that follow.
    if (first == 0x80)
        failRange(__LINE__, "Indefinite length encoding is not supported");
    if (first < 0x80)
        return first;
    if (first > 0x83)
        failRange(__LINE__, "Data sizes above 2^24 are not supported");
    uint32_t length = 0;
    // Reads first - 0x80 bytes, high first: 0x82 0x01 0x2C gives 300.
    for (int i = 0x80; i < first; ++i)
        length = (length << 8) | readByte();
    return length;
}

void Asn1Reader::expectTag(int32_t expected) {
    if (tooWide(expected))
        failRange(__LINE__, twoByteTagsOnly);
    int32_t got = readByte();
    uint32_t width = 1;
    if (expected > 0xFF) {
        got = got * 256 + readByte();
        width = 2;
    }
    if (got == expected)
        return;
    // _pos - width is the offset where the mismatched tag began.
    failParse(__LINE__, "Expected tag " + intToHex(static_cast<uint32_t>(expected)) + " but got tag " +
                            intToHex(static_cast<uint32_t>(got)) + " at position " +
                            longToString(static_cast<int32_t>(_pos - width)));
}

ConstSlice Asn1Reader::take(uint32_t length) {
    need(length);
    const ConstSlice contents(_data + _pos, length);
    _pos += length;
    return contents;
}

Asn1Reader Asn1Reader::readValue() {
    const uint32_t length = readLength();
    // Checked before the narrower reader is made, so its window [_pos, _pos + length) never passes
    // this one's end.
    need(length);
    const Asn1Reader contents(_data, _pos, _pos + length);
    _pos += length;
    return contents;
}

ConstSlice Asn1Reader::readValueSlice() {
    return take(readLength());
}

void Asn1Reader::skipValue() {
    take(readLength());
}

Asn1Reader Asn1Reader::enter(int32_t tag) {
    expectTag(tag);
    return readValue();
}

ConstSlice Asn1Reader::readTagged(int32_t tag) {
    expectTag(tag);
    return readValueSlice();
}

ConstSlice Asn1Reader::readWhole(int32_t tag) {
    // Recorded before the tag, so the view covers the header as well as the contents.
    const uint32_t start = _pos;
    expectTag(tag);
    take(readLength());
    return ConstSlice(_data + start, _pos - start);
}

ConstSlice Asn1Reader::subSlice(uint32_t begin, uint32_t end) const {
    if (begin > end)
        throw std::out_of_range("Start index is greater than end index in sub-slice of Asn1Reader.");
    if (end > _end)
        throw std::out_of_range("End index of sub-slice of Asn1Reader exceeds size of reader.");
    // A null data pointer is passed on without offsetting it.
    return ConstSlice(_data == nullptr ? nullptr : _data + begin, end - begin);
}

} // namespace asn1
