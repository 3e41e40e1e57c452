/*
 * Implements the OpenSSL side of the login cryptography declared in the header. The hashing, HMAC
 * and raw AES-256-CBC helpers feed the frame functions. sealFrame builds the plaintext header,
 * pads it, encrypts it under the cipher key derived from K, and lets assembleFrame append an HMAC
 * under the MAC key. openFrame undoes these steps in reverse and checks the MAC before it decrypts
 * anything. Each SRP function makes its own BN_CTX, turns byte strings into BIGNUMs freed with
 * BN_clear_free, reduces g and k modulo N, and encodes results with srpEncode as the group's
 * signedEncoding asks, while check turns failed OpenSSL calls into std::runtime_error.
 */
#include "tests/support/protocolreference.h"

#include <memory>
#include <stdexcept>

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

namespace tavlo {
namespace test {
namespace reference {

namespace {

// Frame layout sizes in bytes: AES block, HMAC-SHA-256 tag, outer type word, IV, and the inner
// header of type, sequence and body length as three 32-bit words.
const int blockSize = 16;
const int macSize = 32;
const int typeSize = 4;
const int ivSize = 16;
const int headerSize = 12;

const unsigned char* bytes(const QByteArray& data) {
    return reinterpret_cast<const unsigned char*>(data.constData());
}

// Throws instead of returning a status, so callers can chain checks and a failed OpenSSL call
// stops the whole computation, with the step named in the message.
void check(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(std::string("OpenSSL reference: ") + what);
}

// Lowest byte first: 0x01020304 appends 04 03 02 01.
void appendLE(QByteArray& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.append(char(value >> (8 * i)));
}

// Folds the four bytes at offset from the highest-addressed one down, so 04 03 02 01 gives
// 0x01020304; offset + 4 must lie within data.
uint32_t readLE(const QByteArray& data, int offset) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | uint8_t(data[offset + i]);
    return value;
}

// One AES-256-CBC pass in either direction with padding off, so the input must be whole 16-byte
// blocks, or EVP_CipherFinal_ex fails and check throws. The buffer gets one spare block and is
// then trimmed to the bytes actually written.
QByteArray aes256Cbc(bool encrypt, const QByteArray& key, const QByteArray& iv, const QByteArray& in) {
    check(key.size() == 32 && iv.size() == ivSize, "AES-256-CBC key or IV size");
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                              EVP_CIPHER_CTX_free);
    check(ctx != nullptr, "EVP_CIPHER_CTX_new");
    check(EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, bytes(key), bytes(iv), encrypt ? 1 : 0) == 1,
          "EVP_CipherInit_ex");
    // Padding off so that only the ISO 10126 padding added and removed by this file's own code
    // ends up in the frame.
    check(EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1, "EVP_CIPHER_CTX_set_padding");
    QByteArray out(in.size() + blockSize, '\0');
    int length = 0;
    int last = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    check(EVP_CipherUpdate(ctx.get(), o, &length, bytes(in), int(in.size())) == 1, "EVP_CipherUpdate");
    check(EVP_CipherFinal_ex(ctx.get(), o + length, &last) == 1, "EVP_CipherFinal_ex (not whole blocks?)");
    out.resize(length + last);
    return out;
}

using Bignum = std::unique_ptr<BIGNUM, decltype(&BN_clear_free)>;

// Reads data as an unsigned big-endian number; leading zero bytes do not change the value, and
// empty data gives zero.
Bignum bignum(const QByteArray& data) {
    Bignum n(BN_bin2bn(bytes(data), int(data.size()), nullptr), BN_clear_free);
    check(n != nullptr, "BN_bin2bn");
    return n;
}

Bignum fresh() {
    Bignum n(BN_new(), BN_clear_free);
    check(n != nullptr, "BN_new");
    return n;
}

// Unsigned big-endian bytes without leading zeros; zero yields an empty array because BN_num_bytes
// is 0 for it.
QByteArray minimalBytes(const BIGNUM* n) {
    QByteArray out(BN_num_bytes(n), '\0');
    BN_bn2bin(n, reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

// Minimal bytes first, then srpEncode adds the sign byte when the group uses the signed form.
QByteArray encode(const BIGNUM* n, bool signedEncoding) {
    return srpEncode(minimalBytes(n), signedEncoding);
}

// Owns the BN_CTX scratch area of one SRP computation and converts to BN_CTX* so it can be passed
// straight to BN_ calls.
struct Context {
    std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx{BN_CTX_new(), BN_CTX_free};
    Context() { check(ctx != nullptr, "BN_CTX_new"); }
    operator BN_CTX*() const { return ctx.get(); }
};

// Returns base^exponent mod N as a new number and leaves the inputs unchanged.
Bignum modExp(const BIGNUM* base, const BIGNUM* exponent, const BIGNUM* N, BN_CTX* ctx) {
    Bignum r = fresh();
    check(BN_mod_exp(r.get(), base, exponent, N, ctx) == 1, "BN_mod_exp");
    return r;
}

// H(p) and the reduced g, shared by both sides.
struct Common {
    // N, g and k are taken from the group, with g and k reduced mod N by common; x is SHA-256 of p
    // read as an unsigned number.
    Bignum N;
    Bignum g;
    Bignum k;
    Bignum x;
};

// Reduces g and k into 0..N−1 with BN_nnmod, so every later modular step starts from reduced
// operands.
Common common(const SrpGroup& group, const QByteArray& p, BN_CTX* ctx) {
    Common c{bignum(group.N), bignum(group.g), bignum(group.k), bignum(sha256(p))};
    check(BN_nnmod(c.g.get(), c.g.get(), c.N.get(), ctx) == 1, "BN_nnmod");
    check(BN_nnmod(c.k.get(), c.k.get(), c.N.get(), ctx) == 1, "BN_nnmod");
    return c;
}

// u is read unsigned from the hash, but the hashed bytes follow the group's encoding, so signed
// and unsigned groups give different u whenever A or B has its top bit set or is zero.
Bignum scramble(const SrpGroup& group, const BIGNUM* A, const BIGNUM* B) {
    return bignum(sha256(encode(A, group.signedEncoding) + encode(B, group.signedEncoding)));
}

} // namespace

// One-shot SHA-256; the result is 32 bytes.
QByteArray sha256(const QByteArray& data) {
    QByteArray out(SHA256_DIGEST_LENGTH, '\0');
    check(EVP_Digest(bytes(data), size_t(data.size()), reinterpret_cast<unsigned char*>(out.data()), nullptr,
                     EVP_sha256(), nullptr) == 1,
          "EVP_Digest");
    return out;
}

QByteArray hmacSha256(const QByteArray& key, const QByteArray& data) {
    QByteArray out(macSize, '\0');
    unsigned int length = 0;
    // A null key pointer would make OpenSSL reuse a previous key; an empty key needs a valid pointer.
    static const unsigned char none = 0;
    // Fails unless OpenSSL reports exactly 32 MAC bytes.
    check(HMAC(EVP_sha256(), key.isEmpty() ? &none : bytes(key), int(key.size()), bytes(data), size_t(data.size()),
               reinterpret_cast<unsigned char*>(out.data()), &length) != nullptr &&
              length == macSize,
          "HMAC");
    return out;
}

QByteArray aes256CbcEncrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& blocks) {
    return aes256Cbc(true, key, iv, blocks);
}

QByteArray aes256CbcDecrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& blocks) {
    return aes256Cbc(false, key, iv, blocks);
}

