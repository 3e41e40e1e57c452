#pragma once

#include <cstdint>
#include <vector>

#include "halcrin/hash.h"

namespace tavlo {
namespace test {

// The digest of a message fed to do_hash in pieces of the given sizes (cycled), then stop_hash with the last
// finalBytes bytes as its final data; out has room past the digest, left at 0xa5, to catch overlong writes.
inline std::vector<uint8_t> hashInPieces(int type, int pad, const std::vector<uint8_t>& message,
                                         const std::vector<size_t>& pieces, size_t finalBytes = 0) {
    halcrin::hash_ctx ctx;
    if (halcrin::start_hash(type, &ctx) != 0) {
        return {};
    }
    const size_t bulk = message.size() - std::min(finalBytes, message.size());
    size_t at = 0;
    for (size_t i = 0; at < bulk; ++i) {
        const size_t piece = std::min(pieces[i % pieces.size()], bulk - at);
        if (halcrin::do_hash(type, &ctx, message.data() + at, uint32_t(piece)) != 0) {
            return {};
        }
        at += piece;
    }
    std::vector<uint8_t> digest(size_t(halcrin::hash_size(type)) + 8, 0xa5);
    if (halcrin::stop_hash(type, &ctx, pad, message.data() + at, uint32_t(message.size() - at), digest.data()) != 0) {
        return {};
    }
    return digest;
}

inline std::vector<uint8_t> hashMes(int type, int pad, const std::vector<uint8_t>& message) {
    std::vector<uint8_t> digest(size_t(halcrin::hash_size(type)) + 8, 0xa5);
    if (halcrin::hash_mes(type, pad, message.data(), uint32_t(message.size()), digest.data()) != 0) {
        return {};
    }
    return digest;
}

// The digest part of a buffer from the helpers above, after checking that nothing was written past it.
inline std::vector<uint8_t> digestPart(int type, const std::vector<uint8_t>& buffer) {
    const size_t size = size_t(halcrin::hash_size(type));
    if (buffer.size() != size + 8 || buffer[size] != 0xa5 || buffer[size + 7] != 0xa5) {
        return {0xde, 0xad};
    }
    return std::vector<uint8_t>(buffer.begin(), buffer.begin() + long(size));
}

} // namespace test
} // namespace tavlo
