#pragma once

#include <cstdint>

#include <QByteArray>
#include <QString>

// The peer's side of the login cryptography done with OpenSSL, independent of the program's own crypto: the
// encrypted frame (sealed and opened) and the server's SRP values. Used by the tests of the frame and of SRP
// and by the test server's login. Numbers are unsigned big-endian bytes.

namespace tavlo {
namespace test {
namespace reference {

QByteArray sha256(const QByteArray& data);
QByteArray hmacSha256(const QByteArray& key, const QByteArray& data);

// AES-256-CBC over whole blocks, with OpenSSL's own padding switched off.
QByteArray aes256CbcEncrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& blocks);
QByteArray aes256CbcDecrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& blocks);

// ISO 10126 padding to whole 16-byte blocks: fill bytes, then the count of added bytes (1 to 16). The fill is
// taken from the start of fill, zero bytes where it runs out (zeros are what the program writes).
QByteArray iso10126Pad(const QByteArray& data, const QByteArray& fill = QByteArray());

// The 33-byte password hash of normalised credentials: the id-kind byte ('D', 'C' or 'A'), then SHA-256 of the
// kind byte, the id's length in UTF-16 units (32-bit little-endian), the id in UTF-8, the password's length in
// UTF-16 units and the password in UTF-16LE.
QByteArray passwordHash(char kind, const QString& normalisedId, const QString& normalisedPassword);

// The frame's keys: SHA-256 of K followed by the label as four big-endian bytes.
const uint32_t cipherKeyLabel = 1;
const uint32_t macKeyLabel = 2;
QByteArray frameKey(const QByteArray& K, uint32_t label);

// Inner type, sequence number and body length (32-bit little-endian each), then the body.
QByteArray framePlaintext(uint32_t type, uint32_t sequence, const QByteArray& body);

// A frame around a ciphertext: outer type, IV, ciphertext, then the HMAC under K's MAC key over IV and
// ciphertext. Lets a test seal any plaintext, padded or not, with a valid MAC.
QByteArray assembleFrame(const QByteArray& iv, const QByteArray& ciphertext, const QByteArray& K,
                         uint32_t outerType = 128);

// The frame of one message, padded with the given fill (see iso10126Pad).
QByteArray sealFrame(uint32_t type, uint32_t sequence, const QByteArray& body, const QByteArray& iv,
                     const QByteArray& K, const QByteArray& fill = QByteArray());

struct OpenedFrame {
    // Empty when the frame opened; else what was wrong: "size", "outer type", "hmac", "ciphertext",
    // "padding", "header" or "body length".
    QString error;
    uint32_t type = 0;
    uint32_t sequence = 0;
    QByteArray body;
};

// Opens a frame, checking everything but the sequence number, which the caller compares.
OpenedFrame openFrame(const QByteArray& frame, const QByteArray& K);

// SRP with the roles of the login: the server sends A = g^a first; the client answers with
// B = k·v + g^b, where v = g^x and x = H(p), and both reach S = (A·v^u)^b = (B − k·g^x)^(a + u·x) with
// u = H(enc(A) | enc(B)). H is SHA-256.
struct SrpGroup {
    QByteArray N;
    QByteArray g;
    QByteArray k;
    // enc(): minimal bytes with a zero byte in front when the top bit is set and zero as 00; else minimal
    // bytes with zero as none.
    bool signedEncoding = true;

    // The group as the client makes it: k = H(enc(N) | enc(g)) with the signed encoding.
    static SrpGroup standard(const QByteArray& N, const QByteArray& g);
};

QByteArray srpEncode(const QByteArray& number, bool signedEncoding);

// The server's public value g^a mod N (minimal bytes).
QByteArray srpServerPublic(const SrpGroup& group, const QByteArray& a);
// The server's S (encoded) from its exponent a, the password input p and the client's B.
QByteArray srpServerSecret(const SrpGroup& group, const QByteArray& a, const QByteArray& p, const QByteArray& B);

// What the client must send and compute from A, p and its exponent b, both encoded.
struct SrpClientValues {
    QByteArray B;
    QByteArray S;
};
SrpClientValues srpClientValues(const SrpGroup& group, const QByteArray& A, const QByteArray& p, const QByteArray& b);

} // namespace reference
} // namespace test
} // namespace tavlo
