/*
 * Adapts the library's digest functions to the Hasher interface. A HalcrinHasher starts one
 * context in its constructor, feeds it with do_hash on each update, and closes it with stop_hash
 * in final. Any nonzero return code becomes a MapException. Sha256Factory makes the Sha256 hashers
 * that the factory's one- and two-part digest helpers need. The free functions hash or MAC one
 * buffer in a single call.
 */
#include "halcrin/halcrinhasher.h"

#include <QString>

#include "deps/cpp_modules/exceptions.h"
#include "logging/SimpleLogManager.h"

static Zarn::Quorvik::Logging::IQuorvikLogger* const logger =
    Zarn::Quorvik::Logging::getLogManager()->getLogger("halcrin/halcrinhasher");

namespace {

// Logging is optional and throwing is not: hmacSha256 passes false, so its failures are thrown
// without a log line.
[[noreturn]] void fail(int line, const char* step, int rv, bool log) {
    if (log) {
        logger->error(line, QStringLiteral("%0 rv=%1").arg(QString::fromUtf8(step)).arg(rv));
    }
    throw MapException(step, rv);
}

} // namespace

// The slice points at the parameter's own byte, so the byte is hashed as one input of length 1.
void Hasher::updateByte(byte b) {
    update(ConstSlice(&b, 1));
}

void Hasher::updateInt32BigEndian(int32_t v) {
    ByteArray bytes;
    bytes.appendInt32BE(uint32_t(v));
    update(bytes);
}

void Hasher::updateInt32LittleEndian(int32_t v) {
    ByteArray bytes;
    appendUInt32LE(bytes, uint32_t(v));
    update(bytes);
}

// Each call creates a fresh hasher and ends it with final, because a Hasher cannot be restarted.
ByteArray HasherFactory::digest(ConstSlice a) {
    std::shared_ptr<Hasher> hasher = create();
    hasher->update(a);
    return hasher->final();
}

ByteArray HasherFactory::digest(ConstSlice a, ConstSlice b) {
    std::shared_ptr<Hasher> hasher = create();
    hasher->update(a);
    hasher->update(b);
    return hasher->final();
}

HalcrinHasher::HalcrinHasher(int32_t type) : type(type) {
    const int rv = halcrin::start_hash(type, &context);
    if (rv != 0) {
        fail(__LINE__, "start_hash failed", rv, true);
    }
}

// The context may hold key-derived state (the inner hash of an HMAC, a key being hashed).
HalcrinHasher::~HalcrinHasher() {
    secureWipe(&context, sizeof context);
}

void HalcrinHasher::update(const ConstSlice& data) {
    const int rv = halcrin::do_hash(type, &context, data.data(), data.size());
    if (rv != 0) {
        fail(__LINE__, "do_hash failed", rv, true);
    }
}

ByteArray HalcrinHasher::final() {
    // The digest buffer is sized by the type: 32 bytes for SHA-256, 20 for SHA-1.
    ByteArray digest(uint32_t(halcrin::hash_size(type)));
    // With pad 0 and no trailing data, stop_hash only pads what is buffered and writes the digest.
    const int rv = halcrin::stop_hash(type, &context, 0, nullptr, 0, digest.data());
    if (rv != 0) {
        fail(__LINE__, "stop_hash failed", rv, true);
    }
    return digest;
}

std::shared_ptr<Hasher> Sha256Factory::create() {
    return std::make_shared<Sha256>();
}

ByteArray sha256Of(ConstSlice data) {
    Sha256 hasher;
    hasher.update(data);
    return hasher.final();
}

ByteArray sha1Digest(ConstSlice data) {
    Sha1 hasher;
    hasher.update(data);
    return hasher.final();
}

ByteArray hmacSha256(const ByteArray& key, ConstSlice data) {
    // The mac buffer gets the 32 bytes of the SHA-256 digest.
    ByteArray mac(uint32_t(halcrin::hash_size(halcrin::HASH_SHA256)));
    const int rv =
        halcrin::hmac_mes(halcrin::HASH_SHA256, key.data(), key.size(), data.data(), data.size(), mac.data());
    if (rv != 0) {
        fail(__LINE__, "hmac_mes failed", rv, false);
    }
    return mac;
}
