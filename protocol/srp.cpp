/*
 * Computes this side's half of the password proof from the peer's A and the password input. create
 * hashes N and g into k and turns the signed encoding on; compute checks A, derives the verifier
 * from the password, draws a fresh b, and returns B and S encoded.
 */
#include "protocol/srp.h"

#include <stdexcept>

#include "halcrin/hasher.h"
#include "halcrin/randomnumbergenerator.h"
#include "logging/SimpleLogManager.h"

static Zarn::Quorvik::Logging::IQuorvikLogger* const logger =
    Zarn::Quorvik::Logging::getLogManager()->getLogger("protocol/srp");

namespace {

// Byte count of the random draw for b, so b starts below 2^256 and is then reduced modulo N.
const unsigned exponentSize = 32;

} // namespace

Srp Srp::create(const ByteArray& N, const ByteArray& g, RandomNumberGenerator* random, HasherFactory* hashers) {
    // k always hashes the signed bytes of N and g, whatever encoding a later Srp uses; create then
    // passes true so that encode matches them.
    const ByteArray k =
        hashers->digest(BigInteger::fromBytes(N).toBytesSigned(), BigInteger::fromBytes(g).toBytesSigned());
    return Srp(N, g, k, random, hashers, true);
}

Srp::Srp(const ByteArray& N, const ByteArray& g, const ByteArray& k, RandomNumberGenerator* random,
         HasherFactory* hashers, bool signedEncoding)
    : random(random), hashers(hashers), N(BigInteger::fromBytes(N)), g(BigInteger::fromBytes(g), this->N),
      k(BigInteger::fromBytes(k), this->N), signedEncoding(signedEncoding) {}

ByteArray Srp::encode(const ModInteger& x) const {
    return signedEncoding ? x.toSignedBytes() : x.toBytes();
}

ModInteger Srp::number(const ByteArray& digest) const {
    return ModInteger::fromBytes(digest, N);
}

void Srp::compute(const ByteArray& A, const ByteArray& p, ByteArray& B, ByteArray& S) {
    const ModInteger peer(BigInteger::fromBytes(A), N);
    // With A a multiple of N, S would be zero whatever the password, and a peer who knows no verifier would
    // share the key.
    if (peer.isZero()) {
        const char* const text = "A must not be equal to 0 mod N";
        logger->error(__LINE__, text);
        throw std::out_of_range(text);
    }
    const ModInteger x = number(hashers->digest(p));
    const ModInteger v = g.exp(x);
    const ModInteger b = ModInteger::fromBytes(random->randomBytes(exponentSize), N);
    const ModInteger ours = k.mul(v).add(g.exp(b));
    const ModInteger u = number(hashers->digest(encode(peer), encode(ours)));
    // v^u·A raised to b gives the same S that a peer who knows x and its own exponent can reach
    // from B.
    const ModInteger secret = v.exp(u).mul(peer).exp(b);
    B = encode(ours);
    S = encode(secret);
}
