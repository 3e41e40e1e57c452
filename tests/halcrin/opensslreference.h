#pragma once

#include <cstdint>
#include <string>
#include <vector>

// OpenSSL's libcrypto as the independent reference for the crypto library's tests.

namespace tavlo {
namespace test {

using Bytes = std::vector<uint8_t>;

// The EVP name of a hash type of the library ("SHA256" for 9); empty for the DES-based types.
std::string evpDigestName(int type);

Bytes opensslDigest(const std::string& name, const Bytes& data);
Bytes opensslHmac(const std::string& name, const Bytes& key, const Bytes& data);

// The EVP cipher of an algorithm code and a mode name ("ecb", "cbc", "cfb8", "cfb", "ofb", "ctr"), or
// nullptr when OpenSSL has none for it (two-key triple DES is "des-ede").
std::string evpCipherName(int alg, const std::string& mode);

// EVP encryption or decryption; padding switches OpenSSL's PKCS #7 padding. Fails the calling test (and
// returns nothing) when OpenSSL refuses.
Bytes opensslCipher(const std::string& name, bool encrypt, const Bytes& key, const Bytes& iv, const Bytes& in,
                    bool padding = false);

// One DES block under an 8-byte key, through DES_ecb_encrypt.
Bytes desEcb(const Bytes& key, const Bytes& block, bool encrypt = true);

// Repeatable pseudo-random bytes for differential tests.
Bytes randomBytesForTest(size_t n, uint32_t seed);

} // namespace test
} // namespace tavlo
