#pragma once

#include "deps/cpp_modules/ByteArray.h"
#include "halcrin/biginteger.h"
#include "halcrin/modinteger.h"

// An RSA public key: the server's key and the key of a parsed certificate.
class RsaPublicKey {
public:
    // Both read as unsigned big-endian numbers; the exponent is taken modulo n.
    RsaPublicKey(const ConstSlice& modulus, const ConstSlice& exponent);

    // PKCS #1 RSAPublicKey: SEQUENCE { INTEGER n, INTEGER e }, nothing after it.
    static RsaPublicKey fromRsaPublicKey(const ConstSlice& der);
    // X.509 SubjectPublicKeyInfo: SEQUENCE { SEQUENCE { OBJECT IDENTIFIER, NULL }, BIT STRING } with an
    // RSAPublicKey in the BIT STRING. Any algorithm whose parameters are a NULL is accepted.
    static RsaPublicKey fromSubjectPublicKeyInfo(const ConstSlice& der);

    BigInteger n;
    ModInteger e;
};
