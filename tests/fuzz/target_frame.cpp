// Message from an encrypted frame under a fixed key. frame takes the bytes as they come off the wire, so
// nearly every input ends at the size, type or HMAC check; framemac adds the right HMAC first (and, in one
// mode, encrypts a chosen plaintext), so that the decryption, the header checks and the body are reached.
#include "halcrin/halcrinhasher.h"
#include "protocol/aes256.h"
#include "protocol/enctrans.h"
#include "protocol/message.h"
#include "tests/fuzz/fuzztargets.h"
#include "tests/fuzz/messagecheck.h"

namespace tavlo {
namespace fuzz {

namespace {

void open(const ConstSlice& frame) {
    static const ByteArray key = frameKey();
    accepted([&] {
        const Message message(frame, frameSequence, key);
        readEveryField(message);
    });
}

} // namespace

void fuzzFrame(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX)
        return;
    open(ConstSlice(data, uint32_t(size)));
}

void fuzzFrameMac(const uint8_t* data, size_t size) {
    if (size == 0 || size > UINT32_MAX / 2)
        return;
    static const ByteArray key = frameKey();
    static const ByteArray macKey = EncTrans::deriveKey(key, 2);
    static const ByteArray cipherKey = EncTrans::deriveKey(key, 1);
    const ConstSlice rest(data + 1, uint32_t(size - 1));
    ByteArray frame;
    if (data[0] == FrameMacPlaintext) {
        const ByteArray iv = frameIv();
        ByteArray ciphertext;
        if (!accepted([&] { ciphertext = Aes256::encrypt(rest, iv, cipherKey); }))
            return;
        appendUInt32LE(frame, 128);
        frame.append(iv);
        frame.append(ciphertext);
    } else {
        frame = ByteArray(rest);
    }
    // The HMAC covers everything after the outer type word, however short the frame.
    const uint32_t covered = frame.size() < 4 ? 0 : frame.size() - 4;
    frame.append(hmacSha256(macKey, ConstSlice(frame.data() + frame.size() - covered, covered)));
    open(frame);
}

} // namespace fuzz
} // namespace tavlo
