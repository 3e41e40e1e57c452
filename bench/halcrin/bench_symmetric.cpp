// The crypto library's hot paths beside OpenSSL. Run once as it is and once with OPENSSL_ia32cap=0:0 in the
// environment (scripts/bench does both), so that our portable code is also compared with OpenSSL's code
// paths that use no special instructions (no SHA extensions, AES-NI, SSSE3 or AVX).

#include <cstdint>
#include <vector>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <benchmark/benchmark.h>

#include "halcrin/cipher.h"
#include "halcrin/hash.h"

namespace {

// A fixed byte pattern, byte i = (i * 31 + 7) mod 256, so byte 0 is 7 and byte 9 is 286 mod 256 =
// 30. The inputs are the same across runs and across libraries.
std::vector<uint8_t> input(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) {
        bytes[i] = uint8_t(i * 31 + 7);
    }
    return bytes;
}

// Hashes one whole message per iteration through hash_mes; 64 bytes are enough for the digest of
// either hash used here.
void halcrinDigest(benchmark::State& state, int type) {
    const std::vector<uint8_t> data = input(size_t(state.range(0)));
    uint8_t digest[64];
    for (auto _ : state) {
        halcrin::hash_mes(type, 0, data.data(), uint32_t(data.size()), digest);
        benchmark::DoNotOptimize(digest);
    }
    // Throughput counts the message length per iteration, so 1000 iterations at 1024 bytes report
    // 1,024,000 bytes.
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void opensslDigest(benchmark::State& state, const EVP_MD* md) {
    const std::vector<uint8_t> data = input(size_t(state.range(0)));
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // The context is made once, but each iteration initialises, updates and finalises it, matching
    // one whole message per call on our side.
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    for (auto _ : state) {
        EVP_DigestInit_ex(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, data.data(), data.size());
        EVP_DigestFinal_ex(ctx, digest, &size);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_CTX_free(ctx);
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_Sha1_Halcrin(benchmark::State& state) {
    halcrinDigest(state, halcrin::HASH_SHA1);
}
void BM_Sha1_OpenSsl(benchmark::State& state) {
    opensslDigest(state, EVP_sha1());
}
void BM_Sha256_Halcrin(benchmark::State& state) {
    halcrinDigest(state, halcrin::HASH_SHA256);
}
void BM_Sha256_OpenSsl(benchmark::State& state) {
    opensslDigest(state, EVP_sha256());
}

void BM_HmacSha256_Halcrin(benchmark::State& state) {
    // Key and message are both 32 bytes long, the message size registered below; the key uses the
    // same pattern as the data.
    const std::vector<uint8_t> key = input(32);
    const std::vector<uint8_t> data = input(size_t(state.range(0)));
    uint8_t mac[32];
    for (auto _ : state) {
        halcrin::hmac_mes(halcrin::HASH_SHA256, key.data(), 32, data.data(), uint32_t(data.size()), mac);
        benchmark::DoNotOptimize(mac);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_HmacSha256_OpenSsl(benchmark::State& state) {
    const std::vector<uint8_t> key = input(32);
    const std::vector<uint8_t> data = input(size_t(state.range(0)));
    uint8_t mac[32];
    unsigned int size = 0;
    for (auto _ : state) {
        // The one-shot HMAC sets up its state on every call, like hmac_mes does.
        HMAC(EVP_sha256(), key.data(), 32, data.data(), data.size(), mac, &size);
        benchmark::DoNotOptimize(mac);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// Whole messages as the encrypted frame sends them: a fresh key schedule per message, ISO 10126 padding.
void aes256CbcHalcrin(benchmark::State& state, int mode) {
    const std::vector<uint8_t> key = input(32);
    const std::vector<uint8_t> iv = input(16);
    std::vector<uint8_t> in = input(size_t(state.range(0)));
    // Leaves room for the padding, which adds at most one block of 16 bytes.
    std::vector<uint8_t> out(in.size() + 16);
    // Decryption is timed on real ciphertext with valid padding: the input is encrypted once
    // outside the loop and replaced by the result. len goes in as the input length and comes back
    // as the output length.
    if (mode == halcrin::CBCD) {
        uint32_t len = uint32_t(in.size());
        halcrin::conv_mes(halcrin::AES256, halcrin::CBCE, halcrin::ISO10126, key.data(), iv.data(), in.data(),
                          out.data(), &len);
        in.assign(out.begin(), out.begin() + len);
    }
    for (auto _ : state) {
        uint32_t len = uint32_t(in.size());
        halcrin::conv_mes(halcrin::AES256, mode, halcrin::ISO10126, key.data(), iv.data(), in.data(), out.data(), &len);
        benchmark::DoNotOptimize(out.data());
    }
    // Counted on the unpadded length for both directions, so encryption and decryption rates
    // compare directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void aes256CbcOpenSsl(benchmark::State& state, bool encrypt) {
    const std::vector<uint8_t> key = input(32);
    const std::vector<uint8_t> iv = input(16);
    // The same padded length as ours; OpenSSL's own padding is switched off.
    const size_t padded = (size_t(state.range(0)) / 16 + 1) * 16;
    // n / 16 + 1 blocks is the length our padding gives: 1024 becomes 1040 and 65536 becomes
    // 65552. With padding off, OpenSSL also decrypts this pattern as it is, with no need for valid
    // ciphertext.
    const std::vector<uint8_t> in = input(padded);
    std::vector<uint8_t> out(padded + 16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        int written = 0;
        int last = 0;
        // Set up again with key and IV on every iteration, like the fresh key schedule per message
        // on our side; padding is switched off after the setup and before any data is passed.
        EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), iv.data(), encrypt ? 1 : 0);
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_CipherUpdate(ctx, out.data(), &written, in.data(), int(in.size()));
        EVP_CipherFinal_ex(ctx, out.data() + written, &last);
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_Aes256CbcEncrypt_Halcrin(benchmark::State& state) {
    aes256CbcHalcrin(state, halcrin::CBCE);
}
void BM_Aes256CbcEncrypt_OpenSsl(benchmark::State& state) {
    aes256CbcOpenSsl(state, true);
}
void BM_Aes256CbcDecrypt_Halcrin(benchmark::State& state) {
    aes256CbcHalcrin(state, halcrin::CBCD);
}
void BM_Aes256CbcDecrypt_OpenSsl(benchmark::State& state) {
    aes256CbcOpenSsl(state, false);
}

} // namespace

// Digests are timed at a short, a medium and a large message, HMAC at one 32-byte message, and AES
// at 1 KiB and 64 KiB.
BENCHMARK(BM_Sha1_Halcrin)->Arg(64)->Arg(1024)->Arg(65536);
BENCHMARK(BM_Sha1_OpenSsl)->Arg(64)->Arg(1024)->Arg(65536);
BENCHMARK(BM_Sha256_Halcrin)->Arg(64)->Arg(1024)->Arg(65536);
BENCHMARK(BM_Sha256_OpenSsl)->Arg(64)->Arg(1024)->Arg(65536);
BENCHMARK(BM_HmacSha256_Halcrin)->Arg(32);
BENCHMARK(BM_HmacSha256_OpenSsl)->Arg(32);
BENCHMARK(BM_Aes256CbcEncrypt_Halcrin)->Arg(1024)->Arg(65536);
BENCHMARK(BM_Aes256CbcEncrypt_OpenSsl)->Arg(1024)->Arg(65536);
BENCHMARK(BM_Aes256CbcDecrypt_Halcrin)->Arg(1024)->Arg(65536);
BENCHMARK(BM_Aes256CbcDecrypt_OpenSsl)->Arg(1024)->Arg(65536);
