/*
 * Runs the RIPEMD-160 compression over whole 64-byte blocks, updating a five-word chaining state
 * held as raw bytes in the caller's buffer. Each block is read as sixteen little-endian words.
 * Those words are fed through two parallel lines of eighty steps, each step picking its message
 * word, rotation and constant from the tables below. The two lines are then folded back into the
 * state. The state words are copied in and out with memcpy, so they stay in host byte order and
 * the buffer needs no alignment. The caller supplies whole blocks only; no padding happens here,
 * and ripemd160_init sets the starting words.
 */
#include <cstring>

#include "halcrin/internal/bytes.h"
#include "halcrin/internal/compress.h"

namespace halcrin {
namespace internal {
namespace {

// RIPEMD-160 (Dobbertin, Bosselaers, Preneel; ISO/IEC 10118-3): message word selection and rotation amounts
// of the left and right lines, five rounds of sixteen steps each.
constexpr uint8_t kRL[80] = {0,  1, 2,  3, 4,  5,  6, 7,  8, 9,  10, 11, 12, 13, 14, 15, 7,  4,  13, 1,
                             10, 6, 15, 3, 12, 0,  9, 5,  2, 14, 11, 8,  3,  10, 14, 4,  9,  15, 8,  1,
                             2,  7, 0,  6, 13, 11, 5, 12, 1, 9,  11, 10, 0,  8,  12, 4,  13, 3,  7,  15,
                             14, 5, 6,  2, 4,  0,  5, 9,  7, 12, 2,  10, 14, 1,  3,  8,  11, 6,  15, 13};
constexpr uint8_t kRR[80] = {5,  14, 7,  0,  9,  2,  11, 4,  13, 6, 15, 8, 1,  10, 3,  12, 6, 11, 3, 7,
                             0,  13, 5,  10, 14, 15, 8,  12, 4,  9, 1,  2, 15, 5,  1,  3,  7, 14, 6, 9,
                             11, 8,  12, 2,  10, 0,  4,  13, 8,  6, 4,  1, 3,  11, 15, 0,  5, 12, 2, 13,
                             9,  7,  10, 14, 12, 15, 10, 4,  1,  5, 8,  7, 6,  2,  13, 14, 0, 3,  9, 11};
constexpr uint8_t kSL[80] = {11, 14, 15, 12, 5, 8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,  7,  6,  8,  13,
                             11, 9,  7,  15, 7, 12, 15, 9,  11, 7,  13, 12, 11, 13, 6,  7,  14, 9,  13, 15,
                             14, 8,  13, 6,  5, 12, 7,  5,  11, 12, 14, 15, 14, 15, 9,  8,  9,  14, 5,  6,
                             8,  6,  5,  12, 9, 15, 5,  11, 6,  8,  13, 12, 5,  12, 13, 14, 11, 8,  5,  6};
constexpr uint8_t kSR[80] = {8,  9,  9,  11, 13, 15, 15, 5, 7,  7,  8,  11, 14, 14, 12, 6,  9,  13, 15, 7,
                             12, 8,  9,  11, 7,  7,  12, 7, 6,  15, 13, 11, 9,  7,  15, 11, 8,  6,  6,  14,
                             12, 13, 5,  14, 13, 13, 7,  5, 15, 5,  8,  11, 14, 14, 6,  14, 6,  9,  12, 9,
                             12, 5,  15, 8,  8,  5,  12, 9, 12, 5,  14, 6,  8,  13, 6,  5,  15, 13, 11, 11};
// One constant per round of sixteen steps, kKL for the left line and kKR for the right; they are
// indexed by round, not by step.
constexpr uint32_t kKL[5] = {0x00000000, 0x5a827999, 0x6ed9eba1, 0x8f1bbcdc, 0xa953fd4e};
constexpr uint32_t kKR[5] = {0x50a28be6, 0x5c4dd124, 0x6d703ef3, 0x7a6d76e9, 0x00000000};

// Selects the boolean function by round 0 to 4, with every value above 3 falling to the last case.
// The left line calls them in order, and the right line in reverse through 4 - round.
inline uint32_t f(int round, uint32_t x, uint32_t y, uint32_t z) {
    switch (round) {
    case 0:
        return x ^ y ^ z;
    case 1:
        return (x & y) | (~x & z);
    case 2:
        return (x | ~y) ^ z;
    case 3:
        return (x & z) | (y & ~z);
    default:
        return x ^ (y | ~z);
    }
}

} // namespace

void ripemd160_compress(uint8_t* state, const uint8_t* data, size_t blocks) {
    uint32_t h[5];
    std::memcpy(h, state, sizeof h);
    uint32_t x[16];
    // data moves 64 bytes per block; with zero blocks the loop never runs and the state is copied
    // back unchanged.
    for (; blocks > 0; --blocks, data += 64) {
        for (int i = 0; i < 16; ++i) {
            x[i] = loadLE32(data + 4 * i);
        }
        // Both lines start from the same five chaining words and never read each other's registers
        // until the final fold.
        uint32_t al = h[0], bl = h[1], cl = h[2], dl = h[3], el = h[4];
        uint32_t ar = h[0], br = h[1], cr = h[2], dr = h[3], er = h[4];
        for (int round = 0; round < 5; ++round) {
            for (int j = 16 * round; j < 16 * round + 16; ++j) {
                // Left step: rotate the sum by kSL[j] and add e. Then shift the five registers
                // down one place, rotating c by 10 as it becomes d.
                uint32_t t = rotl32(al + f(round, bl, cl, dl) + x[kRL[j]] + kKL[round], kSL[j]) + el;
                al = el;
                el = dl;
                dl = rotl32(cl, 10);
                cl = bl;
                bl = t;
                // The same step on the right line, with its own word, rotation and constant tables
                // and the functions taken in reverse order.
                t = rotl32(ar + f(4 - round, br, cr, dr) + x[kRR[j]] + kKR[round], kSR[j]) + er;
                ar = er;
                er = dr;
                dr = rotl32(cr, 10);
                cr = br;
                br = t;
            }
        }
        // Each new chaining word adds one old word to one left and one right register, offset by a
        // position. The new h[0] waits in t because the old h[0] is still read for h[4].
        const uint32_t t = h[1] + cl + dr;
        h[1] = h[2] + dl + er;
        h[2] = h[3] + el + ar;
        h[3] = h[4] + al + br;
        h[4] = h[0] + bl + cr;
        h[0] = t;
    }
    // The result is written back before the locals are wiped, so the wipe cannot touch the
    // caller's state.
    std::memcpy(state, h, sizeof h);
    // Inside HMAC the chaining value is as good as the key.
    wipe(h, sizeof h);
    wipe(x, sizeof x);
}

} // namespace internal
} // namespace halcrin
