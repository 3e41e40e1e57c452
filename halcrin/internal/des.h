#pragma once

#include <cstdint>

// DES (FIPS 46-3) and triple DES (SP 800-67, keying options 1 and 2). One schedule serves both directions.
// Every block function reads its whole input before it writes, so input and output may be the same block.

namespace halcrin {
namespace internal {

// Sixteen subkeys of two words each, arranged for the combined S-box and P tables.
struct DesSchedule {
    uint32_t k[32];
};

void des_key_schedule(DesSchedule& ks, const uint8_t key[8]);
void des_encrypt(const DesSchedule& ks, const uint8_t in[8], uint8_t out[8]);
void des_decrypt(const DesSchedule& ks, const uint8_t in[8], uint8_t out[8]);

// Two keys: K1 = key bytes 0-7, K2 = bytes 8-15; three keys: K1, K2, K3.
void des2_key_schedule(DesSchedule ks[2], const uint8_t key[16]);
void des2_encrypt(const DesSchedule ks[2], const uint8_t in[8], uint8_t out[8]);
void des2_decrypt(const DesSchedule ks[2], const uint8_t in[8], uint8_t out[8]);
void des3_key_schedule(DesSchedule ks[3], const uint8_t key[24]);
void des3_encrypt(const DesSchedule ks[3], const uint8_t in[8], uint8_t out[8]);
void des3_decrypt(const DesSchedule ks[3], const uint8_t in[8], uint8_t out[8]);

} // namespace internal
} // namespace halcrin
