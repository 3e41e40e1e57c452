#pragma once

#include <cstdint>

#include "halcrin/halcrincodes.h"

namespace halcrin {

// Hash types: 0 MDC-2 over DES, 2 MD5, 3 SHA-1, 5 MDC-4 over DES, 6 four-lane DES digest, 7 single-length DES
// digest, 8 RIPEMD-160, 9 SHA-256, 10 SHA-384, 11 SHA-512, 13 SHA-224. Types 1, 4, 12 and 14 and above are
// refused with HALCRIN_BAD_PARAM.
enum : int {
    HASH_MDC2 = 0,
    HASH_MD5 = 2,
    HASH_SHA1 = 3,
    HASH_MDC4 = 5,
    HASH_DES4 = 6,
    HASH_DES1 = 7,
    HASH_RIPEMD160 = 8,
    HASH_SHA256 = 9,
    HASH_SHA384 = 10,
    HASH_SHA512 = 11,
    HASH_SHA224 = 13,
};

// The running state of one digest. The caller owns it; start_hash fills it.
struct hash_ctx {
    alignas(8) uint8_t state[64]; // chaining value in machine byte order; the digest after stop_hash
    uint32_t blocks[2];           // whole blocks compressed so far, low word then high word
    uint8_t buffer[128];          // input that does not yet fill a block
    uint32_t buffered;            // bytes in buffer, always below the block size
    int32_t translate;            // 1: every input byte passes through table before it is hashed
    uint8_t table[256];
    int32_t type;
};

// Starts a digest of the given type.
int start_hash(int type, hash_ctx* ctx);

// Appends len bytes; type must be the one given to start_hash.
int do_hash(int type, hash_ctx* ctx, const uint8_t* data, uint32_t len);

// Appends len final bytes, pads and writes hash_size(type) bytes of digest (16 for type 6). pad is the
// padding code of the DES-based types 0, 5 and 7 (0: a partial last block is dropped; 1956 to 1962 as for
// the cipher call; 1959 the length padding of type 5; 1960 the short-message padding of types 0 and 5); the
// other types ignore it.
int stop_hash(int type, hash_ctx* ctx, int pad, const uint8_t* data, uint32_t len, uint8_t* digest);

// The digest of one message in one call.
int hash_mes(int type, int pad, const uint8_t* data, uint32_t len, uint8_t* digest);

// Digest and block size in bytes; 0 for types above 13.
int hash_size(int type);
int hash_blocksize(int type);

// HMAC (RFC 2104) of data under key, hash_size(type) bytes into mac.
int hmac_mes(int type, const uint8_t* key, uint32_t keyLen, const uint8_t* data, uint32_t dataLen, uint8_t* mac);

} // namespace halcrin
