#pragma once

#include <cstdint>

#include "halcrin/halcrincodes.h"

namespace halcrin {

// Encrypts, decrypts or authenticates a whole message in one call.
//
// alg: 0 DES, 1 two-key triple DES, 2 three-key triple DES, 3 and 4 AES-128, 5 AES-192, 6 AES-256 (AES256).
// mode: 0 CBC encryption (CBCE), 1 CBC decryption (CBCD), 2/3 CFB-8 encryption/decryption, 4/5 CFB with
//   full-block feedback, 6 OFB one byte per encryption, 7 OFB, 8 CBC-MAC, 9 retail MAC (DES, 16-byte key),
//   10 chained MAC (DES or two-key triple DES), 11 CBC-MAC (DES), 12/13 ECB encryption/decryption, 14 CTR
//   over the register's bytes 1 to n-1, 15 CTR over its last four bytes.
// pad: 0 for none, or 1956 (zeros), 1957 (ISO10126: zeros and a count byte, only the count checked), 1958
//   (zeros and a count byte, both checked), 1960 (0xFF bytes and a count byte), 1961 (PKCS #7), 1962
//   (ISO/IEC 9797-1 method 2).
// key: the algorithm's key bytes (mode 9: 16); iv: one block, read by the modes that start from it.
// in: *len bytes; out: room for *len plus one block when a padding may add one, one block for the MACs.
// len: in the input length, out the output length; unchanged when the call fails.
//
// Returns HALCRIN_OK or HALCRIN_BAD_PARAM (an unknown algorithm, mode or padding code, a mode the algorithm
// does not allow, a length the mode does not allow, a padding that does not verify). A failed call leaves
// no output behind: what an earlier stage already wrote is cleared. in and out may be the same buffer;
// otherwise they must not overlap.
int conv_mes(int alg, int mode, int pad, const uint8_t* key, const uint8_t* iv, const uint8_t* in, uint8_t* out,
             uint32_t* len);

} // namespace halcrin
