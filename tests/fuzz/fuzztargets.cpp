#include "tests/fuzz/fuzztargets.h"

namespace tavlo {
namespace fuzz {

const std::vector<Target>& targets() {
    static const std::vector<Target> all = {
        {"der", fuzzDer},       {"message", fuzzMessage},           {"hex", fuzzHex},
        {"base64", fuzzBase64}, {"rsapublickey", fuzzRsaPublicKey},
    };
    return all;
}

} // namespace fuzz
} // namespace tavlo
