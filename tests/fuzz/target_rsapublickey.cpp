// RsaPublicKey from DER in both forms a key arrives in. A key that reads must also work: its exponent
// raised over a small base, which is where a zero, a one or an even modulus would show.
#include "halcrin/rsapublickey.h"
#include "tests/fuzz/fuzztargets.h"

namespace tavlo {
namespace fuzz {

namespace {

// Keys up to this many modulus bytes are also used; larger ones would slow the search without reaching
// other code.
const uint32_t maxUsedModulus = 64;

void use(const RsaPublicKey& key) {
    TAVLO_FUZZ_CHECK(!(key.e.value >= key.n) || key.n == BigInteger());
    if (key.n.toBytes().s > maxUsedModulus)
        return;
    accepted([&] {
        const ModInteger base(BigInteger(2), key.n);
        const ModInteger power = base.exp(key.e);
        TAVLO_FUZZ_CHECK(!(power.value >= key.n));
    });
}

} // namespace

void fuzzRsaPublicKey(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX)
        return;
    const ConstSlice der(data, uint32_t(size));
    accepted([&] { use(RsaPublicKey::fromRsaPublicKey(der)); });
    accepted([&] { use(RsaPublicKey::fromSubjectPublicKeyInfo(der)); });
}

} // namespace fuzz
} // namespace tavlo
