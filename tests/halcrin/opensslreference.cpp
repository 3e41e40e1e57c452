/*
 * Wraps OpenSSL's libcrypto as the reference side of the crypto tests. It maps the library's hash
 * and cipher codes to EVP names, computes one-shot digests, HMACs and EVP cipher runs, encrypts
 * single DES blocks and makes seeded pseudo-random inputs. Only the cipher path loads the legacy
 * and default providers, once, through a function-local static on its first call. The define must
 * come before every OpenSSL header so that the low-level DES_ calls used by desEcb compile without
 * deprecation warnings.
 */
#define OPENSSL_SUPPRESS_DEPRECATED

#include "tests/halcrin/opensslreference.h"

#include <memory>
#include <random>

#include <openssl/des.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/provider.h>

#include <gtest/gtest.h>

namespace tavlo {
namespace test {
namespace {

// Single DES and the DES-based modes live in OpenSSL's legacy provider; the default one stays for the rest.
// They are unloaded at exit (before OpenSSL's own clean-up, which was registered first) so that the leak
// checker sees nothing left behind.
class Providers {
public:
    Providers() : _legacy(OSSL_PROVIDER_load(nullptr, "legacy")), _default(OSSL_PROVIDER_load(nullptr, "default")) {}
    ~Providers() {
        OSSL_PROVIDER_unload(_legacy);
        OSSL_PROVIDER_unload(_default);
    }
    bool loaded() const { return _legacy != nullptr && _default != nullptr; }

private:
    OSSL_PROVIDER* _legacy;
    OSSL_PROVIDER* _default;
};

bool providersLoaded() {
    // Built on the first call only, so the providers load when the first cipher comparison runs.
    static const Providers providers;
    return providers.loaded();
}

} // namespace

std::string evpDigestName(int type) {
    switch (type) {
    case 2:
        return "MD5";
    case 3:
        return "SHA1";
    case 8:
        return "RIPEMD160";
    case 9:
        return "SHA256";
    case 10:
        return "SHA384";
    case 11:
        return "SHA512";
    case 13:
        return "SHA224";
    default:
        return "";
    }
}

Bytes opensslDigest(const std::string& name, const Bytes& data) {
    const EVP_MD* md = EVP_get_digestbyname(name.c_str());
    EXPECT_NE(md, nullptr) << name;
    if (md == nullptr) {
        return {};
    }
    // Sized for the largest digest, then cut to the count EVP_Digest reports, for example 32 for
    // SHA256.
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    EXPECT_EQ(EVP_Digest(data.data(), data.size(), out.data(), &size, md, nullptr), 1);
    out.resize(size);
    return out;
}

Bytes opensslHmac(const std::string& name, const Bytes& key, const Bytes& data) {
    const EVP_MD* md = EVP_get_digestbyname(name.c_str());
    EXPECT_NE(md, nullptr) << name;
    if (md == nullptr) {
        return {};
    }
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    // An empty vector may give a null data pointer; this byte gives HMAC a real address while the
    // length stays zero.
    static const uint8_t none = 0;
    EXPECT_NE(HMAC(md, key.empty() ? &none : key.data(), int(key.size()), data.data(), data.size(), out.data(), &size),
              nullptr);
    out.resize(size);
    return out;
}

std::string evpCipherName(int alg, const std::string& mode) {
    // Codes 3 and 4 share the AES-128 name, so both map to the same EVP cipher.
    static const char* const bases[7] = {"des", "des-ede", "des-ede3", "aes-128", "aes-128", "aes-192", "aes-256"};
    std::string base = bases[alg];
    // Examples: (0, "ecb") gives "des-ecb", (1, "ecb") gives "des-ede", (2, "cbc") gives
    // "des-ede3-cbc", and (5, "ctr") gives "aes-192-ctr".
    if (alg <= 2) {
        // OpenSSL spells the DES families' modes differently: "des-ecb", "des-ede" (ECB), "des-ede3-cbc".
        if (mode == "ecb") {
            return alg == 0 ? "des-ecb" : base;
        }
        if (mode == "cfb") {
            return base + "-cfb";
        }
        // No DES family gets CTR, and two-key triple DES gets no CFB-8; both give the empty name.
        if (mode == "ctr" || (alg == 1 && mode == "cfb8")) {
            return "";
        }
        return base + "-" + mode;
    }
    return base + "-" + mode;
}

Bytes opensslCipher(const std::string& name, bool encrypt, const Bytes& key, const Bytes& iv, const Bytes& in,
                    bool padding) {
    EXPECT_TRUE(providersLoaded());
    const EVP_CIPHER* cipher = EVP_get_cipherbyname(name.c_str());
    EXPECT_NE(cipher, nullptr) << name;
    if (cipher == nullptr) {
        return {};
    }
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    // An empty iv is passed as null, for modes such as ECB that take none.
    EXPECT_EQ(
        EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), iv.empty() ? nullptr : iv.data(), encrypt ? 1 : 0),
        1);
    EVP_CIPHER_CTX_set_padding(ctx.get(), padding ? 1 : 0);
    // The 32 spare bytes cover the extra block that padding can add at the final step.
    Bytes out(in.size() + 32);
    int written = 0;
    int last = 0;
    // Final writes right after the bytes Update produced, so both counts together give the output
    // length.
    if (EVP_CipherUpdate(ctx.get(), out.data(), &written, in.data(), int(in.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), out.data() + written, &last) != 1) {
        ADD_FAILURE() << "OpenSSL refused " << name;
        return {};
    }
    out.resize(size_t(written + last));
    return out;
}

Bytes desEcb(const Bytes& key, const Bytes& block, bool encrypt) {
    DES_cblock k;
    // Only the first 8 bytes of key and block are read, so both must hold at least 8.
    std::copy(key.begin(), key.begin() + 8, k);
    DES_key_schedule ks;
    // The unchecked form rejects neither bad parity nor weak keys, so any 8 bytes serve as a key.
    DES_set_key_unchecked(&k, &ks);
    DES_cblock in;
    DES_cblock out;
    std::copy(block.begin(), block.begin() + 8, in);
    DES_ecb_encrypt(&in, &out, &ks, encrypt ? DES_ENCRYPT : DES_DECRYPT);
    return Bytes(out, out + 8);
}

Bytes randomBytesForTest(size_t n, uint32_t seed) {
    // The fixed seed gives the same bytes on every run; each byte is the low 8 bits of one 32-bit
    // output.
    std::mt19937 generator(seed);
    Bytes bytes(n);
    for (auto& b : bytes) {
        b = uint8_t(generator());
    }
    return bytes;
}

} // namespace test
} // namespace tavlo
