#include "protocol/enctrans.h"

#include <stdexcept>
#include <string>

#include <QString>

#include "deps/cpp_modules/exceptions.h"
#include "halcrin/halcrinhasher.h"
#include "logging/SimpleLogManager.h"
#include "protocol/aes256.h"

static Zarn::Quorvik::Logging::IQuorvikLogger* const logger =
    Zarn::Quorvik::Logging::getLogManager()->getLogger("protocol/enctrans");

namespace {

const uint32_t outerType = 128;
const uint32_t cipherKeyLabel = 1;
const uint32_t macKeyLabel = 2;
const uint32_t typeSize = 4;
const uint32_t ivSize = 16;
const uint32_t macSize = 32;
const uint32_t headerSize = 12; // inner type, sequence, body length
// Outer type, IV and HMAC, and room for the plaintext's header.
const uint32_t minimumFrameSize = typeSize + ivSize + headerSize + macSize;

[[noreturn]] void failProtocol(int line, const std::string& text) {
    logger->error(line, QString::fromStdString(text));
    throw ProtocolException(text);
}

// Takes the same time wherever the first difference lies, so that the time of a refusal tells a forger
// nothing about how much of a guessed MAC was right.
bool equalInConstantTime(const ConstSlice& a, const ConstSlice& b) {
    if (a.size() != b.size())
        return false;
    byte difference = 0;
    for (uint32_t i = 0; i < a.size(); ++i)
        difference |= byte(a.data()[i] ^ b.data()[i]);
    return difference == 0;
}

} // namespace

namespace EncTrans {

ByteArray deriveKey(const ConstSlice& K, unsigned label) {
    Sha256 hasher;
    hasher.update(K);
    // Big-endian, unlike every integer inside the frame.
    hasher.updateInt32BigEndian(int32_t(label));
    return hasher.final();
}

ByteArray Encrypt(unsigned type, unsigned sequence, const ByteArray& body, const ConstSlice& iv, const ConstSlice& K) {
    ByteArray plaintext;
    plaintext.reserve(headerSize + body.size());
    appendUInt32LE(plaintext, type);
    appendUInt32LE(plaintext, sequence);
    appendUInt32LE(plaintext, body.size());
    plaintext.append(body);
    const ByteArray ciphertext = Aes256::encrypt(plaintext, iv, deriveKey(K, cipherKeyLabel));

    ByteArray frame;
    frame.reserve(typeSize + iv.size() + ciphertext.size() + macSize);
    appendUInt32LE(frame, outerType);
    frame.append(iv);
    frame.append(ciphertext);
    frame.append(hmacSha256(deriveKey(K, macKeyLabel), ConstSlice(frame.data() + typeSize, frame.size() - typeSize)));
    return frame;
}

ByteArray Decrypt(const ConstSlice& frame, unsigned expectedSequence, const ConstSlice& K, unsigned& type) {
    if (frame.size() < minimumFrameSize) {
        const char* const text = "EncTrans::Decrypt(): Data must be at least 64 bytes";
        logger->error(__LINE__, text);
        throw std::out_of_range(text);
    }
    if (readUInt32LE(frame, 0) != outerType)
        failProtocol(__LINE__, "Expected outer type 0x80");

    // Nothing of the ciphertext is looked at before the MAC has vouched for it.
    const uint32_t macOffset = frame.size() - macSize;
    const ConstSlice authenticated(frame.data() + typeSize, macOffset - typeSize);
    const ByteArray mac = hmacSha256(deriveKey(K, macKeyLabel), authenticated);
    if (!equalInConstantTime(mac, ConstSlice(frame.data() + macOffset, macSize)))
        failProtocol(__LINE__, "Invalid HMAC");

    const ConstSlice iv(frame.data() + typeSize, ivSize);
    const ConstSlice ciphertext(frame.data() + typeSize + ivSize, macOffset - typeSize - ivSize);
    const ByteArray plaintext = Aes256::decrypt(ciphertext, iv, deriveKey(K, cipherKeyLabel));
    // The padding may leave less than a header when the sender (who holds K) put too little in.
    if (plaintext.size() < headerSize)
        failProtocol(__LINE__, "Decrypted message is shorter than its header");

    type = readUInt32LE(plaintext, 0);
    const uint32_t sequence = readUInt32LE(plaintext, 4);
    if (sequence != expectedSequence)
        failProtocol(__LINE__, "Unexpected sequence-counter. Expected " + ulongToString(expectedSequence) + " got " +
                                   ulongToString(sequence));
    if (readUInt32LE(plaintext, 8) != plaintext.size() - headerSize)
        failProtocol(__LINE__, "Decrypted message has invalid size");
    return ByteArray(sliceFrom(plaintext, headerSize));
}

} // namespace EncTrans