// Always adds 1 to 16 bytes, so a whole-block input gets an extra block. For 20 bytes: 20 % 16 =
// 4, added = 12, so 11 fill bytes and a final 0x0C make 32.
QByteArray iso10126Pad(const QByteArray& data, const QByteArray& fill) {
    const int added = blockSize - int(data.size() % blockSize);
    // Only added − 1 fill bytes are used; a longer fill is cut, and a shorter one is completed
    // with zeros on the next line.
    QByteArray padding = fill.left(added - 1);
    padding.append(QByteArray(added - 1 - int(padding.size()), '\0'));
    padding.append(char(added));
    return data + padding;
}

// Lengths count QString UTF-16 units while the id bytes are UTF-8, so a non-ASCII id has a length
// word smaller than its byte count. Each password unit goes low byte first.
QByteArray passwordHash(char kind, const QString& normalisedId, const QString& normalisedPassword) {
    QByteArray input(1, kind);
    appendLE(input, uint32_t(normalisedId.size()));
    input += normalisedId.toUtf8();
    appendLE(input, uint32_t(normalisedPassword.size()));
    for (const QChar c : normalisedPassword) {
        input.append(char(c.unicode() & 0xFF));
        input.append(char(c.unicode() >> 8));
    }
    // The kind byte is both hashed and placed in front of the 32-byte digest, giving 33 bytes.
    return QByteArray(1, kind) + sha256(input);
}

