#pragma once

#include "deps/cpp_modules/ByteArray.h"
#include "halcrin/biginteger.h"
#include "halcrin/modinteger.h"

class HasherFactory;
class RandomNumberGenerator;

// The password proof's arithmetic, SRP-6a with the roles exchanged: the peer sends its public value A first,
// and from A and the password input p this side computes its own public value B and the shared secret S.
// Numbers become bytes (for hashing and output) by the signed encoding, minimal big-endian with a zero byte
// in front when the top bit is set and zero as 00, or, when that is switched off, the minimal unsigned bytes.
class Srp {
public:
    // k = H(enc(N) | enc(g)) with the signed encoding, which the result also uses.
    static Srp create(const ByteArray& N, const ByteArray& g, RandomNumberGenerator* random, HasherFactory* hashers);

    // N, g and k as unsigned big-endian bytes; g and k are reduced modulo N. random and hashers are not owned.
    Srp(const ByteArray& N, const ByteArray& g, const ByteArray& k, RandomNumberGenerator* random,
        HasherFactory* hashers, bool signedEncoding);

    // B = k·v + g^b and S = (A·v^u)^b, with x = H(p), v = g^x, u = H(enc(A) | enc(B)) and b 32 fresh random
    // bytes, all modulo N; B and S are returned encoded. Raises std::out_of_range when A is a multiple of N,
    // before anything is drawn from the random source.
    void compute(const ByteArray& A, const ByteArray& p, ByteArray& B, ByteArray& S);

private:
    ByteArray encode(const ModInteger& x) const;
    // A digest read as a number; not reduced before use.
    ModInteger number(const ByteArray& digest) const;

    RandomNumberGenerator* random;
    HasherFactory* hashers;
    BigInteger N;
    ModInteger g;
    ModInteger k;
    bool signedEncoding;
};
