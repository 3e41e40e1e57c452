#pragma once

#include "deps/cpp_modules/ByteArray.h"

// The encrypted frame that carries a message body once both sides share the key K:
//
//   outer type 128 (4 bytes, little-endian) | IV (16) | AES-256-CBC ciphertext | HMAC-SHA-256 (32)
//
// The HMAC covers the IV and the ciphertext. The plaintext is the inner type, the sequence number and the
// body length (each 32-bit little-endian), then the body. Cipher and MAC keys are derived from K for every
// frame and never kept.
namespace EncTrans {

// SHA-256 of K followed by the label as four big-endian bytes: label 1 gives the cipher key, 2 the MAC key.
ByteArray deriveKey(const ConstSlice& K, unsigned label);

// The frame of one message. The IV is 16 bytes from the random source.
ByteArray Encrypt(unsigned type, unsigned sequence, const ByteArray& body, const ConstSlice& iv, const ConstSlice& K);

// The body of a frame, after checking its size, its outer type, its HMAC, its decryption, its sequence
// number and its body length, in that order. type is set to the inner type as soon as the plaintext is
// read, so it is known even when the sequence or length check then fails.
ByteArray Decrypt(const ConstSlice& frame, unsigned expectedSequence, const ConstSlice& K, unsigned& type);

} // namespace EncTrans