// The label goes most significant byte first, unlike the little-endian frame words: label 2
// appends 00 00 00 02.
QByteArray frameKey(const QByteArray& K, uint32_t label) {
    QByteArray input = K;
    for (int shift = 24; shift >= 0; shift -= 8)
        input.append(char(label >> shift));
    return sha256(input);
}

// Type 5, sequence 1 and a 3-byte body give 05000000 01000000 03000000, then the body, 15 bytes in
// all.
QByteArray framePlaintext(uint32_t type, uint32_t sequence, const QByteArray& body) {
    QByteArray plaintext;
    appendLE(plaintext, type);
    appendLE(plaintext, sequence);
    appendLE(plaintext, uint32_t(body.size()));
    return plaintext + body;
}

// The MAC covers everything after the outer type word, so changing IV or ciphertext breaks it
// while the outer type is checked on its own.
QByteArray assembleFrame(const QByteArray& iv, const QByteArray& ciphertext, const QByteArray& K, uint32_t outerType) {
    QByteArray frame;
    appendLE(frame, outerType);
    frame.append(iv);
    frame.append(ciphertext);
    return frame + hmacSha256(frameKey(K, macKeyLabel), frame.mid(typeSize));
}

QByteArray sealFrame(uint32_t type, uint32_t sequence, const QByteArray& body, const QByteArray& iv,
                     const QByteArray& K, const QByteArray& fill) {
    // Padding comes before encryption so the ciphertext is whole blocks, as aes256Cbc requires.
    const QByteArray padded = iso10126Pad(framePlaintext(type, sequence, body), fill);
    return assembleFrame(iv, aes256CbcEncrypt(frameKey(K, cipherKeyLabel), iv, padded), K);
}

// Stops at the first fault and names it: size, outer type, MAC, block alignment, padding count,
// header length, then declared body length. Nothing is decrypted before the MAC matches.
OpenedFrame openFrame(const QByteArray& frame, const QByteArray& K) {
    OpenedFrame opened;
    // Smallest frame: 4 + 16 + 12 + 32 = 64 bytes; the alignment check below still catches a
    // ciphertext shorter than one block.
    if (frame.size() < typeSize + ivSize + headerSize + macSize) {
        opened.error = QStringLiteral("size");
        return opened;
    }
    if (readLE(frame, 0) != 128) {
        opened.error = QStringLiteral("outer type");
        return opened;
    }
    const QByteArray mac = hmacSha256(frameKey(K, macKeyLabel), frame.mid(typeSize, frame.size() - typeSize - macSize));
    // Constant-time comparison of the computed MAC with the frame's trailing 32 bytes.
    if (CRYPTO_memcmp(mac.constData(), frame.constData() + frame.size() - macSize, macSize) != 0) {
        opened.error = QStringLiteral("hmac");
        return opened;
    }
    const QByteArray iv = frame.mid(typeSize, ivSize);
    const QByteArray ciphertext = frame.mid(typeSize + ivSize, frame.size() - typeSize - ivSize - macSize);
    // Rejected here because aes256Cbc would throw on an empty or partial block.
    if (ciphertext.isEmpty() || ciphertext.size() % blockSize != 0) {
        opened.error = QStringLiteral("ciphertext");
        return opened;
    }
    QByteArray plaintext = aes256CbcDecrypt(frameKey(K, cipherKeyLabel), iv, ciphertext);
    // ISO 10126: only the count byte is checked; the fill may be anything.
    const int added = uint8_t(plaintext.back());
    // A count of 0 or more than 16 cannot come from iso10126Pad.
    if (added < 1 || added > blockSize) {
        opened.error = QStringLiteral("padding");
        return opened;
    }
    // The header-length and body-length checks below then work on what remains.
    plaintext.chop(added);
    if (plaintext.size() < headerSize) {
        opened.error = QStringLiteral("header");
        return opened;
    }
    opened.type = readLE(plaintext, 0);
    opened.sequence = readLE(plaintext, 4);
    // The declared length must equal exactly what follows the header, so extra or short body bytes
    // fail here.
    if (readLE(plaintext, 8) != uint32_t(plaintext.size() - headerSize)) {
        opened.error = QStringLiteral("body length");
        return opened;
    }
    opened.body = plaintext.mid(headerSize);
    return opened;
}

// k is hashed from N and g as given, both signed-encoded and not yet reduced; common reads it as a
// number later.
SrpGroup SrpGroup::standard(const QByteArray& N, const QByteArray& g) {
    SrpGroup group;
    group.N = N;
    group.g = g;
    group.k = sha256(srpEncode(N, true) + srpEncode(g, true));
    group.signedEncoding = true;
    return group;
}

