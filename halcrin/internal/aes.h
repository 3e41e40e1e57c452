#pragma once

#include <cstdint>

// AES (FIPS 197) with 128-, 192- and 256-bit keys. The encryption schedule is the expanded key; the
// decryption schedule is the expanded key with InvMixColumns applied to the keys of rounds 1 to Nr-1, for the
// equivalent inverse cipher. A schedule is used only with the block function of its direction. Every block
// function reads its whole input before it writes, so input and output may be the same block.

namespace halcrin {
namespace internal {

struct AesSchedule {
    uint32_t rk[60]; // 4 * (Nr + 1) words, round 0 first, each word big-endian
    int rounds;      // Nr: 10, 12 or 14
};

// keyBytes is 16, 24 or 32.
void aes_encrypt_schedule(AesSchedule& ks, const uint8_t* key, int keyBytes);
void aes_decrypt_schedule(AesSchedule& ks, const uint8_t* key, int keyBytes);
void aes_encrypt(const AesSchedule& ks, const uint8_t in[16], uint8_t out[16]);
void aes_decrypt(const AesSchedule& ks, const uint8_t in[16], uint8_t out[16]);

} // namespace internal
} // namespace halcrin
