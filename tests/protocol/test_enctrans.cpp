// The encrypted frame and its AES-256 wrapper against OpenSSL: frames that OpenSSL sealed (padding done by
// hand, with zero or random fill) are opened, frames the program seals are opened by OpenSSL and equal its own
// byte for byte, and each check of the reader is met alone and together with the later ones.

#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <QByteArray>

#include <gtest/gtest.h>

#include "deps/cpp_modules/ByteArray.h"
#include "deps/cpp_modules/exceptions.h"
#include "protocol/aes256.h"
#include "protocol/enctrans.h"
#include "protocol/message.h"
#include "tests/protocol/messagefixtures.h"
#include "tests/support/logcapture.h"
#include "tests/support/protocolreference.h"

namespace ref = tavlo::test::reference;

namespace {

// The logger under which the refusal tests expect exactly one error line for each logged case.
const QString loggerName = QStringLiteral("protocol/enctrans");

// A fixed mt19937 seed gives the same bytes on every run; each char keeps the low 8 bits of one
// 32-bit output.
QByteArray randomBytes(int size, uint32_t seed) {
    std::mt19937 random(seed);
    QByteArray bytes(size, '\0');
    for (char& b : bytes)
        b = char(random());
    return bytes;
}

// K has the 32 bytes of an AES-256 key and iv is one 16-byte block; both are shared by every test
// here.
const QByteArray K = randomBytes(32, 1);
const QByteArray iv = randomBytes(16, 2);

ByteArray bytesOf(const QByteArray& q) {
    return ByteArray(sliceOf(q));
}

QByteArray qbytes(const ConstSlice& s) {
    return toQByteArray(s);
}

ByteArray encrypt(unsigned type, unsigned sequence, const QByteArray& body) {
    return EncTrans::Encrypt(type, sequence, bytesOf(body), sliceOf(iv), sliceOf(K));
}

// A frame with a valid HMAC around the given plaintext, which is encrypted as it stands (no padding added).
QByteArray sealRaw(const QByteArray& blocks, uint32_t outerType = 128) {
    // Encrypting the caller's bytes as they stand lets a test seal a plaintext with a defect, such
    // as a bad count byte or a wrong header, behind a valid MAC. The reader then reaches the
    // checks after the MAC.
    return ref::assembleFrame(iv, ref::aes256CbcEncrypt(ref::frameKey(K, ref::cipherKeyLabel), iv, blocks), K,
                              outerType);
}

// A plaintext with its header, padded as ISO 10126 wants but with the header words of the caller's choice.
QByteArray plaintext(uint32_t type, uint32_t sequence, uint32_t length, const QByteArray& body) {
    // Keeps the 8 bytes of type and sequence from a reference header, then appends the length
    // least significant byte first; a length of 3 gives 03 00 00 00.
    QByteArray header = ref::framePlaintext(type, sequence, QByteArray()).left(8);
    for (int i = 0; i < 4; ++i)
        header.append(char(length >> (8 * i)));
    return ref::iso10126Pad(header + body);
}

// With the 12-byte header, size 3 makes 15 bytes of plaintext (1 pad byte) and size 4 makes 16 (a
// whole pad block); 19, 20 and 21 sit at the next edge. 70000 exceeds 65535.
const std::vector<int> bodySizes = {0, 1, 3, 4, 5, 15, 16, 17, 19, 20, 21, 31, 32, 33, 100, 1000, 70000};

// Each derived key is SHA-256 of the key followed by the label as 4 big-endian bytes. The empty
// and 100-byte keys show that K's length is not assumed.
TEST(EncTransKeys, AreTheHashOfKAndABigEndianLabel) {
    for (const QByteArray& key : {QByteArray(), K, randomBytes(100, 3)}) {
        EXPECT_EQ(qbytes(EncTrans::deriveKey(sliceOf(key), 1)), ref::sha256(key + QByteArray::fromHex("00000001")));
        EXPECT_EQ(qbytes(EncTrans::deriveKey(sliceOf(key), 2)), ref::sha256(key + QByteArray::fromHex("00000002")));
        EXPECT_EQ(qbytes(EncTrans::deriveKey(sliceOf(key), 0x01020304)),
                  ref::sha256(key + QByteArray::fromHex("01020304")));
    }
}

TEST(EncTransFrame, EqualsTheFrameOpenSslSealsWithZeroFill) {
    // The sequence steps 0, 65537, 524296 and so on, wrapping modulo 2^32, so each size uses other
    // sequence bytes.
    uint32_t sequence = 0;
    for (const int size : bodySizes) {
        SCOPED_TRACE(size);
        const QByteArray body = randomBytes(size, uint32_t(size));
        const QByteArray frame = qbytes(encrypt(106, sequence, body));
        EXPECT_EQ(frame, ref::sealFrame(106, sequence, body, iv, K));
        // Outer type, IV, the 12-byte header and body padded by 1 to 16 bytes, HMAC.
        EXPECT_EQ(frame.size(), 4 + 16 + (12 + size) / 16 * 16 + 16 + 32);

        const ref::OpenedFrame opened = ref::openFrame(frame, K);
        EXPECT_EQ(opened.error, QString());
        EXPECT_EQ(opened.type, 106u);
        EXPECT_EQ(opened.sequence, sequence);
        EXPECT_EQ(opened.body, body);
        sequence = sequence * 7 + 0x10001;
    }
}

// 68 = 4 bytes of outer type, 16 of IV, one 16-byte block and 32 of HMAC. The outer type 128 is
// written least significant byte first.
TEST(EncTransFrame, OfAnEmptyBodyIs68Bytes) {
    const QByteArray frame = qbytes(encrypt(112, 0, QByteArray()));
    ASSERT_EQ(frame.size(), 68);
    EXPECT_EQ(frame.left(4), QByteArray::fromHex("80000000"));
    EXPECT_EQ(frame.mid(4, 16), iv);
    // The header padded with three zero bytes and the count 4.
    EXPECT_EQ(ref::aes256CbcDecrypt(ref::frameKey(K, ref::cipherKeyLabel), iv, frame.mid(20, 16)),
              QByteArray::fromHex("70000000 00000000 00000000 00000004"));
}

// Only the final count byte of the ISO 10126 padding may matter to the reader; the 15 fill bytes
// are zero in one pass and random in the other.
TEST(EncTransFrame, OpensWhatOpenSslSealedWhateverThePaddingFill) {
    for (const int size : bodySizes) {
        for (const bool randomFill : {false, true}) {
            SCOPED_TRACE(std::to_string(size) + (randomFill ? " random fill" : " zero fill"));
            const QByteArray body = randomBytes(size, uint32_t(size) + 1000);
            const QByteArray fill = randomFill ? randomBytes(15, uint32_t(size)) : QByteArray();
            const uint32_t sequence = uint32_t(size) * 0x01010101u;
            const QByteArray frame = ref::sealFrame(113, sequence, body, iv, K, fill);
            unsigned type = 0;
            // Decrypt hands out the frame's inner type through its last parameter.
            EXPECT_EQ(qbytes(EncTrans::Decrypt(sliceOf(frame), sequence, sliceOf(K), type)), body);
            EXPECT_EQ(type, 113u);
        }
    }
}

TEST(EncTransFrame, RoundTripsWithSequenceZeroAndTheLargestSequence) {
    // The counter's lowest values and its largest 32-bit value.
    for (const uint32_t sequence : {0u, 1u, 0xFFFFFFFFu}) {
        const QByteArray body = randomBytes(40, sequence);
        const ByteArray frame = encrypt(106, sequence, body);
        unsigned type = 0;
        EXPECT_EQ(qbytes(EncTrans::Decrypt(frame, sequence, sliceOf(K), type)), body);
        EXPECT_EQ(type, 106u);
    }
}

// One refused frame: the expected sequence passed to Decrypt, the exception text, which exception
// is thrown, whether an error line is logged, and what type is left behind.
struct DecryptCase {
    const char* name;
    QByteArray frame;
    unsigned expectedSequence;
    std::string text;
    bool outOfRange; // else ProtocolException
    bool logged;
    int typeAfter; // the type Decrypt hands out before failing; -1 when it hands out none
};

std::vector<DecryptCase> decryptCases() {
    // Type 106, sequence 5 and a 30-byte body: 4 + 16 + 32 + 16 + 32 = 100 bytes.
    const QByteArray good = ref::sealFrame(106, 5, randomBytes(30, 4), iv, K);
    QByteArray badMac = good;
    // Flipping the low bit of the last byte damages only the HMAC.
    badMac[badMac.size() - 1] = char(badMac[badMac.size() - 1] ^ 1);
    QByteArray wrongOuter = good;
    wrongOuter[0] = char(0x81);
    QByteArray bigEndianOuter = good;
    bigEndianOuter.replace(0, 4, QByteArray::fromHex("00000080"));
    QByteArray wrongOuterAndMac = badMac;
    // Both the outer type and the MAC are wrong, and the expected text is the outer type's, so
    // that check comes first.
    wrongOuterAndMac[0] = 0;

    // A valid MAC over a ciphertext that does not decrypt: count bytes 0 and 17, and 12 or 17 bytes.
    QByteArray countZero = plaintext(106, 5, 4, randomBytes(4, 5));
    // A count byte must be 1 to 16. The 12-byte header and 4-byte body fill one block, so the
    // padding is a whole block ending in 16; setting that byte to 0 or 17 breaks it.
    countZero[countZero.size() - 1] = 0;
    QByteArray countSeventeen = countZero;
    countSeventeen[countSeventeen.size() - 1] = 17;
    const QByteArray twelveBytes =
        ref::assembleFrame(iv, randomBytes(12, 6), K); // 64 bytes: passes the size check only
    // 17 bytes is not a whole number of AES blocks.
    QByteArray seventeenBytes = ref::assembleFrame(iv, randomBytes(17, 7), K);
    QByteArray badPaddingAndMac = sealRaw(countZero);
    // Byte 30 lies in the ciphertext (bytes 20 to 51 of this 84-byte frame), so the MAC no longer
    // matches. The case expects "Invalid HMAC", not a padding error.
    badPaddingAndMac[30] = char(badPaddingAndMac[30] ^ 0x40);

    const std::string tooShort = "EncTrans::Decrypt(): Data must be at least 64 bytes";
    const std::string noDecrypt = "Could not decrypt message";
    const std::string shortPlaintext = "Decrypted message is shorter than its header";
    const std::string badSize = "Decrypted message has invalid size";
    // In row order the checks run: size (std::out_of_range), outer type, HMAC, decryption,
    // plaintext length against the header, sequence, then declared size. Decryption failures log
    // nothing here. The type is handed out before the sequence check, so those rows expect it set.
    return {
        {"empty", QByteArray(), 5, tooShort, true, true, -1},
        {"63 bytes", good.left(63), 5, tooShort, true, true, -1},
        {"63 bytes of a wrong outer type", wrongOuter.left(63), 5, tooShort, true, true, -1},
        {"outer type 0x81", wrongOuter, 5, "Expected outer type 0x80", false, true, -1},
        {"outer type written big-endian", bigEndianOuter, 5, "Expected outer type 0x80", false, true, -1},
        {"outer type and HMAC wrong", wrongOuterAndMac, 5, "Expected outer type 0x80", false, true, -1},
        {"HMAC wrong", badMac, 5, "Invalid HMAC", false, true, -1},
        {"other key", ref::sealFrame(106, 5, randomBytes(30, 4), iv, randomBytes(32, 9)), 5, "Invalid HMAC", false,
         true, -1},
        {"64 bytes with a random HMAC", good.left(64), 5, "Invalid HMAC", false, true, -1},
        {"HMAC and padding wrong", badPaddingAndMac, 5, "Invalid HMAC", false, true, -1},
        {"64 bytes, 12 of ciphertext", twelveBytes, 5, noDecrypt, false, false, -1},
        {"17 bytes of ciphertext", seventeenBytes, 5, noDecrypt, false, false, -1},
        {"count byte 0", sealRaw(countZero), 5, noDecrypt, false, false, -1},
        {"count byte 17", sealRaw(countSeventeen), 5, noDecrypt, false, false, -1},
        {"no plaintext", sealRaw(QByteArray(15, '\0') + char(16)), 5, shortPlaintext, false, true, -1},
        {"11 bytes of plaintext", sealRaw(ref::iso10126Pad(randomBytes(11, 8))), 5, shortPlaintext, false, true, -1},
        {"sequence 2 for 1", ref::sealFrame(106, 2, QByteArray(), iv, K), 1,
         "Unexpected sequence-counter. Expected 1 got 2", false, true, 106},
        {"sequence above 2^31", ref::sealFrame(113, 0xFFFFFFFF, QByteArray(), iv, K), 0,
         "Unexpected sequence-counter. Expected 0 got 4294967295", false, true, 113},
        {"sequence and length wrong", sealRaw(plaintext(106, 9, 3, randomBytes(4, 5))), 8,
         "Unexpected sequence-counter. Expected 8 got 9", false, true, 106},
        {"length one short", sealRaw(plaintext(106, 5, 3, randomBytes(4, 5))), 5, badSize, false, true, 106},
        {"length one over", sealRaw(plaintext(106, 5, 5, randomBytes(4, 5))), 5, badSize, false, true, 106},
        {"length of all the plaintext", sealRaw(plaintext(110, 5, 16, randomBytes(4, 5))), 5, badSize, false, true,
         110},
    };
}

// The type starts as 0x5A5A5A5A so the test can tell whether Decrypt wrote it before throwing.
TEST(EncTransFrame, RefusesEachDefectWithTheFirstFailingCheck) {
    for (const DecryptCase& c : decryptCases()) {
        SCOPED_TRACE(c.name);
        const tavlo::test::LogCapture log;
        // The input sits in a heap block of exactly its size, so that the sanitizer sees any read past it.
        const ByteArray frame = bytesOf(c.frame);
        unsigned type = 0x5A5A5A5A;
        try {
            EncTrans::Decrypt(frame, c.expectedSequence, sliceOf(K), type);
            ADD_FAILURE() << "no exception";
        } catch (const ProtocolException& e) {
            EXPECT_FALSE(c.outOfRange);
            EXPECT_EQ(e.what(), c.text);
        } catch (const std::out_of_range& e) {
            EXPECT_TRUE(c.outOfRange);
            EXPECT_EQ(e.what(), c.text);
        }
        EXPECT_EQ(type, c.typeAfter < 0 ? 0x5A5A5A5Au : unsigned(c.typeAfter));
        // A logged case must leave exactly one error line, with the exception's text.
        EXPECT_EQ(log.errors(loggerName), c.logged ? QStringList{QString::fromStdString(c.text)} : QStringList());
    }
}

// A changed byte anywhere after the outer type is caught by the MAC. The frame whose ciphertext would not
// even decrypt shows that the MAC is checked before decryption is tried.
TEST(EncTransFrame, ChangingAnyByteAfterTheOuterTypeGivesInvalidHmac) {
    // The count byte is 0, so this frame could not be decrypted at all if the MAC were not checked
    // first.
    QByteArray badPadding = plaintext(106, 0, 4, randomBytes(4, 5));
    badPadding[badPadding.size() - 1] = 0;
    for (const QByteArray& original : {ref::sealFrame(106, 0, randomBytes(40, 10), iv, K), sealRaw(badPadding)}) {
        // Frames one byte short, one byte long and one block short, beside the single-byte changes
        // below.
        std::vector<QByteArray> damaged = {original.left(original.size() - 1), original + char(0),
                                           original.left(original.size() - 16)};
        // Each byte after the 4-byte outer type is changed in its lowest bit, its highest bit and
        // all its bits.
        for (int i = 4; i < original.size(); ++i) {
            for (const char delta : {char(0x01), char(0x80), char(0xFF)}) {
                QByteArray changed = original;
                changed[i] = char(changed[i] ^ delta);
                damaged.push_back(changed);
            }
        }
        for (const QByteArray& frame : damaged) {
            unsigned type = 0;
            try {
                EncTrans::Decrypt(bytesOf(frame), 0, sliceOf(K), type);
                ADD_FAILURE() << "accepted " << frame.toHex().toStdString();
            } catch (const ProtocolException& e) {
                EXPECT_STREQ(e.what(), "Invalid HMAC") << frame.toHex().toStdString();
            }
        }
    }
}

// Sizes 0 to 70 cover every remainder modulo 16 several times. Encryption must equal OpenSSL's
// zero-filled ISO 10126 padding, and decryption must accept random fill too.
TEST(Aes256, EqualsOpenSslWithTheZeroFillOfIso10126) {
    const QByteArray key = randomBytes(32, 11);
    for (int size = 0; size <= 70; ++size) {
        SCOPED_TRACE(size);
        const QByteArray plain = randomBytes(size, uint32_t(size) + 20);
        const ByteArray cipher = Aes256::encrypt(sliceOf(plain), sliceOf(iv), sliceOf(key));
        EXPECT_EQ(qbytes(cipher), ref::aes256CbcEncrypt(key, iv, ref::iso10126Pad(plain)));
        EXPECT_EQ(qbytes(Aes256::decrypt(cipher, sliceOf(iv), sliceOf(key))), plain);
        const QByteArray randomFill = ref::aes256CbcEncrypt(key, iv, ref::iso10126Pad(plain, randomBytes(16, 30)));
        EXPECT_EQ(qbytes(Aes256::decrypt(sliceOf(randomFill), sliceOf(iv), sliceOf(key))), plain);
    }
}

// Empty input, 15 and 17 bytes (not whole blocks), and last blocks ending in count 0 or 17. Each
// gets the same message.
TEST(Aes256, RefusesCiphertextThatDoesNotDecrypt) {
    const QByteArray key = randomBytes(32, 11);
    QByteArray countZero(32, '\0');
    QByteArray countSeventeen(32, '\0');
    countSeventeen[31] = 17;
    for (const QByteArray& cipher :
         {QByteArray(), randomBytes(15, 1), randomBytes(17, 1), ref::aes256CbcEncrypt(key, iv, countZero),
          ref::aes256CbcEncrypt(key, iv, countSeventeen)}) {
        try {
            Aes256::decrypt(bytesOf(cipher), sliceOf(iv), sliceOf(key));
            ADD_FAILURE() << "accepted " << cipher.toHex().toStdString();
        } catch (const ProtocolException& e) {
            EXPECT_STREQ(e.what(), "Could not decrypt message");
        }
    }
}

// Sizes one off either side: keys of 31 and 33 bytes, IVs of 15 and 17, and an 8-byte IV to
// EncTrans::Encrypt. Each throws bad_parameter.
TEST(Aes256, RefusesKeysAndIvsOfTheWrongSize) {
    const ByteArray data(16);
    const ByteArray key(32);
    const ByteArray block(16);
    const std::vector<std::function<void()>> calls = {
        [&] { Aes256::encrypt(data, block, ByteArray(31)); }, [&] { Aes256::encrypt(data, ByteArray(15), key); },
        [&] { Aes256::decrypt(data, block, ByteArray(33)); }, [&] { Aes256::decrypt(data, ByteArray(17), key); },
        [&] { EncTrans::Encrypt(1, 0, data, ByteArray(8), key); }};
    for (const auto& call : calls)
        EXPECT_THROW(call(), bad_parameter);
}

// Every message type's body through buildEncrypted and back through the frame constructor.
TEST(EncryptedMessage, BuilderSealsTheBodyAsOpenSslDoes) {
    // Each case uses its own sequence, stepping by 2.
    uint32_t sequence = 0;
    for (const messagetest::MessageCase& c : messagetest::messageCases()) {
        SCOPED_TRACE(c.name);
        const MessageBuilder builder = c.builder();
        // buildPlain with its first four bytes removed is taken as the body that the reference
        // seals under the case's type.
        const QByteArray body = qbytes(builder.buildPlain()).mid(4);
        const ByteArray frame = builder.buildEncrypted(sequence, sliceOf(iv), sliceOf(K));
        EXPECT_EQ(qbytes(frame), ref::sealFrame(uint32_t(c.type), sequence, body, iv, K));
        // peekMessageType of a sealed frame gives the outer type 128, whatever the inner type is.
        EXPECT_EQ(peekMessageType(frame), 128u);

        const Message message(frame, sequence, sliceOf(K));
        EXPECT_EQ(message.type(), c.type);
        for (const messagetest::Field& field : c.fields) {
            ASSERT_TRUE(message.hasTag(field.key)) << field.key;
            if (field.integer)
                EXPECT_EQ(message.uint(field.key), field.number);
            else
                EXPECT_TRUE(message.bytes(field.key) == field.value);
        }
        sequence += 2;
    }
}

// The inner type is read as sealed, even 128, the same value as the outer type.
TEST(EncryptedMessage, ReadsAFrameOpenSslSealedAndLeavesTheTypeToTheCaller) {
    // [0] INTEGER 1, [5] OCTET STRING "abc"
    const QByteArray body = QByteArray::fromHex("300c a003020101 a5050403616263");
    for (const uint32_t type : {106u, 110u, 113u, 128u}) {
        const QByteArray frame = ref::sealFrame(type, 3, body, iv, K, randomBytes(15, type));
        const Message message(sliceOf(frame), 3, sliceOf(K));
        EXPECT_EQ(uint32_t(message.type()), type);
        EXPECT_EQ(message.uint(0xA0), 1u);
        EXPECT_EQ(message.string(0xA5), QStringLiteral("abc"));
    }
}

TEST(EncryptedMessage, PassesOnTheFrameAndBodyErrors) {
    const QByteArray frame = ref::sealFrame(106, 1, QByteArray::fromHex("3000"), iv, K);
    try {
        // Sealed with sequence 1 but read expecting 2.
        const Message message(sliceOf(frame), 2, sliceOf(K));
        ADD_FAILURE() << "wrong sequence accepted";
    } catch (const ProtocolException& e) {
        EXPECT_STREQ(e.what(), "Unexpected sequence-counter. Expected 2 got 1");
    }
    // An empty SEQUENCE opens but holds no fields.
    EXPECT_EQ(Message(sliceOf(frame), 1, sliceOf(K)).hasTag(0xA0), false);

    // A body that the MAC vouches for but that is not a SEQUENCE of fields.
    for (const char* bad : {"", "04 00", "30 03 a0 01", "3000 00"}) {
        const QByteArray sealed = ref::sealFrame(106, 1, QByteArray::fromHex(bad), iv, K);
        EXPECT_ANY_THROW(Message(sliceOf(sealed), 1, sliceOf(K))) << bad;
    }
}

} // namespace
