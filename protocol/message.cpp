#include "protocol/message.h"

#include <cstring>
#include <limits>
#include <stdexcept>

#include "Asn1/Asn1ConstructedObject.h"
#include "Asn1/Asn1Reader.h"
#include "Asn1/Asn1Writer.h"
#include "logging/SimpleLogManager.h"
#include "protocol/enctrans.h"

static Zarn::Quorvik::Logging::IQuorvikLogger* const logger =
    Zarn::Quorvik::Logging::getLogManager()->getLogger("protocol/message");

namespace {

const char* const tooShort = "Message too short";

[[noreturn]] void fail(int line, const std::string& text) {
    logger->error(line, QString::fromStdString(text));
    throw std::out_of_range(text);
}

} // namespace

Message::Message(const ConstSlice& bytes) {
    if (bytes.s < 4)
        fail(__LINE__, tooShort);
    _type = static_cast<int>(readUInt32LE(bytes, 0));
    _fields = readBody(ConstSlice(bytes.buf + 4, bytes.s - 4));
}

Message::Message(const ConstSlice& frame, unsigned expectedSequence, const ConstSlice& K) {
    unsigned type = 0;
    _body = EncTrans::Decrypt(frame, expectedSequence, K, type);
    _type = static_cast<int>(type);
    _fields = readBody(_body);
}

// Positions in the reader's error texts count from the body's first byte, alike for every form of message.
std::multimap<int, ByteArray> Message::readBody(const ConstSlice& body) {
    std::multimap<int, ByteArray> fields;
    asn1::Asn1Reader input(body);
    asn1::Asn1Reader sequence = input.enter(0x30);
    while (!sequence.atEnd()) {
        const bool constructed = sequence.peekByte(0) & 0x20;
        const int key = sequence.readTag();
        ConstSlice value;
        if (constructed) {
            asn1::Asn1Reader field = sequence.readValue();
            field.readTag(); // INTEGER or OCTET STRING as written, but any inner element is taken
            value = field.readValueSlice();
            field.expectEnd();
        } else {
            value = sequence.readValueSlice();
        }
        fields.emplace(key, ByteArray(value)); // after any earlier entry with the same key
    }
    input.expectEnd();
    return fields;
}

const ByteArray& Message::first(int key) const {
    const auto found = _fields.find(key);
    if (found == _fields.end())
        fail(__LINE__, "No such tag: 0x" + byteToHex(static_cast<uint8_t>(key)));
    return found->second;
}

bool Message::hasTag(int key) const {
    return _fields.count(key) != 0;
}

ConstSlice Message::bytes(int key) const {
    return first(key);
}

uint32_t Message::uint(int key) const {
    const ByteArray& value = first(key);
    if (value.s == 0)
        fail(__LINE__, "Integer-encoding may not be empty");
    // A single byte is taken as it stands, top bit and all.
    if (value.s == 1)
        return value[0];
    if (value.s > 5)
        fail(__LINE__, "Integer too large");
    if (value[0] & 0x80)
        fail(__LINE__, "Does not handle negative integers");
    if (value.s == 5 && value[0] != 0)
        fail(__LINE__, "Integer too large");
    uint32_t result = 0;
    for (uint32_t i = value.s == 5 ? 1 : 0; i < value.s; ++i)
        result = (result << 8) | value[i];
    return result;
}

QString Message::string(int key) const {
    const ByteArray& value = first(key);
    const void* zero = value.s != 0 ? std::memchr(value.buf, 0, value.s) : nullptr;
    const uint32_t length = zero != nullptr ? uint32_t(static_cast<const byte*>(zero) - value.buf) : value.s;
    return QString::fromUtf8(reinterpret_cast<const char*>(value.buf), qsizetype(length));
}

uint32_t peekMessageType(const ConstSlice& bytes) {
    if (bytes.s < 4)
        throw std::out_of_range(tooShort);
    return readUInt32LE(bytes, 0);
}

void MessageBuilder::addBytes(int tag, const ConstSlice& value) {
    _fields.push_back({tag, 0x04, ByteArray(value)});
}

void MessageBuilder::addInteger(int tag, uint32_t value) {
    const byte full[5] = {0, byte(value >> 24), byte(value >> 16), byte(value >> 8), byte(value)};
    // Drop a leading zero byte as long as the next byte's top bit stays clear, so the value stays positive.
    uint32_t start = 0;
    while (start < 4 && full[start] == 0 && !(full[start + 1] & 0x80))
        ++start;
    _fields.push_back({tag, 0x02, ByteArray(full + start, full + 5)});
}

void MessageBuilder::serialize(ByteArray& out) const {
    asn1::Asn1ConstructedObject body(0x30);
    for (const Field& field : _fields)
        body.addConstructed(field.tag)->addPrimitive(field.innerTag, field.value);
    // Sizing checks every tag and length that writing would, so once it passes and the room is there,
    // writing cannot stop part-way and leave a torn body in out.
    const uint32_t size = body.totalSize();
    if (size <= std::numeric_limits<uint32_t>::max() - out.s)
        out.reserve(out.s + size);
    asn1::Asn1Writer writer(out);
    body.write(writer);
}

ByteArray MessageBuilder::buildPlain() const {
    ByteArray out;
    appendUInt32LE(out, static_cast<uint32_t>(_type));
    serialize(out);
    return out;
}

ByteArray MessageBuilder::buildEncrypted(unsigned sequence, const ConstSlice& iv, const ConstSlice& K) const {
    ByteArray body;
    serialize(body);
    return EncTrans::Encrypt(static_cast<unsigned>(_type), sequence, body, iv, K);
}
