/*
 * Implements the SHA-256 compression over whole 64-byte blocks, plus the init routines of SHA-256
 * and SHA-224, which share it and differ only in their starting words. Each block is loaded as
 * big-endian words into a sixteen-word ring, which the schedule macro rewrites in place. The
 * sixty-four rounds are unrolled in groups of eight that rename the working variables instead of
 * moving them. The state is eight host-order words copied in and out with memcpy, whichever
 * variant started it.
 */
#include <cstring>

#include "halcrin/internal/bytes.h"
#include "halcrin/internal/compress.h"

namespace halcrin {
namespace internal {
namespace {

// FIPS 180-4, 4.2.2.
constexpr uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// FIPS 180-4, 5.3.3 and 5.3.2.
constexpr uint32_t kInit256[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                  0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
// SHA-224 runs the same compression from these words; init is the only place the two variants
// differ.
constexpr uint32_t kInit224[8] = {0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939,
                                  0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4};

// The big sigmas mix working variables in each round, and the small sigmas mix schedule words.
// Only the small ones end with a plain shift, which drops bits instead of rotating them.
inline uint32_t bigSigma0(uint32_t x) {
    return rotr32(x, 2) ^ rotr32(x, 13) ^ rotr32(x, 22);
}
inline uint32_t bigSigma1(uint32_t x) {
    return rotr32(x, 6) ^ rotr32(x, 11) ^ rotr32(x, 25);
}
inline uint32_t smallSigma0(uint32_t x) {
    return rotr32(x, 7) ^ rotr32(x, 18) ^ (x >> 3);
}
inline uint32_t smallSigma1(uint32_t x) {
    return rotr32(x, 17) ^ rotr32(x, 19) ^ (x >> 10);
}

// One round; the caller rotates the roles of the eight working variables instead of moving them.
#define SHA256_ROUND(a, b, c, d, e, f, g, h, k, w)                                                                     \
    do {                                                                                                               \
        const uint32_t t1 = h + bigSigma1(e) + (g ^ (e & (f ^ g))) + (k) + (w);                                        \
        d += t1;                                                                                                       \
        h = t1 + bigSigma0(a) + ((a & b) | (c & (a | b)));                                                             \
    } while (0)

// w[i & 15] still holds word i-16 when the += runs, so the sum includes that term alongside words
// i-2, i-7 and i-15. The macro must run exactly once per round, in order.
#define SHA256_SCHEDULE(i) (w[(i)&15] += smallSigma1(w[((i)-2) & 15]) + w[((i)-7) & 15] + smallSigma0(w[((i)-15) & 15]))

// Each round shifts the names a to h one place, so after eight rounds every variable is back in
// its starting role.
#define SHA256_EIGHT(i, W)                                                                                             \
    SHA256_ROUND(a, b, c, d, e, f, g, h, K[(i) + 0], W((i) + 0));                                                      \
    SHA256_ROUND(h, a, b, c, d, e, f, g, K[(i) + 1], W((i) + 1));                                                      \
    SHA256_ROUND(g, h, a, b, c, d, e, f, K[(i) + 2], W((i) + 2));                                                      \
    SHA256_ROUND(f, g, h, a, b, c, d, e, K[(i) + 3], W((i) + 3));                                                      \
    SHA256_ROUND(e, f, g, h, a, b, c, d, K[(i) + 4], W((i) + 4));                                                      \
    SHA256_ROUND(d, e, f, g, h, a, b, c, K[(i) + 5], W((i) + 5));                                                      \
    SHA256_ROUND(c, d, e, f, g, h, a, b, K[(i) + 6], W((i) + 6));                                                      \
    SHA256_ROUND(b, c, d, e, f, g, h, a, K[(i) + 7], W((i) + 7))

// Rounds 0 to 15 use the loaded words as they are.
#define SHA256_LOADED(i) (w[(i)&15])

} // namespace

void sha256_init(uint8_t* state) {
    std::memcpy(state, kInit256, sizeof kInit256);
}

void sha224_init(uint8_t* state) {
    std::memcpy(state, kInit224, sizeof kInit224);
}

void sha256_compress(uint8_t* state, const uint8_t* data, size_t blocks) {
    // h0 is the chaining state; h is the eighth working variable.
    uint32_t h0[8];
    std::memcpy(h0, state, sizeof h0);
    uint32_t w[16];
    // data moves 64 bytes per block, and the state is copied back even for zero blocks.
    for (; blocks > 0; --blocks, data += 64) {
        for (int i = 0; i < 16; ++i) {
            w[i] = loadBE32(data + 4 * i);
        }
        uint32_t a = h0[0], b = h0[1], c = h0[2], d = h0[3], e = h0[4], f = h0[5], g = h0[6], h = h0[7];
        SHA256_EIGHT(0, SHA256_LOADED);
        SHA256_EIGHT(8, SHA256_LOADED);
        // i takes 16, 32 and 48; each pass runs sixteen scheduled rounds, so the last round is 63.
        for (int i = 16; i < 64; i += 16) {
            SHA256_EIGHT(i, SHA256_SCHEDULE);
            SHA256_EIGHT(i + 8, SHA256_SCHEDULE);
        }
        // Feed-forward: the working variables are added to the chaining words modulo 2^32.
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
