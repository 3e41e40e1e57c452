#pragma once

#include <cstdint>
#include <vector>

#include "halcrin/cipher.h"

namespace tavlo {
namespace test {

// One conv_mes call on vectors. The output buffer has room for the input and one more block and starts
// filled with kSentinel, so a test sees exactly which bytes the call wrote.
struct CipherCall {
    int rv = -1;
    uint32_t len = 0;            // the length after the call
    std::vector<uint8_t> out;    // the first len bytes on success
    std::vector<uint8_t> buffer; // the whole output buffer as the call left it
};

constexpr uint8_t kSentinel = 0xa5;

inline CipherCall convMes(int alg, int mode, int pad, const std::vector<uint8_t>& key, const std::vector<uint8_t>& iv,
                          const std::vector<uint8_t>& in) {
    CipherCall call;
    std::vector<uint8_t> paddedKey = key;
    paddedKey.resize(32, 0);
    std::vector<uint8_t> paddedIv = iv;
    paddedIv.resize(16, 0);
    call.buffer.assign(in.size() + 16, kSentinel);
    call.len = uint32_t(in.size());
    call.rv =
        halcrin::conv_mes(alg, mode, pad, paddedKey.data(), paddedIv.data(), in.data(), call.buffer.data(), &call.len);
    if (call.rv == 0) {
        call.out.assign(call.buffer.begin(), call.buffer.begin() + std::min<size_t>(call.len, call.buffer.size()));
    }
    return call;
}

inline uint32_t blockSizeOf(int alg) {
    return alg <= 2 ? 8 : 16;
}

inline uint32_t keySizeOf(int alg) {
    static const uint32_t sizes[7] = {8, 16, 24, 16, 16, 24, 32};
    return sizes[alg];
}

} // namespace test
} // namespace tavlo
