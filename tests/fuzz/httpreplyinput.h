#pragma once

#include <cstdint>

#include <QtGlobal>

#include "protocol/httpreply.h"

namespace tavlo {
namespace fuzz {

// How the reply fuzzer reads the first byte of its input: bit 0 picks a proxy's answer over a reply, bit 1 ends the
// connection after the bytes, bits 2 to 4 choose the head bound and bits 5 to 7 the body bound from these tables
// (0: the reader's own). The small bounds let inputs of a few kB reach every bound; an input written before the
// bounds were chosen here has zeros there and reads as it always did.
constexpr qint64 replyHeadBounds[8] = {HttpReplyReader::maxHeadBytes, 24, 48, 96, 160, 256, 512, 1024};
constexpr qint64 replyBodyBounds[8] = {HttpReplyReader::maxBodyBytes, 0, 1, 5, 16, 64, 256, 1024};

constexpr uint8_t replyTunnelAnswer = 1;
constexpr uint8_t replyConnectionEnds = 2;

constexpr qint64 replyHeadBound(uint8_t mode) {
    return replyHeadBounds[(mode >> 2) & 7];
}
constexpr qint64 replyBodyBound(uint8_t mode) {
    return replyBodyBounds[(mode >> 5) & 7];
}

// The mode byte for the given bounds, which must stand in the tables; -1 when one does not.
constexpr int replyMode(uint8_t flags, qint64 head, qint64 body) {
    int headIndex = -1;
    int bodyIndex = -1;
    for (int i = 0; i < 8; ++i) {
        if (replyHeadBounds[i] == head && headIndex < 0)
            headIndex = i;
        if (replyBodyBounds[i] == body && bodyIndex < 0)
            bodyIndex = i;
    }
    return headIndex < 0 || bodyIndex < 0 ? -1 : flags | headIndex << 2 | bodyIndex << 5;
}

} // namespace fuzz
} // namespace tavlo
