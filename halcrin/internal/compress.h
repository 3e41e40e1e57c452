#pragma once

#include <cstddef>
#include <cstdint>

// Initial values and compression functions of the digest types. A compression function copies the chaining
// value out of the context's state field, folds in the given whole blocks and copies it back.

namespace halcrin {
namespace internal {

void md5_init(uint8_t* state);
void sha1_init(uint8_t* state);
void ripemd160_init(uint8_t* state);
void sha224_init(uint8_t* state);
void sha256_init(uint8_t* state);
void sha384_init(uint8_t* state);
void sha512_init(uint8_t* state);

void md5_compress(uint8_t* state, const uint8_t* data, size_t blocks);
void sha1_compress(uint8_t* state, const uint8_t* data, size_t blocks);
void ripemd160_compress(uint8_t* state, const uint8_t* data, size_t blocks);
void sha256_compress(uint8_t* state, const uint8_t* data, size_t blocks); // also SHA-224
void sha512_compress(uint8_t* state, const uint8_t* data, size_t blocks); // also SHA-384

// The DES-based types (0 MDC-2, 5 MDC-4, 6 four-lane, 7 single-length), one 8-byte block at a time.
void des_digest_init(int type, uint8_t* state);
void des_digest_compress(int type, uint8_t* state, const uint8_t block[8]);
// The 16-byte digest of the four-lane type from its lanes.
void des4_digest(const uint8_t* state, uint8_t digest[16]);

} // namespace internal
} // namespace halcrin
