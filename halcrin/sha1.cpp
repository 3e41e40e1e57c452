/*
 * Provides the SHA-1 compression over whole 64-byte blocks, plus the init routines for SHA-1 and
 * RIPEMD-160, which start from the same five words. Each block is loaded as sixteen big-endian
 * words into a sixteen-word ring w. From step 16 on, each step overwrites w in place with the
 * expanded message, so no eighty-word schedule is stored. The eighty steps are unrolled through
 * macros that rename the five working variables instead of moving them. The state stays five
 * host-order words copied in and out with memcpy.
 */
#include <cstring>

#include "halcrin/internal/bytes.h"
#include "halcrin/internal/compress.h"

namespace halcrin {
namespace internal {
namespace {

// FIPS 180-4, 5.3.1 (shared with RIPEMD-160).
constexpr uint32_t kInit[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};

// w[i & 15] still holds word i-16 when it is read, and the rotated result replaces it. The macro
// must therefore run exactly once per step, in increasing i.
#define SHA1_W(i) (w[(i)&15] = rotl32(w[((i)-3) & 15] ^ w[((i)-8) & 15] ^ w[((i)-14) & 15] ^ w[(i)&15], 1))

// One step; the caller rotates the roles of the five working variables.
#define SHA1_STEP(a, b, c, d, e, f, k, w)                                                                              \
    do {                                                                                                               \
        e += rotl32(a, 5) + (f) + (k) + (w);                                                                           \
        b = rotl32(b, 30);                                                                                             \
    } while (0)

// Choose: per bit, take c where b is 1 and d where b is 0.
#define SHA1_CH(b, c, d) (d ^ (b & (c ^ d)))
#define SHA1_PARITY(b, c, d) (b ^ c ^ d)
// Majority: each result bit is the value held by at least two of the three inputs.
#define SHA1_MAJ(b, c, d) ((b & c) | (d & (b | c)))

// Each of the five steps rotates the variable roles by one, so after five the names are back in
// their starting roles and the next group can reuse a to e.
#define SHA1_FIVE(i, F, k, W)                                                                                          \
    SHA1_STEP(a, b, c, d, e, F(b, c, d), k, W(i));                                                                     \
    SHA1_STEP(e, a, b, c, d, F(a, b, c), k, W((i) + 1));                                                               \
    SHA1_STEP(d, e, a, b, c, F(e, a, b), k, W((i) + 2));                                                               \
    SHA1_STEP(c, d, e, a, b, F(d, e, a), k, W((i) + 3));                                                               \
    SHA1_STEP(b, c, d, e, a, F(c, d, e), k, W((i) + 4))

// Steps 0 to 15 read the loaded words unchanged.
#define SHA1_LOADED(i) (w[(i)&15])

} // namespace

void sha1_init(uint8_t* state) {
    std::memcpy(state, kInit, sizeof kInit);
}

// RIPEMD-160 starts from the same five words, so both inits copy one table.
void ripemd160_init(uint8_t* state) {
    std::memcpy(state, kInit, sizeof kInit);
}

void sha1_compress(uint8_t* state, const uint8_t* data, size_t blocks) {
    uint32_t h[5];
    std::memcpy(h, state, sizeof h);
    uint32_t w[16];
    for (; blocks > 0; --blocks, data += 64) {
        for (int i = 0; i < 16; ++i) {
            w[i] = loadBE32(data + 4 * i);
        }
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        SHA1_FIVE(0, SHA1_CH, 0x5a827999, SHA1_LOADED);
        SHA1_FIVE(5, SHA1_CH, 0x5a827999, SHA1_LOADED);
        SHA1_FIVE(10, SHA1_CH, 0x5a827999, SHA1_LOADED);
        // Step 15 breaks the groups of five: it still reads a loaded word. Steps 16 to 19 are the
        // first to expand, while keeping the first round's function and constant.
        SHA1_STEP(a, b, c, d, e, SHA1_CH(b, c, d), 0x5a827999, w[15]);
        SHA1_STEP(e, a, b, c, d, SHA1_CH(a, b, c), 0x5a827999, SHA1_W(16));
        SHA1_STEP(d, e, a, b, c, SHA1_CH(e, a, b), 0x5a827999, SHA1_W(17));
        SHA1_STEP(c, d, e, a, b, SHA1_CH(d, e, a), 0x5a827999, SHA1_W(18));
        SHA1_STEP(b, c, d, e, a, SHA1_CH(c, d, e), 0x5a827999, SHA1_W(19));
        SHA1_FIVE(20, SHA1_PARITY, 0x6ed9eba1, SHA1_W);
        SHA1_FIVE(25, SHA1_PARITY, 0x6ed9eba1, SHA1_W);
        SHA1_FIVE(30, SHA1_PARITY, 0x6ed9eba1, SHA1_W);
        SHA1_FIVE(35, SHA1_PARITY, 0x6ed9eba1, SHA1_W);
        SHA1_FIVE(40, SHA1_MAJ, 0x8f1bbcdc, SHA1_W);
        SHA1_FIVE(45, SHA1_MAJ, 0x8f1bbcdc, SHA1_W);
        SHA1_FIVE(50, SHA1_MAJ, 0x8f1bbcdc, SHA1_W);
        SHA1_FIVE(55, SHA1_MAJ, 0x8f1bbcdc, SHA1_W);
        SHA1_FIVE(60, SHA1_PARITY, 0xca62c1d6, SHA1_W);
        SHA1_FIVE(65, SHA1_PARITY, 0xca62c1d6, SHA1_W);
        SHA1_FIVE(70, SHA1_PARITY, 0xca62c1d6, SHA1_W);
        SHA1_FIVE(75, SHA1_PARITY, 0xca62c1d6, SHA1_W);
        // Feed-forward: the working variables are added to the chaining words modulo 2^32.
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }
    std::memcpy(state, h, sizeof h);
    // Inside HMAC the chaining value is as good as the key.
    wipe(h, sizeof h);
    wipe(w, sizeof w);
}

} // namespace internal
} // namespace halcrin
