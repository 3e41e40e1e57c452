/*
 * Implements the library's streaming digests. start_hash sets a context's chaining value, block
 * counter and type. do_hash folds input into the context block by block and keeps any leftover
 * bytes in the context's buffer. stop_hash pads the last partial block and writes the digest,
 * using either the length-field padding of the MD5, SHA and RIPEMD types or the padding codes of
 * the DES-based types. hash_mes and hmac_mes build on these three steps, each using a local
 * context that is cleared when it returns.
 */
#include "halcrin/hash.h"

#include <cstring>

#include "halcrin/internal/blockpadding.h"
#include "halcrin/internal/bytes.h"
#include "halcrin/internal/compress.h"

namespace halcrin {

using namespace internal;

namespace {

struct TypeInfo {
    int size;  // digest bytes
    int block; // block bytes
    bool accepted;
};

// Types 1, 4 and 12 have sizes but no digest. Type 6 reports the 16 bytes that it really writes.
constexpr TypeInfo kTypes[14] = {
    {16, 8, true}, {16, 64, false}, {16, 64, true}, {20, 64, true},  {16, 64, false}, {16, 8, true},   {16, 8, true},
    {8, 8, true},  {20, 64, true},  {32, 64, true}, {48, 128, true}, {64, 128, true}, {16, 16, false}, {28, 64, true},
};

// The range test runs before the table read, so negative types and types above 13 never index
// kTypes.
bool accepted(int type) {
    return type >= 0 && type <= 13 && kTypes[type].accepted;
}

bool isDesType(int type) {
    return type == HASH_MDC2 || type == HASH_MDC4 || type == HASH_DES4 || type == HASH_DES1;
}

// SHA-224 and SHA-384 reuse the compression of SHA-256 and SHA-512. Every other accepted type that
// reaches the default is DES-based with 8-byte blocks, compressed one block per call.
void compressBlocks(int type, uint8_t* state, const uint8_t* data, size_t blocks) {
    switch (type) {
    case HASH_MD5:
        md5_compress(state, data, blocks);
        break;
    case HASH_SHA1:
        sha1_compress(state, data, blocks);
        break;
    case HASH_RIPEMD160:
        ripemd160_compress(state, data, blocks);
        break;
    case HASH_SHA224:
    case HASH_SHA256:
        sha256_compress(state, data, blocks);
        break;
    case HASH_SHA384:
    case HASH_SHA512:
        sha512_compress(state, data, blocks);
        break;
    default:
        for (size_t i = 0; i < blocks; ++i) {
            des_digest_compress(type, state, data + 8 * i);
        }
        break;
    }
}

// The 64-bit block count is split across two 32-bit words. addBlocks carries into the high word: a
// low word of 0xFFFFFFFF plus 1 gives low 0 and high 1.
uint64_t blockCount(const hash_ctx* ctx) {
    return (uint64_t(ctx->blocks[1]) << 32) | ctx->blocks[0];
}

void addBlocks(hash_ctx* ctx, uint64_t blocks) {
    const uint64_t count = blockCount(ctx) + blocks;
    ctx->blocks[0] = uint32_t(count);
    ctx->blocks[1] = uint32_t(count >> 32);
}

// Callers pass at most the room left in the buffer. When translate is 1, each byte is mapped
// through table on its way in.
void appendToBuffer(hash_ctx* ctx, const uint8_t* data, uint32_t len) {
    if (len == 0) {
        return;
    }
    uint8_t* to = ctx->buffer + ctx->buffered;
    if (ctx->translate == 1) {
        for (uint32_t i = 0; i < len; ++i) {
            to[i] = ctx->table[data[i]];
        }
    } else {
        std::memcpy(to, data, len);
    }
    ctx->buffered += len;
}

void append(int type, hash_ctx* ctx, const uint8_t* data, uint32_t len) {
    const uint32_t b = uint32_t(kTypes[type].block);
    // Compared with the room left rather than summed: a length near 2^32 must not wrap to a small sum.
    if (len < b - ctx->buffered) {
        appendToBuffer(ctx, data, len);
        return;
    }
    // Here len is at least the room left, so the buffer fills to exactly b and is compressed. For
    // SHA-256 with 10 bytes buffered and 200 new bytes: 54 bytes complete the block, 128 are
    // compressed directly as two blocks, and 18 stay buffered.
    const uint32_t fill = b - ctx->buffered;
    appendToBuffer(ctx, data, fill);
    compressBlocks(type, ctx->state, ctx->buffer, 1);
    addBlocks(ctx, 1);
    ctx->buffered = 0;
    data += fill;
    len -= fill;
    if (!isDesType(type) && ctx->translate != 1) {
        // Whole blocks straight from the caller's data.
        const uint32_t blocks = len / b;
        if (blocks > 0) {
            compressBlocks(type, ctx->state, data, blocks);
            addBlocks(ctx, blocks);
            data += blocks * b;
            len -= blocks * b;
        }
    } else {
        // These types copy every block through the buffer before compressing it, which applies the
        // table to translated input.
        while (len >= b) {
            appendToBuffer(ctx, data, b);
            compressBlocks(type, ctx->state, ctx->buffer, 1);
            addBlocks(ctx, 1);
            ctx->buffered = 0;
            data += b;
            len -= b;
        }
    }
    // What remains is below b, so buffered stays below the block size.
    appendToBuffer(ctx, data, len);
}

// The length-field padding of the MD5, SHA and RIPEMD types, and the digest bytes of their state.
void finishStandard(int type, hash_ctx* ctx, uint8_t* digest) {
    const uint32_t b = uint32_t(kTypes[type].block);
    // SHA-384 and SHA-512 use a 16-byte length field. Only its low 8 bytes are written below; the
    // memset has already zeroed the upper 8.
    const uint32_t lengthBytes = b == 128 ? 16 : 8;
    // Example: SHA-256 after 2 blocks with 10 bytes buffered gives 8 * (128 + 10) = 1104 bits.
    const uint64_t bits = 8 * (uint64_t(b) * blockCount(ctx) + ctx->buffered);
    uint8_t tail[256];
    WipeOnExit<uint8_t[256]> clearTail(tail);
    uint32_t used = ctx->buffered;
    std::memcpy(tail, ctx->buffer, used);
    tail[used++] = 0x80;
    // Example for b = 64: 10 buffered bytes leave 45 zeros and one padded block. 60 buffered bytes
    // give -5, which becomes 59, so the tail spans two blocks.
    int zeros = int(b) - int(ctx->buffered) - int(lengthBytes + 1);
    if (zeros < 0) {
        zeros += int(b);
    }
    std::memset(tail + used, 0, size_t(zeros) + lengthBytes);
    used += uint32_t(zeros) + lengthBytes;
    if (type == HASH_MD5 || type == HASH_RIPEMD160) {
        storeLE64(tail + used - 8, bits);
    } else {
        storeBE64(tail + used - 8, bits);
    }
    ctx->buffered = 0;
    ctx->translate = 0;
    compressBlocks(type, ctx->state, tail, used / b);

    uint8_t out[64];
    WipeOnExit<uint8_t[64]> clearOut(out);
    // The chaining words are in machine order and become digest bytes here: big-endian 64-bit
    // words for SHA-384 and SHA-512, little-endian 32-bit words for MD5 and RIPEMD-160, and
    // big-endian for the rest. All 64 state bytes are read, which is why start_hash zeroes them.
    if (type == HASH_SHA384 || type == HASH_SHA512) {
        uint64_t words[8];
        std::memcpy(words, ctx->state, sizeof words);
        for (int i = 0; i < 8; ++i) {
            storeBE64(out + 8 * i, words[i]);
        }
    } else {
        uint32_t words[16];
        std::memcpy(words, ctx->state, sizeof words);
        for (int i = 0; i < 16; ++i) {
            if (type == HASH_MD5 || type == HASH_RIPEMD160) {
                storeLE32(out + 4 * i, words[i]);
            } else {
                storeBE32(out + 4 * i, words[i]);
            }
        }
    }
    // The state is overwritten with the digest bytes, so it holds the digest after stop_hash.
    std::memcpy(ctx->state, out, sizeof out);
    std::memcpy(digest, out, size_t(kTypes[type].size));
}

// Types 0, 5 and 7 end the message by the padding code; type 6 fills a partial block with zeros.
void finishDes(int type, hash_ctx* ctx, int pad, uint8_t* digest) {
    const uint32_t t = ctx->buffered;
    uint8_t tail[16];
    WipeOnExit<uint8_t[16]> clearTail(tail);
    uint32_t tailBlocks = 0;
    if (type == HASH_DES4) {
        // An empty tail adds no block; otherwise the partial block is zero-filled to 8 bytes.
        if (t > 0) {
            std::memcpy(tail, ctx->buffer, t);
            std::memset(tail + t, 0, 8 - t);
            tailBlocks = 1;
        }
    } else if (pad == 0) {
        // No padding: a partial block is dropped.
    } else if (type == HASH_MDC4 && pad == PAD_MDC4_LENGTH) {
        std::memcpy(tail, ctx->buffer, t);
        tail[t] = 0x80;
        std::memset(tail + t + 1, 0, 7 - t);
        // The second block holds the message length in bits. Example: 2 whole blocks and t = 3
        // give 8 * (16 + 3) = 152.
        storeBE64(tail + 8, 8 * (8 * blockCount(ctx) + t));
        tailBlocks = 2;
    } else if ((type == HASH_MDC2 || type == HASH_MDC4) && pad == PAD_FF_COUNT && blockCount(ctx) == 0) {
        // A whole message shorter than one block fills two blocks.
        std::memcpy(tail, ctx->buffer, t);
        // Example: t = 5 gives ten 0xFF bytes at 5 to 14 and a count byte of 11 at 15.
        std::memset(tail + t, 0xff, 15 - t);
        tail[15] = uint8_t(16 - t);
        tailBlocks = 2;
    } else if (padBlock(pad, ctx->buffer, t, 8, tail)) {
        tailBlocks = 1;
    }
    ctx->buffered = 0;
    ctx->translate = 0;
    for (uint32_t i = 0; i < tailBlocks; ++i) {
        des_digest_compress(type, ctx->state, tail + 8 * i);
    }
    if (type == HASH_DES4) {
        uint8_t out[16];
        // The lanes are turned into the 16-byte digest. The state is cleared first so that only
        // those 16 bytes remain in it.
        des4_digest(ctx->state, out);
        std::memset(ctx->state, 0, sizeof ctx->state);
        std::memcpy(ctx->state, out, sizeof out);
        wipe(out, sizeof out);
    }
    std::memcpy(digest, ctx->state, size_t(kTypes[type].size));
}

} // namespace

int start_hash(int type, hash_ctx* ctx) {
    if (!accepted(type)) {
        return HALCRIN_BAD_PARAM;
    }
    // Zeroing the state matters because finishStandard converts all 64 state bytes, not just the
    // chaining words of the type.
    std::memset(ctx->state, 0, sizeof ctx->state);
    switch (type) {
    case HASH_MD5:
        md5_init(ctx->state);
        break;
    case HASH_SHA1:
        sha1_init(ctx->state);
        break;
    case HASH_RIPEMD160:
        ripemd160_init(ctx->state);
        break;
    case HASH_SHA224:
        sha224_init(ctx->state);
        break;
    case HASH_SHA256:
        sha256_init(ctx->state);
        break;
    case HASH_SHA384:
        sha384_init(ctx->state);
        break;
    case HASH_SHA512:
        sha512_init(ctx->state);
        break;
    default:
        des_digest_init(type, ctx->state);
        break;
    }
    ctx->blocks[0] = 0;
    ctx->blocks[1] = 0;
    ctx->buffered = 0;
    ctx->translate = 0;
    ctx->type = type;
    return HALCRIN_OK;
}

// A context started for another type would be read with the wrong block size and overrun its buffer, so the
// type must match the one the context was started with.
int do_hash(int type, hash_ctx* ctx, const uint8_t* data, uint32_t len) {
    if (!accepted(type) || ctx->type != type) {
        return HALCRIN_BAD_PARAM;
    }
    append(type, ctx, data, len);
    return HALCRIN_OK;
}

int stop_hash(int type, hash_ctx* ctx, int pad, const uint8_t* data, uint32_t len, uint8_t* digest) {
    if (!accepted(type) || ctx->type != type) {
        return HALCRIN_BAD_PARAM;
    }
    append(type, ctx, data, len);
    if (isDesType(type)) {
        finishDes(type, ctx, pad, digest);
    } else {
        finishStandard(type, ctx, digest);
    }
    // The buffer held message bytes. After this, the context carries only the digest in its state.
    wipe(ctx->buffer, sizeof ctx->buffer);
    return HALCRIN_OK;
}

int hash_mes(int type, int pad, const uint8_t* data, uint32_t len, uint8_t* digest) {
    if (!accepted(type)) {
        return HALCRIN_BAD_PARAM;
    }
    hash_ctx ctx;
    WipeOnExit<hash_ctx> clearContext(ctx);
    // Example: 150 bytes of SHA-256 input give rest 22, so do_hash takes 128 bytes and stop_hash
    // appends the last 22.
    const uint32_t rest = len % uint32_t(kTypes[type].block);
    start_hash(type, &ctx);
    do_hash(type, &ctx, data, len - rest);
    return stop_hash(type, &ctx, pad, len > 0 ? data + (len - rest) : data, rest, digest);
}

int hash_size(int type) {
    return type >= 0 && type <= 13 ? kTypes[type].size : 0;
}

int hash_blocksize(int type) {
    return type >= 0 && type <= 13 ? kTypes[type].block : 0;
}

int hmac_mes(int type, const uint8_t* key, uint32_t keyLen, const uint8_t* data, uint32_t dataLen, uint8_t* mac) {
    if (!accepted(type)) {
        return HALCRIN_BAD_PARAM;
    }
    const uint32_t b = uint32_t(kTypes[type].block);
    const uint32_t l = uint32_t(kTypes[type].size);

    // Everything here derives from the key; it is cleared however the call ends.
    struct Work {
        hash_ctx ctx;
        uint8_t k0[128];
        uint8_t keyDigest[64];
        uint8_t outer[128 + 64];
    } work;
    WipeOnExit<Work> clearWork(work);

    std::memset(work.k0, 0, sizeof work.k0);
    // A key longer than the block is replaced by its digest. A key of up to b bytes is used as it
    // is. Either way, k0 is zero-padded to b bytes.
    if (keyLen > b) {
        hash_mes(type, 0, key, keyLen, work.keyDigest);
        std::memcpy(work.k0, work.keyDigest, l < b ? l : b);
    } else if (keyLen > 0) {
        std::memcpy(work.k0, key, keyLen);
    }
    // outer receives K0 xor 0x5c, and k0 becomes K0 xor 0x36 in place for the inner hash.
    for (uint32_t i = 0; i < b; ++i) {
        work.outer[i] = work.k0[i] ^ 0x5c;
        work.k0[i] ^= 0x36;
    }

    const uint32_t rest = dataLen % b;
    start_hash(type, &work.ctx);
    do_hash(type, &work.ctx, work.k0, b);
    do_hash(type, &work.ctx, data, dataLen - rest);
    // The inner digest lands right after the outer pad, so the final hash covers b + l bytes: 64 +
    // 32 = 96 for SHA-256, and the full 192 for SHA-512.
    stop_hash(type, &work.ctx, 0, dataLen > 0 ? data + (dataLen - rest) : data, rest, work.outer + b);
    return hash_mes(type, 0, work.outer, b + l, mac);
}

} // namespace halcrin
