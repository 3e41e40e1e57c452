/*
 * Implements the AES block cipher for 16-, 24- and 32-byte keys with table look-ups. The S-box,
 * its inverse and the combined round tables are computed at compile time from field arithmetic
 * rather than written out. A schedule must be made by aes_encrypt_schedule for aes_encrypt, or by
 * aes_decrypt_schedule for aes_decrypt. The decrypt schedule passes the inner round keys through
 * InvMixColumns so that decryption has the same table form as encryption and walks the keys from
 * the last round back.
 */
#include "halcrin/internal/aes.h"

#include <array>

#include "halcrin/internal/bytes.h"

namespace halcrin {
namespace internal {
namespace {

// Arithmetic in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1 (FIPS 197, 4.2).
constexpr uint8_t xtime(uint8_t a) {
    // Multiplies by x: shift left and, if the top bit fell out, reduce; 0x57 gives 0xae and 0x80
    // gives 0x1b.
    return uint8_t((a << 1) ^ ((a & 0x80) ? 0x1b : 0));
}

// Shift-and-add multiplication: a is added for each set bit of b while it is doubled each step;
// gmul(0x57, 0x13) is 0xfe.
constexpr uint8_t gmul(uint8_t a, uint8_t b) {
    uint8_t product = 0;
    while (b) {
        if (b & 1) {
            product ^= a;
        }
        a = xtime(a);
        b >>= 1;
    }
    return product;
}

struct Tables {
    std::array<uint8_t, 256> sbox{};
    std::array<uint8_t, 256> inverseSbox{};
    std::array<std::array<uint32_t, 256>, 4> te{}; // SubBytes with MixColumns, one table per byte position
    std::array<std::array<uint32_t, 256>, 4> td{}; // InvSubBytes with InvMixColumns
};

// The S-box is the multiplicative inverse followed by the affine map of FIPS 197, 5.1.1; the round tables
// combine it with the column mixing so that a round is sixteen look-ups.
constexpr Tables makeTables() {
    Tables t{};
    // Powers and logarithms to the generator 3 give the inverses.
    std::array<uint8_t, 256> power{};
    std::array<uint8_t, 256> logarithm{};
    uint8_t p = 1;
    for (int i = 0; i < 255; ++i) {
        power[i] = p;
        logarithm[p] = uint8_t(i);
        // p times 3 is p xor 2p; the 255 steps reach each nonzero byte once, so logarithm is
        // defined for all of them.
        p = uint8_t(p ^ xtime(p));
    }
    for (int x = 0; x < 256; ++x) {
        // x has logarithm L, so its inverse is 3 to the power (255 - L) mod 255; for x = 1 that is
        // power[0] = 1. Zero has no inverse and maps to zero.
        const uint8_t inverse = x == 0 ? 0 : power[(255 - logarithm[x]) % 255];
        uint8_t s = inverse;
        uint8_t result = 0x63;
        // The affine map xors the inverse with four of its one-bit left rotations and with 0x63,
        // so sbox[0] is 0x63.
        for (int i = 0; i < 5; ++i) {
            result ^= s;
            s = uint8_t((s << 1) | (s >> 7));
        }
        t.sbox[x] = result;
        t.inverseSbox[result] = uint8_t(x);
    }
    for (int x = 0; x < 256; ++x) {
        const uint8_t s = t.sbox[x];
        // e is the MixColumns column for a byte in row 0: 2s, s, s, 3s. d holds the InvMixColumns
        // coefficients 14, 9, 13, 11 applied to the inverse S-box.
        const uint32_t e = (uint32_t(gmul(s, 2)) << 24) | (uint32_t(s) << 16) | (uint32_t(s) << 8) | gmul(s, 3);
        const uint8_t i = t.inverseSbox[x];
        const uint32_t d =
            (uint32_t(gmul(i, 14)) << 24) | (uint32_t(gmul(i, 9)) << 16) | (uint32_t(gmul(i, 13)) << 8) | gmul(i, 11);
        // Rows 1 to 3 use the same word rotated by 8, 16 and 24 bits.
        for (int k = 0; k < 4; ++k) {
            t.te[k][x] = rotr32(e, 8 * k);
            t.td[k][x] = rotr32(d, 8 * k);
        }
    }
    return t;
}

constexpr Tables kT = makeTables();

constexpr uint8_t kRcon[10] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1b, 0x36};

inline uint32_t subWord(uint32_t w) {
    return (uint32_t(kT.sbox[w >> 24]) << 24) | (uint32_t(kT.sbox[(w >> 16) & 0xff]) << 16) |
           (uint32_t(kT.sbox[(w >> 8) & 0xff]) << 8) | kT.sbox[w & 0xff];
}

inline uint32_t invMixColumn(uint32_t w) {
    const uint8_t a0 = uint8_t(w >> 24), a1 = uint8_t(w >> 16), a2 = uint8_t(w >> 8), a3 = uint8_t(w);
    const uint8_t b0 = gmul(a0, 14) ^ gmul(a1, 11) ^ gmul(a2, 13) ^ gmul(a3, 9);
    const uint8_t b1 = gmul(a0, 9) ^ gmul(a1, 14) ^ gmul(a2, 11) ^ gmul(a3, 13);
    const uint8_t b2 = gmul(a0, 13) ^ gmul(a1, 9) ^ gmul(a2, 14) ^ gmul(a3, 11);
    const uint8_t b3 = gmul(a0, 11) ^ gmul(a1, 13) ^ gmul(a2, 9) ^ gmul(a3, 14);
    return (uint32_t(b0) << 24) | (uint32_t(b1) << 16) | (uint32_t(b2) << 8) | b3;
}

// KeyExpansion, FIPS 197 5.2.
void expandKey(AesSchedule& ks, const uint8_t* key, int keyBytes) {
    // Key lengths 16, 24 and 32 bytes give nk 4, 6, 8 and 10, 12, 14 rounds, hence 44, 52 or 60
    // round-key words.
    const int nk = keyBytes / 4;
    ks.rounds = nk + 6;
    const int total = 4 * (ks.rounds + 1);
    for (int i = 0; i < nk; ++i) {
        ks.rk[i] = loadBE32(key + 4 * i);
    }
    for (int i = nk; i < total; ++i) {
        uint32_t temp = ks.rk[i - 1];
        if (i % nk == 0) {
            temp = subWord(rotl32(temp, 8)) ^ (uint32_t(kRcon[i / nk - 1]) << 24);
        } else if (nk > 6 && i % nk == 4) {
            temp = subWord(temp);
        }
        ks.rk[i] = ks.rk[i - nk] ^ temp;
    }
}

} // namespace

void aes_encrypt_schedule(AesSchedule& ks, const uint8_t* key, int keyBytes) {
    expandKey(ks, key, keyBytes);
}

void aes_decrypt_schedule(AesSchedule& ks, const uint8_t* key, int keyBytes) {
    expandKey(ks, key, keyBytes);
    // The first and last four words stay as they are, because the first and last key additions are
    // not next to an inverse column mixing.
    for (int i = 4; i < 4 * ks.rounds; ++i) {
        ks.rk[i] = invMixColumn(ks.rk[i]);
    }
}

void aes_encrypt(const AesSchedule& ks, const uint8_t in[16], uint8_t out[16]) {
    const uint32_t* rk = ks.rk;
    const auto& te0 = kT.te[0];
    const auto& te1 = kT.te[1];
    const auto& te2 = kT.te[2];
    const auto& te3 = kT.te[3];
    uint32_t s0 = loadBE32(in) ^ rk[0];
    uint32_t s1 = loadBE32(in + 4) ^ rk[1];
    uint32_t s2 = loadBE32(in + 8) ^ rk[2];
    uint32_t s3 = loadBE32(in + 12) ^ rk[3];
    // Each output column takes row r from input column (c + r) mod 4, which is ShiftRows. The last
    // round has no MixColumns and uses the plain S-box.
    for (int round = 1; round < ks.rounds; ++round) {
        rk += 4;
        const uint32_t t0 = te0[s0 >> 24] ^ te1[(s1 >> 16) & 0xff] ^ te2[(s2 >> 8) & 0xff] ^ te3[s3 & 0xff] ^ rk[0];
        const uint32_t t1 = te0[s1 >> 24] ^ te1[(s2 >> 16) & 0xff] ^ te2[(s3 >> 8) & 0xff] ^ te3[s0 & 0xff] ^ rk[1];
        const uint32_t t2 = te0[s2 >> 24] ^ te1[(s3 >> 16) & 0xff] ^ te2[(s0 >> 8) & 0xff] ^ te3[s1 & 0xff] ^ rk[2];
        const uint32_t t3 = te0[s3 >> 24] ^ te1[(s0 >> 16) & 0xff] ^ te2[(s1 >> 8) & 0xff] ^ te3[s2 & 0xff] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    const auto last = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
        const auto& sb = kT.sbox;
        return ((uint32_t(sb[a >> 24]) << 24) | (uint32_t(sb[(b >> 16) & 0xff]) << 16) |
                (uint32_t(sb[(c >> 8) & 0xff]) << 8) | sb[d & 0xff]) ^
               k;
    };
    storeBE32(out, last(s0, s1, s2, s3, rk[0]));
    storeBE32(out + 4, last(s1, s2, s3, s0, rk[1]));
    storeBE32(out + 8, last(s2, s3, s0, s1, rk[2]));
    storeBE32(out + 12, last(s3, s0, s1, s2, rk[3]));
}

void aes_decrypt(const AesSchedule& ks, const uint8_t in[16], uint8_t out[16]) {
    // Starts at the last round's keys; row r is taken from column (c - r) mod 4, undoing
    // ShiftRows.
    const uint32_t* rk = ks.rk + 4 * ks.rounds;
    const auto& td0 = kT.td[0];
    const auto& td1 = kT.td[1];
    const auto& td2 = kT.td[2];
    const auto& td3 = kT.td[3];
    uint32_t s0 = loadBE32(in) ^ rk[0];
    uint32_t s1 = loadBE32(in + 4) ^ rk[1];
    uint32_t s2 = loadBE32(in + 8) ^ rk[2];
    uint32_t s3 = loadBE32(in + 12) ^ rk[3];
    for (int round = 1; round < ks.rounds; ++round) {
        rk -= 4;
        const uint32_t t0 = td0[s0 >> 24] ^ td1[(s3 >> 16) & 0xff] ^ td2[(s2 >> 8) & 0xff] ^ td3[s1 & 0xff] ^ rk[0];
        const uint32_t t1 = td0[s1 >> 24] ^ td1[(s0 >> 16) & 0xff] ^ td2[(s3 >> 8) & 0xff] ^ td3[s2 & 0xff] ^ rk[1];
        const uint32_t t2 = td0[s2 >> 24] ^ td1[(s1 >> 16) & 0xff] ^ td2[(s0 >> 8) & 0xff] ^ td3[s3 & 0xff] ^ rk[2];
        const uint32_t t3 = td0[s3 >> 24] ^ td1[(s2 >> 16) & 0xff] ^ td2[(s1 >> 8) & 0xff] ^ td3[s0 & 0xff] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk -= 4;
    const auto last = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
        const auto& isb = kT.inverseSbox;
        return ((uint32_t(isb[a >> 24]) << 24) | (uint32_t(isb[(b >> 16) & 0xff]) << 16) |
                (uint32_t(isb[(c >> 8) & 0xff]) << 8) | isb[d & 0xff]) ^
               k;
    };
    storeBE32(out, last(s0, s3, s2, s1, rk[0]));
    storeBE32(out + 4, last(s1, s0, s3, s2, rk[1]));
    storeBE32(out + 8, last(s2, s1, s0, s3, rk[2]));
    storeBE32(out + 12, last(s3, s2, s1, s0, rk[3]));
}

} // namespace internal
} // namespace halcrin
