/*
 * Implements the DES block cipher and its two- and three-key encrypt-decrypt-encrypt forms on
 * 8-byte blocks. des_key_schedule turns a key into 32 round words, two per round. desBlock uses
 * those words in order to encrypt and in reverse to decrypt, and the triple forms chain three
 * desBlock calls over two or three schedules. The round function reads SP tables computed at
 * compile time from the S-boxes and P. The permutations keep both halves rotated left by one bit
 * so the tables line up with the subkey bytes.
 */
#include "halcrin/internal/des.h"

#include <array>

#include "halcrin/internal/bytes.h"

namespace halcrin {
namespace internal {
namespace {

// FIPS 46-3, appendix 1: the eight S-boxes, row-major (row = outer bits, column = inner four bits).
constexpr uint8_t kSBox[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8, 14, 6,  11, 3,  4, 9, 7, 2,  13, 12, 0, 5, 10, 3,  13, 4,  7, 15, 2,  8, 14, 12, 0, 1, 10, 6, 9, 11, 5,
     0,  14, 7, 11, 10, 4,  13, 1, 5, 8, 12, 6,  9,  3, 2, 15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6, 7, 12, 0, 5, 14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0, 8, 13, 3,  12, 9, 7, 5, 10, 6, 1, 13, 0,  11, 7, 4, 9, 1,  10, 14, 3, 5, 12, 2,  15, 8, 6,
     1, 4,  11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5,  9, 2, 6,  11, 13, 8, 1, 4, 10, 7,  9,  5, 0, 15, 14, 2,  3, 12},
    {13, 2,  8, 4, 6, 15, 11, 1, 10, 9, 3,  14, 5,  0, 12, 7, 1, 15, 13, 8, 10, 3,  7, 4,  12, 5,  6, 11, 0, 14, 9, 2,
     7,  11, 4, 1, 9, 12, 14, 2, 0,  6, 10, 13, 15, 3, 5,  8, 2, 1,  14, 7, 4,  10, 8, 13, 15, 12, 9, 0,  3, 5,  6, 11},
};

// The permutation P applied to the S-box outputs; bit 1 is the most significant.
constexpr uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                            2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

// Key schedule permutations PC-1 (on the 64 key bits; parity bits 8, 16, ... never appear) and PC-2.
constexpr uint8_t kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                              35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                              46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
constexpr uint8_t kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                              26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                              51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// These rotations of C and D add up to 28, so both are back where they began after round 16.
constexpr uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// The rounds keep both halves rotated left by one bit, so the six-bit S-box inputs of the expansion E fall
// on byte boundaries of rotr(R, 4) (S-boxes 1, 3, 5, 7) and of R itself (S-boxes 2, 4, 6, 8). Each table
// entry is the S-box output already passed through P and rotated the same way.
using SpTables = std::array<std::array<uint32_t, 64>, 8>;

// For each S-box and six-bit input x, the outer bits give the row and the inner four the column,
// so x = 0b100001 gives row 3, column 0. The output nibble is placed at that box's position, moved
// bit by bit through P and rotated left by one.
constexpr SpTables makeSpTables() {
    SpTables sp{};
    for (int box = 0; box < 8; ++box) {
        for (int x = 0; x < 64; ++x) {
            const int row = ((x >> 4) & 2) | (x & 1);
            const int column = (x >> 1) & 15;
            const uint32_t nibble = kSBox[box][row * 16 + column];
            const uint32_t placed = nibble << (28 - 4 * box);
            uint32_t permuted = 0;
            for (int i = 0; i < 32; ++i) {
                // kP[i] names the source bit of output bit i + 1, both counted from the most
                // significant.
                if (placed & (0x80000000u >> (kP[i] - 1))) {
                    permuted |= 0x80000000u >> i;
                }
            }
            sp[box][x] = rotl32(permuted, 1);
        }
    }
    return sp;
}

constexpr SpTables kSp = makeSpTables();

// Initial permutation by bit exchanges between the halves; leaves both halves rotated left by one bit.
inline void initialPermutation(uint32_t& left, uint32_t& right) {
    // Each step uses work = ((a >> s) ^ b) & mask to exchange the masked bits of b with those of a
    // shifted by s; the sequence composes the initial permutation.
    uint32_t work = ((left >> 4) ^ right) & 0x0f0f0f0fu;
    right ^= work;
    left ^= work << 4;
    work = ((left >> 16) ^ right) & 0x0000ffffu;
    right ^= work;
    left ^= work << 16;
    work = ((right >> 2) ^ left) & 0x33333333u;
    left ^= work;
    right ^= work << 2;
    work = ((right >> 8) ^ left) & 0x00ff00ffu;
    left ^= work;
    right ^= work << 8;
    right = rotl32(right, 1);
    // After right's one-bit rotation, this exchange swaps the odd-position bits between the
    // halves; left is rotated next.
    work = (left ^ right) & 0xaaaaaaaau;
    left ^= work;
    right ^= work;
    left = rotl32(left, 1);
}

// The exact inverse of initialPermutation: the same exchanges in reverse order, undoing the
// one-bit rotations first.
inline void finalPermutation(uint32_t& left, uint32_t& right) {
    right = rotr32(right, 1);
    uint32_t work = (left ^ right) & 0xaaaaaaaau;
    left ^= work;
    right ^= work;
    left = rotr32(left, 1);
    work = ((left >> 8) ^ right) & 0x00ff00ffu;
    right ^= work;
    left ^= work << 8;
    work = ((left >> 2) ^ right) & 0x33333333u;
    right ^= work;
    left ^= work << 2;
    work = ((right >> 16) ^ left) & 0x0000ffffu;
    left ^= work;
    right ^= work << 16;
    work = ((right >> 4) ^ left) & 0x0f0f0f0fu;
    left ^= work;
    right ^= work << 4;
}

inline uint32_t feistel(uint32_t right, uint32_t k0, uint32_t k1) {
    // The odd S-boxes take their inputs from the bytes of rotr(R, 4) xored with k0, and the even
    // ones from R xored with k1, six bits per byte, as the key schedule lays the groups out.
    uint32_t work = rotr32(right, 4) ^ k0;
    uint32_t f =
        kSp[0][(work >> 24) & 0x3f] ^ kSp[2][(work >> 16) & 0x3f] ^ kSp[4][(work >> 8) & 0x3f] ^ kSp[6][work & 0x3f];
    work = right ^ k1;
    f ^= kSp[1][(work >> 24) & 0x3f] ^ kSp[3][(work >> 16) & 0x3f] ^ kSp[5][(work >> 8) & 0x3f] ^ kSp[7][work & 0x3f];
    return f;
}

inline void desBlock(const uint32_t* k, bool decrypt, const uint8_t in[8], uint8_t out[8]) {
    uint32_t left = loadBE32(in);
    uint32_t right = loadBE32(in + 4);
    initialPermutation(left, right);
    // Two rounds per iteration alternate the half updated, so no swap is needed between rounds;
    // encryption uses subkey pairs 0 to 15 in order.
    if (!decrypt) {
        for (int round = 0; round < 16; round += 2) {
            left ^= feistel(right, k[2 * round], k[2 * round + 1]);
            right ^= feistel(left, k[2 * round + 2], k[2 * round + 3]);
        }
    } else {
        // Decryption walks the pairs downward, starting with 15 and 14.
        for (int round = 15; round > 0; round -= 2) {
            left ^= feistel(right, k[2 * round], k[2 * round + 1]);
            right ^= feistel(left, k[2 * round - 2], k[2 * round - 1]);
        }
    }
    // The halves change places after the last round: the output is R16 followed by L16.
    finalPermutation(left, right);
    // All of in is read before out is written, so in and out may be the same buffer, which the
    // triple forms rely on.
    storeBE32(out, right);
    storeBE32(out + 4, left);
}

} // namespace

void des_key_schedule(DesSchedule& ks, const uint8_t key[8]) {
    // C and D as 28-bit values, bit 1 of the standard's numbering the most significant.
    uint32_t c = 0;
    uint32_t d = 0;
    // Bit b, counted from 0 at the top bit of key[0], is bit 7 - b % 8 of key[b / 8]; kPC1[0] = 57
    // picks bit 56, the top bit of key[7].
    for (int i = 0; i < 28; ++i) {
        const int bit = kPC1[i] - 1;
        c = (c << 1) | ((key[bit >> 3] >> (7 - (bit & 7))) & 1u);
    }
    for (int i = 28; i < 56; ++i) {
        const int bit = kPC1[i] - 1;
        d = (d << 1) | ((key[bit >> 3] >> (7 - (bit & 7))) & 1u);
    }
    for (int round = 0; round < 16; ++round) {
        for (int s = 0; s < kShifts[round]; ++s) {
            // The rotation is over 28 bits: the top bit re-enters at bit 0 and the mask drops bit
            // 28.
            c = ((c << 1) | (c >> 27)) & 0x0fffffffu;
            d = ((d << 1) | (d >> 27)) & 0x0fffffffu;
        }
        const uint64_t cd = (uint64_t(c) << 28) | d;
        uint32_t groups[8] = {};
        for (int i = 0; i < 48; ++i) {
            // cd holds C above D in 56 bits, so shifting by 56 - kPC2[i] brings the standard's bit
            // kPC2[i] to bit 0; each six consecutive selected bits form one S-box's group.
            const uint32_t bit = uint32_t(cd >> (56 - kPC2[i])) & 1u;
            groups[i / 6] = (groups[i / 6] << 1) | bit;
        }
        // Odd S-boxes (1, 3, 5, 7) in the first word, even ones in the second, most significant byte first.
        ks.k[2 * round] = (groups[0] << 24) | (groups[2] << 16) | (groups[4] << 8) | groups[6];
        ks.k[2 * round + 1] = (groups[1] << 24) | (groups[3] << 16) | (groups[5] << 8) | groups[7];
        // The temporaries and C, D are wiped so no key bits remain on the stack.
        wipe(groups, sizeof groups);
    }
    wipe(&c, sizeof c);
    wipe(&d, sizeof d);
}

void des_encrypt(const DesSchedule& ks, const uint8_t in[8], uint8_t out[8]) {
    desBlock(ks.k, false, in, out);
}

void des_decrypt(const DesSchedule& ks, const uint8_t in[8], uint8_t out[8]) {
    desBlock(ks.k, true, in, out);
}

void des2_key_schedule(DesSchedule ks[2], const uint8_t key[16]) {
    des_key_schedule(ks[0], key);
    des_key_schedule(ks[1], key + 8);
}

void des2_encrypt(const DesSchedule ks[2], const uint8_t in[8], uint8_t out[8]) {
    desBlock(ks[0].k, false, in, out);
    // After the first step the triple forms work in place in out; the middle step runs the other
    // direction under the second key.
    desBlock(ks[1].k, true, out, out);
    desBlock(ks[0].k, false, out, out);
}

void des2_decrypt(const DesSchedule ks[2], const uint8_t in[8], uint8_t out[8]) {
    // The steps run inverted and in reverse: decrypt, encrypt, decrypt.
    desBlock(ks[0].k, true, in, out);
    desBlock(ks[1].k, false, out, out);
    desBlock(ks[0].k, true, out, out);
}

void des3_key_schedule(DesSchedule ks[3], const uint8_t key[24]) {
    des_key_schedule(ks[0], key);
    des_key_schedule(ks[1], key + 8);
    des_key_schedule(ks[2], key + 16);
}

void des3_encrypt(const DesSchedule ks[3], const uint8_t in[8], uint8_t out[8]) {
    desBlock(ks[0].k, false, in, out);
    desBlock(ks[1].k, true, out, out);
    desBlock(ks[2].k, false, out, out);
}

void des3_decrypt(const DesSchedule ks[3], const uint8_t in[8], uint8_t out[8]) {
    // Three-key decryption starts from the third key, undoing the encryption's last step first.
    desBlock(ks[2].k, true, in, out);
    desBlock(ks[1].k, false, out, out);
    desBlock(ks[0].k, true, out, out);
}

} // namespace internal
} // namespace halcrin
