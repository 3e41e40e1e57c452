/*
 * Supplies the fixed frame key and IV that the frame targets and the seed writer share, and the
 * name table through which each fuzz binary finds its entry.
 */
#include "tests/fuzz/fuzztargets.h"

namespace tavlo {
namespace fuzz {

ByteArray frameKey() {
    // The frame seeds are sealed with this key, so changing it turns every frame seed into a
    // refusal.
    return fromHex("6b3f0c2a9d4e17b85a60f3c1e8d27944b1c6a05f8e3d92174c0ab6e5d3f81229"
                   "51e0a47c9b3d6f2e80c5a1973b4ed60f");
}

ByteArray frameIv() {
    return fromHex("0f1e2d3c4b5a69788796a5b4c3d2e1f0");
}

// Built once on first call; names must stay unique, since the lookup takes the first match.
const std::vector<Target>& targets() {
    // clang-format off
    static const std::vector<Target> all = {
        {"der", fuzzDer},
        {"message", fuzzMessage},
        {"frame", fuzzFrame},
        {"framemac", fuzzFrameMac},
        {"certificate", fuzzCertificate},
        {"certificatelist", fuzzCertificateList},
        {"hex", fuzzHex},
        {"base64", fuzzBase64},
        {"rsapublickey", fuzzRsaPublicKey},
        {"userid", fuzzUserId},
        {"httpreply", fuzzHttpReply},
        {"httpreplywritten", fuzzHttpReplyWritten},
    };
    // clang-format on
    return all;
}

} // namespace fuzz
} // namespace tavlo
