/*
 * Computes DES-based hash compression over 8-byte blocks for four types: a single-lane step,
 * MDC-2, MDC-4 and a four-lane digest. The caller keeps a 64-byte state and sets it with
 * des_digest_init. It then feeds each block to des_digest_compress with the same type and, for the
 * four-lane type, turns the state into 16 bytes with des4_digest. Every encryption builds a
 * schedule from a key taken from the state or a fixed key, and encryptUnder wipes it after use.
 */
#include <cstring>

#include "halcrin/hash.h"
#include "halcrin/internal/bytes.h"
#include "halcrin/internal/compress.h"
#include "halcrin/internal/des.h"

namespace halcrin {
namespace internal {
namespace {

// The four-lane digest's fixed keys and its constant C.
constexpr uint8_t kLaneKey1[8] = {0x3c, 0x5a, 0x96, 0xc3, 0x0f, 0x69, 0xa5, 0xe1};
constexpr uint8_t kLaneKey2[8] = {0xd2, 0x4b, 0x87, 0x1e, 0xb4, 0x2d, 0x78, 0xf0};
constexpr uint8_t kLaneC[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};

// out = E_key(in); the keys depend on the chaining value, so every encryption builds its own schedule.
void encryptUnder(const uint8_t key[8], const uint8_t in[8], uint8_t out[8]) {
    DesSchedule ks;
    WipeOnExit<DesSchedule> clearSchedule(ks);
    des_key_schedule(ks, key);
    des_encrypt(ks, in, out);
}

void xor8(uint8_t* out, const uint8_t* a, const uint8_t* b) {
    for (int i = 0; i < 8; ++i) {
        out[i] = a[i] ^ b[i];
    }
}

// The key transformations of MDC-2: only the first byte changes.
void keyG(uint8_t key[8], const uint8_t x[8]) {
    std::memcpy(key, x, 8);
    // The mask 0x9f clears bits 6 and 5; keyG sets them to 10 and keyH to 01, so the initial 0x52
    // stays 0x52 under keyG and becomes 0x32 under keyH.
    key[0] = uint8_t((key[0] & 0x9f) | 0x40);
}

void keyH(uint8_t key[8], const uint8_t x[8]) {
    std::memcpy(key, x, 8);
    key[0] = uint8_t((key[0] & 0x9f) | 0x20);
}

void swapRightHalves(uint8_t p[8], uint8_t q[8]) {
    for (int i = 4; i < 8; ++i) {
        const uint8_t t = p[i];
        p[i] = q[i];
        q[i] = t;
    }
}

// A' = E_g(A)(M) xor M, B' = E_h(B)(M) xor M, right halves exchanged; a and b may alias the outputs.
void mdc2Step(const uint8_t a[8], const uint8_t b[8], const uint8_t m[8], uint8_t outA[8], uint8_t outB[8]) {
    uint8_t key[8];
    uint8_t resultA[8];
    uint8_t resultB[8];
    keyG(key, a);
    encryptUnder(key, m, resultA);
    xor8(resultA, resultA, m);
    keyH(key, b);
    encryptUnder(key, m, resultB);
    xor8(resultB, resultB, m);
    // Results go to temporaries first, so both inputs are read before either output is written.
    swapRightHalves(resultA, resultB);
    std::memcpy(outA, resultA, 8);
    std::memcpy(outB, resultB, 8);
    wipe(key, sizeof key);
}

// F_K(P, Q) = E_K(P) xor E_K(Q) xor Q xor E_K(P xor Q).
void laneFold(const uint8_t key[8], const uint8_t p[8], const uint8_t q[8], uint8_t out[8]) {
    uint8_t ep[8];
    uint8_t eq[8];
    uint8_t pq[8];
    encryptUnder(key, p, ep);
    encryptUnder(key, q, eq);
    xor8(pq, p, q);
    // pq is encrypted in place, which desBlock allows since it reads the whole input first.
    encryptUnder(key, pq, pq);
    for (int i = 0; i < 8; ++i) {
        out[i] = ep[i] ^ eq[i] ^ q[i] ^ pq[i];
    }
}

} // namespace

void des_digest_init(int type, uint8_t* state) {
    std::memset(state, 0, 64);
    // The four-lane type starts from all 64 bytes zero; the others set A to 0x52 bytes, and MDC-2
    // and MDC-4 also set B to 0x25 bytes.
    if (type == HASH_MDC2 || type == HASH_MDC4 || type == HASH_DES1) {
        std::memset(state, 0x52, 8);
    }
    if (type == HASH_MDC2 || type == HASH_MDC4) {
        std::memset(state + 8, 0x25, 8);
    }
}

void des_digest_compress(int type, uint8_t* state, const uint8_t block[8]) {
    uint8_t* a = state;
    uint8_t* b = state + 8;
    switch (type) {
    case HASH_DES1: {
        uint8_t key[8];
        keyG(key, a);
        // A becomes E_g(A)(block) xor block.
        encryptUnder(key, block, a);
        xor8(a, a, block);
        wipe(key, sizeof key);
        break;
    }
    case HASH_MDC2:
        mdc2Step(a, b, block, a, b);
        break;
    case HASH_MDC4: {
        uint8_t v1[8];
        uint8_t v2[8];
        uint8_t oldA[8];
        uint8_t oldB[8];
        // The second step uses the previous A and B as its messages, and a is overwritten before
        // oldA is read.
        std::memcpy(oldA, a, 8);
        std::memcpy(oldB, b, 8);
        // The first step yields v1 and v2; then old B is encrypted under a key from v1 and old A
        // under a key from v2, and the right halves are swapped as in MDC-2.
        mdc2Step(a, b, block, v1, v2);
        uint8_t key[8];
        keyG(key, v1);
        encryptUnder(key, oldB, a);
        xor8(a, a, oldB);
        keyH(key, v2);
        encryptUnder(key, oldA, b);
        xor8(b, b, oldA);
        swapRightHalves(a, b);
        wipe(key, sizeof key);
        wipe(v1, sizeof v1);
        wipe(v2, sizeof v2);
        break;
    }
    case HASH_DES4: {
        uint8_t* h0 = state;
        uint8_t* h1 = state + 8;
        uint8_t* h2 = state + 16;
        uint8_t* h3 = state + 24;
        uint8_t x[8];
        uint8_t y[8];
        for (int i = 0; i < 8; ++i) {
            // x and y are taken before any lane moves, since the shifts below overwrite h0 to h3.
            x[i] = h0[i] ^ h1[i] ^ block[i] ^ kLaneC[i];
            y[i] = h2[i] ^ h3[i] ^ block[i] ^ kLaneC[i];
        }
        // Each pair of lanes shifts: the older value moves down, and the newer becomes E(x) or
        // E(y) xor the block under the first or second fixed key.
        std::memcpy(h0, h1, 8);
        encryptUnder(kLaneKey1, x, h1);
        xor8(h1, h1, block);
        std::memcpy(h2, h3, 8);
        encryptUnder(kLaneKey2, y, h3);
        xor8(h3, h3, block);
        break;
    }
    default:
        break;
    }
}

void des4_digest(const uint8_t* state, uint8_t digest[16]) {
    uint8_t t1[8];
    uint8_t t2[8];
    // Each fixed key folds lanes 0 and 1, then lanes 2 and 3, then the two results, giving one
    // 8-byte half of the digest; t1 and t2 are reused for the second key.
    laneFold(kLaneKey1, state, state + 8, t1);
    laneFold(kLaneKey1, state + 16, state + 24, t2);
    laneFold(kLaneKey1, t1, t2, digest);
    laneFold(kLaneKey2, state, state + 8, t1);
    laneFold(kLaneKey2, state + 16, state + 24, t2);
    laneFold(kLaneKey2, t1, t2, digest + 8);
}

} // namespace internal
} // namespace halcrin
