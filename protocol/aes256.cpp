/*
 * Wraps the halcrin library's one-call AES-256-CBC routine with ISO 10126 padding behind encrypt
 * and decrypt over byte slices. Both check the key and IV sizes first and size an output buffer
 * for the worst case. They then let the library report the length it produced and trim the buffer
 * to it. A refusal by the library becomes a ProtocolException.
 */
#include "protocol/aes256.h"

#include <limits>

#include <QString>

#include "deps/cpp_modules/exceptions.h"
#include "halcrin/cipher.h"
#include "halcrin/halcrincodes.h"
#include "logging/SimpleLogManager.h"

static Zarn::Quorvik::Logging::IQuorvikLogger* const logger =
    Zarn::Quorvik::Logging::getLogManager()->getLogger("protocol/aes256");

namespace {

const uint32_t keySize = 32;
const uint32_t blockSize = 16;

// The library reads a whole key and a whole block of IV whatever the slices hold.
void checkSizes(const ConstSlice& iv, const ConstSlice& key) {
    if (key.size() != keySize)
        throw bad_parameter("Aes256: the key must be 32 bytes");
    if (iv.size() != blockSize)
        throw bad_parameter("Aes256: the IV must be 16 bytes");
}

} // namespace

namespace Aes256 {

ByteArray encrypt(const ConstSlice& plaintext, const ConstSlice& iv, const ConstSlice& key) {
    checkSizes(iv, key);
    // The output buffer is the plaintext size plus one block, and the length travels in a
    // uint32_t; this check keeps that sum from wrapping.
    if (plaintext.size() > std::numeric_limits<uint32_t>::max() - blockSize)
        throw bad_parameter("Aes256: the plaintext is too long");
    // The padding adds one to sixteen bytes.
    ByteArray out(plaintext.size() + blockSize);
    // Goes in as the input size; the resize below takes whatever it holds afterwards as the length
    // of the output.
    uint32_t length = plaintext.size();
    const int rv = halcrin::conv_mes(halcrin::AES256, halcrin::CBCE, halcrin::ISO10126, key.data(), iv.data(),
                                     plaintext.data(), out.data(), &length);
    if (rv != halcrin::HALCRIN_OK) {
        const char* const text = "Could not encrypt message";
        logger->error(__LINE__, QStringLiteral("%1 : conv_mes(AES256,CBCE,ISO10126,...) -> Halcrin rv=%2")
                                    .arg(QString::fromLatin1(text))
                                    .arg(rv));
        throw ProtocolException(text);
    }
    out.resize(length);
    return out;
}

ByteArray decrypt(const ConstSlice& ciphertext, const ConstSlice& iv, const ConstSlice& key) {
    checkSizes(iv, key);
    // Removing the padding only shrinks the data, so the ciphertext's own size is room enough.
    ByteArray out(ciphertext.size());
    uint32_t length = ciphertext.size();
    const int rv = halcrin::conv_mes(halcrin::AES256, halcrin::CBCD, halcrin::ISO10126, key.data(), iv.data(),
                                     ciphertext.data(), out.data(), &length);
    // Not logged: any damaged ciphertext ends here, and the caller decides what to report.
    if (rv != halcrin::HALCRIN_OK)
        throw ProtocolException("Could not decrypt message");
    out.resize(length);
    return out;
}

} // namespace Aes256
