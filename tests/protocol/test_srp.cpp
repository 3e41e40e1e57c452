// SRP against OpenSSL's BN: with the exponent b fixed by a scripted random source, B and S equal the values
// computed from their definitions, and S equals what the server reaches from its own exponent a.

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <QByteArray>

#include <openssl/bn.h>

#include <gtest/gtest.h>

#include "deps/cpp_modules/ByteArray.h"
#include "deps/cpp_modules/exceptions.h"
#include "halcrin/halcrinhasher.h"
#include "protocol/srp.h"
#include "tests/support/logcapture.h"
#include "tests/support/protocolreference.h"
#include "tests/support/scriptedrandom.h"

namespace ref = tavlo::test::reference;

namespace {

// Each byte is the low eight bits of one generator output. The fixed seeds in the tests make every
// run draw the same values.
QByteArray randomBytes(int size, std::mt19937& random) {
    QByteArray bytes(size, '\0');
    for (char& b : bytes)
        b = char(random());
    return bytes;
}

// Takes one of OpenSSL's fixed-prime getters, which allocates a new BIGNUM when given nullptr; it
// is freed here. The result is the minimal big-endian encoding.
QByteArray bnBytes(BIGNUM* (*get)(BIGNUM*)) {
    BIGNUM* n = get(nullptr);
    QByteArray bytes(BN_num_bytes(n), '\0');
    BN_bn2bin(n, reinterpret_cast<unsigned char*>(bytes.data()));
    BN_free(n);
    return bytes;
}

// (n >> 1) | 1: the same length in bits less one, so that the top byte is below 0x80.
QByteArray halved(const QByteArray& n) {
    // Shifts right one bit across the bytes, moving each low bit into the next byte's top bit. For
    // example, {0x03, 0x01} gives {0x01, 0x80}, and the final OR makes it {0x01, 0x81}, that is
    // 0x301 >> 1 | 1 = 0x181. The result keeps the input's length, so a top byte of 0x80 or more
    // becomes 0x7F or less.
    QByteArray out(n.size(), '\0');
    int carry = 0;
    for (int i = 0; i < n.size(); ++i) {
        const int b = uint8_t(n[i]);
        out[i] = char((b >> 1) | carry);
        carry = (b & 1) << 7;
    }
    // Sets the lowest bit, so the result is always odd.
    out[out.size() - 1] = char(out[out.size() - 1] | 1);
    return out;
}

// x + y, with OpenSSL.
QByteArray sum(const QByteArray& x, const QByteArray& y) {
    // Both inputs are read as unsigned big-endian numbers. The output is minimal, so leading zero
    // bytes are dropped, and a zero sum gives an empty array.
    BIGNUM* a = BN_bin2bn(reinterpret_cast<const unsigned char*>(x.constData()), int(x.size()), nullptr);
    BIGNUM* b = BN_bin2bn(reinterpret_cast<const unsigned char*>(y.constData()), int(y.size()), nullptr);
    BN_add(a, a, b);
    QByteArray bytes(BN_num_bytes(a), '\0');
    BN_bn2bin(a, reinterpret_cast<unsigned char*>(bytes.data()));
    BN_free(a);
    BN_free(b);
    return bytes;
}

struct Modulus {
    const char* name;
    QByteArray N;
};

// Covers a standard prime, the same value with a redundant leading zero byte (which must behave
// identically), a larger prime, an odd number whose top byte is below 0x80, and the small odd 0x1d
// (29).
std::vector<Modulus> moduli() {
    const QByteArray oakley = bnBytes(BN_get_rfc2409_prime_1024);
    return {
        {"1024-bit prime of RFC 2409", oakley},
        {"the same with a leading zero byte", QByteArray(1, '\0') + oakley},
        {"2048-bit prime of RFC 3526", bnBytes(BN_get_rfc3526_prime_2048)},
        {"top byte below 0x80", halved(oakley)},
        {"small odd number", QByteArray::fromHex("1d")},
    };
}

const QByteArray two = QByteArray::fromHex("02");

ByteArray bytesOf(const QByteArray& q) {
    return ByteArray(sliceOf(q));
}

// `draws` is the list of sizes requested from the scripted source, used to check that `b` is the
// only randomness consumed.
struct Result {
    QByteArray B;
    QByteArray S;
    std::vector<uint32_t> draws;
};

// `random` must be the source given to `srp`, because the draws are read from it after `compute`
// has run.
Result compute(Srp srp, tavlo::test::ScriptedRandom& random, const QByteArray& A, const QByteArray& p) {
    ByteArray B;
    ByteArray S;
    srp.compute(bytesOf(A), bytesOf(p), B, S);
    return {toQByteArray(B), toQByteArray(S), random.requests};
}

// Preloading the source with `b` fixes the exponent, so B and S can be compared against the
// reference. `Srp::create` derives k itself, and these results are checked against
// `SrpGroup::standard`.
Result computeWithB(const QByteArray& N, const QByteArray& g, const QByteArray& A, const QByteArray& p,
                    const QByteArray& b) {
    tavlo::test::ScriptedRandom random;
    random.add(sliceOf(b));
    Sha256Factory hashers;
    return compute(Srp::create(bytesOf(N), bytesOf(g), &random, &hashers), random, A, p);
}

TEST(Srp, MatchesOpenSslAndTheServerReachesTheSameSecret) {
    std::mt19937 random(17);
    for (const Modulus& m : moduli()) {
        SCOPED_TRACE(m.name);
        const ref::SrpGroup group = ref::SrpGroup::standard(m.N, two);
        // Eight rounds per modulus with 32-byte exponents; p grows from 20 to 230 bytes in steps
        // of 30.
        for (int i = 0; i < 8; ++i) {
            const QByteArray a = randomBytes(32, random);
            const QByteArray A = ref::srpServerPublic(group, a);
            const QByteArray p = randomBytes(20 + i * 30, random);
            const QByteArray b = randomBytes(32, random);

            const Result result = computeWithB(m.N, two, A, p, b);
            const ref::SrpClientValues expected = ref::srpClientValues(group, A, p, b);
            EXPECT_EQ(result.B.toHex(), expected.B.toHex());
            EXPECT_EQ(result.S.toHex(), expected.S.toHex());
            // The server's secret is computed from its own `a` and the client's B, so agreement
            // shows that both sides reach the same S.
            EXPECT_EQ(result.S.toHex(), ref::srpServerSecret(group, a, p, result.B).toHex());
            // b is the only draw.
            EXPECT_EQ(result.draws, std::vector<uint32_t>{32});
        }
    }
}

// A need not come from g: any value is reduced modulo N first, and A = N + 1 acts as 1.
TEST(Srp, ReducesAModuloN) {
    std::mt19937 random(18);
    for (const Modulus& m : moduli()) {
        SCOPED_TRACE(m.name);
        const ref::SrpGroup group = ref::SrpGroup::standard(m.N, two);
        const QByteArray p = randomBytes(40, random);
        const QByteArray b = randomBytes(32, random);
        // N + 1 must act exactly like A = 1, for B and for S.
        const QByteArray nPlusOne = sum(m.N, QByteArray::fromHex("01"));
        const Result reduced = computeWithB(m.N, two, nPlusOne, p, b);
        const Result one = computeWithB(m.N, two, QByteArray::fromHex("01"), p, b);
        EXPECT_EQ(reduced.B, one.B);
        EXPECT_EQ(reduced.S, one.S);
        EXPECT_EQ(reduced.S, ref::srpClientValues(group, QByteArray::fromHex("01"), p, b).S);

        // Nine bytes longer than N, so A is always wider than the modulus before reduction.
        const QByteArray wide = randomBytes(int(m.N.size()) + 9, random);
        EXPECT_EQ(computeWithB(m.N, two, wide, p, b).S, ref::srpClientValues(group, wide, p, b).S);
    }
}

TEST(Srp, RefusesAMultipleOfNBeforeDrawingAnything) {
    for (const Modulus& m : moduli()) {
        SCOPED_TRACE(m.name);
        const QByteArray N = ref::srpEncode(m.N, false);
        // Every value is 0 mod N: empty, one and two zero bytes, N, N with a leading zero byte, 2N
        // and 3N.
        for (const QByteArray& A : {QByteArray(), QByteArray::fromHex("00"), QByteArray::fromHex("0000"), N,
                                    QByteArray(1, '\0') + N, sum(N, N), sum(N, sum(N, N))}) {
            const tavlo::test::LogCapture log;
            tavlo::test::ScriptedRandom random;
            // A draw would succeed if one were made, so the empty request list shows that the
            // check on A runs before `b` is drawn.
            random.add(ByteArray(32, 1));
            Sha256Factory hashers;
            Srp srp = Srp::create(bytesOf(m.N), bytesOf(two), &random, &hashers);
            // Preset to three bytes of 7, so any write to an output before the refusal shows up.
            ByteArray B(3, 7);
            ByteArray S(3, 7);
            try {
                srp.compute(bytesOf(A), bytesOf(QByteArrayLiteral("p")), B, S);
                ADD_FAILURE() << "accepted A = " << A.toHex().toStdString();
            } catch (const std::out_of_range& e) {
                EXPECT_STREQ(e.what(), "A must not be equal to 0 mod N");
            }
            EXPECT_TRUE(random.requests.empty());
            EXPECT_TRUE(B == ByteArray(3, 7) && S == ByteArray(3, 7)) << "outputs changed";
            EXPECT_EQ(log.errors(QStringLiteral("protocol/srp")),
                      QStringList{QStringLiteral("A must not be equal to 0 mod N")});
        }
    }
}

// The constructor takes k as given and can encode without the sign byte; g and k are reduced modulo N.
TEST(Srp, ConstructorTakesKAndTheUnsignedEncoding) {
    std::mt19937 random(19);
    for (const Modulus& m : moduli()) {
        SCOPED_TRACE(m.name);
        // Both encodings, each with its own random 32-byte k passed straight to the constructor
        // and to the reference group.
        for (const bool signedEncoding : {true, false}) {
            const QByteArray k = randomBytes(32, random);
            const ref::SrpGroup group{m.N, two, k, signedEncoding};
            const QByteArray a = randomBytes(32, random);
            const QByteArray A = ref::srpServerPublic(group, a);
            const QByteArray p = randomBytes(33, random);
            const QByteArray b = randomBytes(32, random);
            const ref::SrpClientValues expected = ref::srpClientValues(group, A, p, b);
            Sha256Factory hashers;

            tavlo::test::ScriptedRandom first;
            first.add(sliceOf(b));
            const Result direct =
                compute(Srp(bytesOf(m.N), bytesOf(two), bytesOf(k), &first, &hashers, signedEncoding), first, A, p);
            EXPECT_EQ(direct.B.toHex(), expected.B.toHex());
            EXPECT_EQ(direct.S.toHex(), expected.S.toHex());
            EXPECT_EQ(direct.S.toHex(), ref::srpServerSecret(group, a, p, direct.B).toHex());

            // g + N and k + N give what g and k give.
            tavlo::test::ScriptedRandom second;
            second.add(sliceOf(b));
            const Result lifted = compute(
                Srp(bytesOf(m.N), bytesOf(sum(two, m.N)), bytesOf(sum(k, m.N)), &second, &hashers, signedEncoding),
                second, A, p);
            EXPECT_EQ(lifted.B, direct.B);
            EXPECT_EQ(lifted.S, direct.S);
        }
    }
}

// With g = 0 both B and S are zero: 00 in the signed encoding, no bytes in the unsigned one.
TEST(Srp, EncodesZero) {
    const QByteArray N = moduli()[0].N;
    const QByteArray zero = QByteArray::fromHex("00");
    const QByteArray A = QByteArray::fromHex("05");
    const QByteArray b(32, '\x11');
    const Result signedResult = computeWithB(N, zero, A, QByteArrayLiteral("p"), b);
    EXPECT_EQ(signedResult.B, zero);
    EXPECT_EQ(signedResult.S, zero);
    EXPECT_EQ(signedResult.S, ref::srpClientValues(ref::SrpGroup::standard(N, zero), A, QByteArrayLiteral("p"), b).S);

    tavlo::test::ScriptedRandom random;
    random.add(sliceOf(b));
    Sha256Factory hashers;
    // Unsigned encoding with an arbitrary k of 32 bytes of 3; with g = 0 both outputs must come
    // back empty.
    const Result unsignedResult = compute(Srp(bytesOf(N), bytesOf(zero), ByteArray(32, 3), &random, &hashers, false),
                                          random, A, QByteArrayLiteral("p"));
    EXPECT_TRUE(unsignedResult.B.isEmpty());
    EXPECT_TRUE(unsignedResult.S.isEmpty());
}

TEST(Srp, ZeroModulusIsAnArithmeticFailure) {
    tavlo::test::ScriptedRandom random;
    Sha256Factory hashers;
    // An empty modulus and three zero bytes both make `create` throw `MapException`.
    EXPECT_THROW(Srp::create(ByteArray(), bytesOf(two), &random, &hashers), MapException);
    EXPECT_THROW(Srp::create(ByteArray(3, 0), bytesOf(two), &random, &hashers), MapException);
}

} // namespace
