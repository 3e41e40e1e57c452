/*
 * Builds an RSA public key from DER, either a bare RSAPublicKey or one wrapped in a
 * SubjectPublicKeyInfo. The wrapped form strips its outer layers and hands the BIT STRING contents
 * to the bare parser. Both paths end in the constructor, which turns the raw INTEGER contents into
 * numbers. Each nesting level is closed with expectEnd, so bytes left over at any level reject the
 * input.
 */
#include "halcrin/rsapublickey.h"

#include "Asn1/Asn1Reader.h"
#include "deps/cpp_modules/exceptions.h"
#include "logging/SimpleLogManager.h"

static Zarn::Quorvik::Logging::IQuorvikLogger* const logger =
    Zarn::Quorvik::Logging::getLogManager()->getLogger("halcrin/rsapublickey");

namespace {

// Universal DER tag bytes, matched by the reader against each element it reads.
enum : int32_t {
    TagInteger = 0x02,
    TagBitString = 0x03,
    TagNull = 0x05,
    TagObjectIdentifier = 0x06,
    TagSequence = 0x30,
};

} // namespace

RsaPublicKey::RsaPublicKey(const ConstSlice& modulus, const ConstSlice& exponent)
    : n(BigInteger::fromBytes(modulus)), e(BigInteger::fromBytes(exponent), n) {}

RsaPublicKey RsaPublicKey::fromRsaPublicKey(const ConstSlice& der) {
    asn1::Asn1Reader reader(der);
    asn1::Asn1Reader key = reader.enter(TagSequence);
    // INTEGER contents are taken as unsigned: a leading zero byte changes nothing, no sign is tested.
    const ConstSlice modulus = key.readTagged(TagInteger);
    const ConstSlice exponent = key.readTagged(TagInteger);
    key.expectEnd();
    reader.expectEnd();
    return RsaPublicKey(modulus, exponent);
}

RsaPublicKey RsaPublicKey::fromSubjectPublicKeyInfo(const ConstSlice& der) {
    asn1::Asn1Reader reader(der);
    asn1::Asn1Reader info = reader.enter(TagSequence);
    asn1::Asn1Reader algorithm = info.enter(TagSequence);
    // The algorithm identifier and its NULL parameters are read and dropped; the OID itself is
    // never compared.
    algorithm.readTagged(TagObjectIdentifier);
    algorithm.readTagged(TagNull);
    algorithm.expectEnd();
    const ConstSlice bits = info.readTagged(TagBitString);
    // The first content byte counts the unused bits; without it there is no key to read.
    if (bits.empty()) {
        const char* const text = "Expected the unused-bits byte of the BIT STRING";
        logger->error(__LINE__, text);
        throw asn1::parse_error(text);
    }
    // Skips the unused-bits byte without looking at its value; the remaining bytes must form one
    // complete RSAPublicKey.
    RsaPublicKey key = fromRsaPublicKey(ConstSlice(bits.begin() + 1, bits.end()));
    // Fields after the BIT STRING are rejected only after the inner key has parsed.
    info.expectEnd();
    reader.expectEnd();
    return key;
}
