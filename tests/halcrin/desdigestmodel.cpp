/*
 * Rebuilds the library's DES-based digests out of single DES block encryptions, so that their
 * output can be checked against an independent computation. desDigestModel splits the message into
 * whole 8-byte blocks and a tail. It turns the tail into final blocks through finalBlocks, or for
 * type 6 through plain zero fill, and runs a per-type chaining loop over every block. It returns 8
 * bytes for type 7 and 16 for the other types.
 */
#include "tests/halcrin/desdigestmodel.h"

namespace tavlo {
namespace test {
namespace {

Bytes xor8(const Bytes& a, const Bytes& b) {
    Bytes out(8);
    for (int i = 0; i < 8; ++i) {
        out[i] = a[i] ^ b[i];
    }
    return out;
}

// Clears bits 0x20 and 0x40 of the first byte and sets the ones given, so a chaining value used as
// a key carries a fixed mark: 0x40 in the first lane, 0x20 in the second.
Bytes withFirstByte(Bytes x, uint8_t bits) {
    x[0] = uint8_t((x[0] & 0x9f) | bits);
    return x;
}

// Exchanges bytes 4 to 7 of the two values, which mixes the two lanes after each step.
void swapRight(Bytes& a, Bytes& b) {
    for (int i = 4; i < 8; ++i) {
        std::swap(a[i], b[i]);
    }
}

// The four-lane type's fixed keys as the library defines them.
const Bytes kK1 = {0x3c, 0x5a, 0x96, 0xc3, 0x0f, 0x69, 0xa5, 0xe1};
const Bytes kK2 = {0xd2, 0x4b, 0x87, 0x1e, 0xb4, 0x2d, 0x78, 0xf0};
const Bytes kC = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};

// Computes E(p) xor E(q) xor q xor E(p xor q), every encryption under the same key k.
Bytes fold(const Bytes& k, const Bytes& p, const Bytes& q) {
    return xor8(xor8(desEcb(k, p), desEcb(k, q)), xor8(q, desEcb(k, xor8(p, q))));
}

// The final padding of types 0, 5 and 7: the message's last bytes and what follows them.
Bytes finalBlocks(int type, int pad, const Bytes& tail, size_t wholeBlocks) {
    const size_t t = tail.size();
    Bytes out = tail;
    // Pad code 0 adds no blocks at all, so a partial tail does not reach the loop.
    if (pad == 0) {
        return {};
    }
    // Example: a 3-byte tail after 2 whole blocks gets 0x80 and 4 zeros, then the bit count 8 *
    // (16 + 3) = 152 as 8 big-endian bytes, 16 bytes in all.
    if (type == 5 && pad == 1959) {
        out.push_back(0x80);
        out.resize(8, 0);
        const uint64_t bits = 8 * (8 * wholeBlocks + t);
        for (int shift = 56; shift >= 0; shift -= 8) {
            out.push_back(uint8_t(bits >> shift));
        }
        return out;
    }
    // Taken only when the message is shorter than one block: a 3-byte tail gets 12 bytes of 0xff,
    // then 13, making two blocks.
    if ((type == 0 || type == 5) && pad == 1960 && wholeBlocks == 0) {
        out.resize(15, 0xff);
        out.push_back(uint8_t(16 - t));
        return out;
    }
    // The tail is always shorter than 8 bytes, so the count runs from 1 to 8; a 3-byte tail gives
    // 5.
    const uint8_t count = uint8_t(8 - t);
    switch (pad) {
    case 1956:
        // With an empty tail code 1956 adds no block; otherwise it zero-fills the tail to one
        // block.
        if (t == 0) {
            return {};
        }
        out.resize(8, 0);
        return out;
    case 1957:
    case 1958:
        out.resize(7, 0);
        out.push_back(count);
        return out;
    case 1960:
        out.resize(7, 0xff);
        out.push_back(count);
        return out;
    case 1961:
        out.resize(8, count);
        return out;
    case 1962:
        out.push_back(0x80);
        out.resize(8, 0);
        return out;
    default:
        return {};
    }
}

} // namespace

Bytes desDigestModel(int type, int pad, const Bytes& message) {
    const size_t whole = message.size() / 8;
    Bytes blocks(message.begin(), message.begin() + whole * 8);
    const Bytes tail(message.begin() + whole * 8, message.end());
    // Type 6 ignores pad: a non-empty tail is zero-filled to one block, and an empty one adds
    // nothing.
    if (type == 6) {
        if (!tail.empty()) {
            Bytes last = tail;
            last.resize(8, 0);
            blocks.insert(blocks.end(), last.begin(), last.end());
        }
    } else {
        const Bytes extra = finalBlocks(type, pad, tail, whole);
        blocks.insert(blocks.end(), extra.begin(), extra.end());
    }

    // Type 6 starts from all-zero chaining values, the other types from fills of 0x52 and 0x25.
    Bytes a(8, type == 6 ? 0 : 0x52);
    Bytes b(8, type == 6 ? 0 : 0x25);
    Bytes h2(8, 0);
    Bytes h3(8, 0);
    for (size_t i = 0; i < blocks.size(); i += 8) {
        const Bytes m(blocks.begin() + long(i), blocks.begin() + long(i) + 8);
        if (type == 7) {
            a = xor8(desEcb(withFirstByte(a, 0x40), m), m);
        } else if (type == 0 || type == 5) {
            Bytes v1 = xor8(desEcb(withFirstByte(a, 0x40), m), m);
            Bytes v2 = xor8(desEcb(withFirstByte(b, 0x20), m), m);
            swapRight(v1, v2);
            if (type == 0) {
                a = v1;
                b = v2;
            } else {
                // Reads b and a before they are reassigned, so the second step keys on the new
                // halves but encrypts the previous ones.
                Bytes newA = xor8(desEcb(withFirstByte(v1, 0x40), b), b);
                Bytes newB = xor8(desEcb(withFirstByte(v2, 0x20), a), a);
                swapRight(newA, newB);
                a = newA;
                b = newB;
            }
        } else {
            // The two pairs a, b and h2, h3 each shift along: the older value drops out and the
            // newly computed one enters.
            const Bytes x = xor8(xor8(a, b), xor8(m, kC));
            const Bytes y = xor8(xor8(h2, h3), xor8(m, kC));
            a = b;
            b = xor8(desEcb(kK1, x), m);
            h2 = h3;
            h3 = xor8(desEcb(kK2, y), m);
        }
    }
    if (type == 7) {
        return a;
    }
    if (type == 6) {
        // Each 8-byte half folds the four lanes twice under one fixed key, kK1 for the first half
        // and kK2 for the second.
        Bytes digest = fold(kK1, fold(kK1, a, b), fold(kK1, h2, h3));
        const Bytes second = fold(kK2, fold(kK2, a, b), fold(kK2, h2, h3));
        digest.insert(digest.end(), second.begin(), second.end());
        return digest;
    }
    Bytes digest = a;
    digest.insert(digest.end(), b.begin(), b.end());
    return digest;
}

} // namespace test
} // namespace tavlo