// For 00 00 80 01, the unsigned form is 80 01 and the signed form is 00 80 01. For 00 00, the
// unsigned form is empty and the signed form is 00.
QByteArray srpEncode(const QByteArray& number, bool signedEncoding) {
    int start = 0;
    while (start < number.size() && number[start] == '\0')
        ++start;
    QByteArray minimal = number.mid(start);
    if (!signedEncoding)
        return minimal;
    if (minimal.isEmpty() || (uint8_t(minimal[0]) & 0x80))
        minimal.prepend('\0');
    return minimal;
}

// g is reduced mod N first; the result is minimal bytes without a sign byte, whatever the group's
// encoding.
QByteArray srpServerPublic(const SrpGroup& group, const QByteArray& a) {
    Context ctx;
    const Bignum N = bignum(group.N);
    Bignum g = bignum(group.g);
    check(BN_nnmod(g.get(), g.get(), N.get(), ctx) == 1, "BN_nnmod");
    return minimalBytes(modExp(g.get(), bignum(a).get(), N.get(), ctx).get());
}

// B is reduced mod N before it enters u, so a B at or above N is hashed as its reduced value.
QByteArray srpServerSecret(const SrpGroup& group, const QByteArray& a, const QByteArray& p, const QByteArray& B) {
    Context ctx;
    const Common c = common(group, p, ctx);
    const Bignum exponentA = bignum(a);
    const Bignum A = modExp(c.g.get(), exponentA.get(), c.N.get(), ctx);
    Bignum b = bignum(B);
    check(BN_nnmod(b.get(), b.get(), c.N.get(), ctx) == 1, "BN_nnmod");
    const Bignum u = scramble(group, A.get(), b.get());

    // (B − k·g^x)^(a + u·x), the exponent taken as an integer.
    const Bignum v = modExp(c.g.get(), c.x.get(), c.N.get(), ctx);
    // k·v mod N, which BN_mod_sub then subtracts from B; the result lies in 0..N−1 even when B <
    // k·v.
    const Bignum kv = fresh();
    check(BN_mod_mul(kv.get(), c.k.get(), v.get(), c.N.get(), ctx) == 1, "BN_mod_mul");
    const Bignum base = fresh();
    check(BN_mod_sub(base.get(), b.get(), kv.get(), c.N.get(), ctx) == 1, "BN_mod_sub");
    const Bignum exponent = fresh();
    // a + u·x is formed with BN_mul and BN_add and left unreduced, as the exponent is taken as an
    // integer.
    check(BN_mul(exponent.get(), u.get(), c.x.get(), ctx) == 1, "BN_mul");
    check(BN_add(exponent.get(), exponent.get(), exponentA.get()) == 1, "BN_add");
    return encode(modExp(base.get(), exponent.get(), c.N.get(), ctx).get(), group.signedEncoding);
}

// Plays the client: reduces the given A mod N, derives B from k, v and g^b, then S from A, v, u
// and b, and encodes both with the group's setting.
SrpClientValues srpClientValues(const SrpGroup& group, const QByteArray& A, const QByteArray& p, const QByteArray& b) {
    Context ctx;
    const Common c = common(group, p, ctx);
    Bignum peer = bignum(A);
    check(BN_nnmod(peer.get(), peer.get(), c.N.get(), ctx) == 1, "BN_nnmod");
    const Bignum exponentB = bignum(b);

    // B = k·v + g^b
    const Bignum v = modExp(c.g.get(), c.x.get(), c.N.get(), ctx);
    const Bignum kv = fresh();
    check(BN_mod_mul(kv.get(), c.k.get(), v.get(), c.N.get(), ctx) == 1, "BN_mod_mul");
    const Bignum B = fresh();
    // B is computed before u because u hashes the encoded B.
    check(BN_mod_add(B.get(), kv.get(), modExp(c.g.get(), exponentB.get(), c.N.get(), ctx).get(), c.N.get(), ctx) == 1,
          "BN_mod_add");
    const Bignum u = scramble(group, peer.get(), B.get());

    // S = (A·v^u)^b
    const Bignum base = fresh();
    // A·v^u mod N; raising it to b on return gives S.
    check(BN_mod_mul(base.get(), peer.get(), modExp(v.get(), u.get(), c.N.get(), ctx).get(), c.N.get(), ctx) == 1,
          "BN_mod_mul");
    return {encode(B.get(), group.signedEncoding),
            encode(modExp(base.get(), exponentB.get(), c.N.get(), ctx).get(), group.signedEncoding)};
}

} // namespace reference
} // namespace test
} // namespace tavlo
