/*
 * Implements the SHA-512 compression over whole 128-byte blocks, plus the init routines of SHA-512
 * and SHA-384, which differ only in their starting words. The code mirrors the SHA-256 code on
 * 64-bit words. Each block is loaded as sixteen big-endian 64-bit words into a ring that the
 * schedule macro rewrites in place. Eighty rounds run in groups of eight that rename the working
 * variables instead of moving them. The state is eight host-order 64-bit words copied in and out
 * with memcpy, so the caller's buffer must hold 64 bytes but needs no alignment.
 */
#include <cstring>

#include "halcrin/internal/bytes.h"
#include "halcrin/internal/compress.h"

namespace halcrin {
namespace internal {
namespace {

// FIPS 180-4, 4.2.3.
constexpr uint64_t K[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc, 0x3956c25bf348b538,
    0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118, 0xd807aa98a3030242, 0x12835b0145706fbe,
    0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2, 0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235,
    0xc19bf174cf692694, 0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5, 0x983e5152ee66dfab,
    0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4, 0xc6e00bf33da88fc2, 0xd5a79147930aa725,
    0x06ca6351e003826f, 0x142929670a0e6e70, 0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed,
    0x53380d139d95b3df, 0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30, 0xd192e819d6ef5218,
    0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8, 0x19a4c116b8d2d0c8, 0x1e376c085141ab53,
    0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8, 0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373,
    0x682e6ff3d6b2b8a3, 0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b, 0xca273eceea26619c,
    0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178, 0x06f067aa72176fba, 0x0a637dc5a2c898a6,
    0x113f9804bef90dae, 0x1b710b35131c471b, 0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc,
    0x431d67c49c100d4c, 0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817,
};

// FIPS 180-4, 5.3.5 and 5.3.4.
constexpr uint64_t kInit512[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1,
                                  0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};
// SHA-384 runs the same compression from these words; init is the only difference.
constexpr uint64_t kInit384[8] = {0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17, 0x152fecd8f70e5939,
                                  0x67332667ffc00b31, 0x8eb44a8768581511, 0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4};

// These have the same shapes as the 32-bit sigmas, with 64-bit rotations. The small sigmas again
// end with a plain shift.
inline uint64_t bigSigma0(uint64_t x) {
    return rotr64(x, 28) ^ rotr64(x, 34) ^ rotr64(x, 39);
}
inline uint64_t bigSigma1(uint64_t x) {
    return rotr64(x, 14) ^ rotr64(x, 18) ^ rotr64(x, 41);
}
inline uint64_t smallSigma0(uint64_t x) {
    return rotr64(x, 1) ^ rotr64(x, 8) ^ (x >> 7);
}
inline uint64_t smallSigma1(uint64_t x) {
    return rotr64(x, 19) ^ rotr64(x, 61) ^ (x >> 6);
}

// t1 is added into d, which plays the role of e in the next round, and h receives the new a. The
// Ch and Maj terms are written in their shorter equivalent forms.
#define SHA512_ROUND(a, b, c, d, e, f, g, h, k, w)                                                                     \
    do {                                                                                                               \
        const uint64_t t1 = h + bigSigma1(e) + (g ^ (e & (f ^ g))) + (k) + (w);                                        \
        d += t1;                                                                                                       \
        h = t1 + bigSigma0(a) + ((a & b) | (c & (a | b)));                                                             \
    } while (0)

// w[i & 15] still holds word i-16 when the += runs, so the sum includes it. The macro must run
// once per round, in increasing i.
#define SHA512_SCHEDULE(i) (w[(i)&15] += smallSigma1(w[((i)-2) & 15]) + w[((i)-7) & 15] + smallSigma0(w[((i)-15) & 15]))
// Rounds 0 to 15 read the loaded words unchanged.
#define SHA512_LOADED(i) (w[(i)&15])

// After eight renamed rounds every variable is back in its starting role, so the groups can follow
// one another directly.
#define SHA512_EIGHT(i, W)                                                                                             \
    SHA512_ROUND(a, b, c, d, e, f, g, h, K[(i) + 0], W((i) + 0));                                                      \
    SHA512_ROUND(h, a, b, c, d, e, f, g, K[(i) + 1], W((i) + 1));                                                      \
    SHA512_ROUND(g, h, a, b, c, d, e, f, K[(i) + 2], W((i) + 2));                                                      \
    SHA512_ROUND(f, g, h, a, b, c, d, e, K[(i) + 3], W((i) + 3));                                                      \
    SHA512_ROUND(e, f, g, h, a, b, c, d, K[(i) + 4], W((i) + 4));                                                      \
    SHA512_ROUND(d, e, f, g, h, a, b, c, K[(i) + 5], W((i) + 5));                                                      \
    SHA512_ROUND(c, d, e, f, g, h, a, b, K[(i) + 6], W((i) + 6));                                                      \
    SHA512_ROUND(b, c, d, e, f, g, h, a, K[(i) + 7], W((i) + 7))

} // namespace

void sha512_init(uint8_t* state) {
    std::memcpy(state, kInit512, sizeof kInit512);
}

void sha384_init(uint8_t* state) {
    std::memcpy(state, kInit384, sizeof kInit384);
}

void sha512_compress(uint8_t* state, const uint8_t* data, size_t blocks) {
    // h0 is the chaining state, distinct from the working variable h.
    uint64_t h0[8];
    std::memcpy(h0, state, sizeof h0);
    uint64_t w[16];
    // Blocks are 128 bytes here, twice the SHA-256 size, and every 64-bit word takes 8 bytes.
    for (; blocks > 0; --blocks, data += 128) {
        for (int i = 0; i < 16; ++i) {
            w[i] = loadBE64(data + 8 * i);
        }
        uint64_t a = h0[0], b = h0[1], c = h0[2], d = h0[3], e = h0[4], f = h0[5], g = h0[6], h = h0[7];
        SHA512_EIGHT(0, SHA512_LOADED);
        SHA512_EIGHT(8, SHA512_LOADED);
        // i takes 16, 32, 48 and 64; four passes of sixteen scheduled rounds end at round 79.
        for (int i = 16; i < 80; i += 16) {
            SHA512_EIGHT(i, SHA512_SCHEDULE);
            SHA512_EIGHT(i + 8, SHA512_SCHEDULE);
        }
        // Feed-forward: the working variables are added to the chaining words modulo 2^64.
        h0[0] += a;
        h0[1] += b;
        h0[2] += c;
        h0[3] += d;
        h0[4] += e;
        h0[5] += f;
        h0[6] += g;
        h0[7] += h;
    }
    // The state is written back before the locals are wiped.
    std::memcpy(state, h0, sizeof h0);
    // Inside HMAC the chaining value is as good as the key.
    wipe(h0, sizeof h0);
    wipe(w, sizeof w);
}

} // namespace internal
} // namespace halcrin
