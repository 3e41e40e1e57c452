#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "deps/cpp_modules/ByteArray.h"
#include "deps/cpp_modules/exceptions.h"

namespace tavlo {
namespace fuzz {

// One entry point for outside input. Each is run by its libFuzzer binary (fuzz_<name>) and by the
// regression test, which feeds it the inputs kept under tests/data/fuzz/<name>/. An entry returns normally
// for every input; a crash, a sanitizer report, an exception other than the product's own refusals or a
// broken invariant (TAVLO_FUZZ_CHECK) is a finding.
using Entry = void (*)(const uint8_t* data, size_t size);

struct Target {
    const char* name;
    Entry run;
};

const std::vector<Target>& targets();

void fuzzDer(const uint8_t* data, size_t size);
void fuzzMessage(const uint8_t* data, size_t size);
void fuzzFrame(const uint8_t* data, size_t size);
void fuzzFrameMac(const uint8_t* data, size_t size);
void fuzzCertificate(const uint8_t* data, size_t size);
void fuzzCertificateList(const uint8_t* data, size_t size);
void fuzzHex(const uint8_t* data, size_t size);
void fuzzBase64(const uint8_t* data, size_t size);
void fuzzRsaPublicKey(const uint8_t* data, size_t size);
void fuzzUserId(const uint8_t* data, size_t size);
void fuzzHttpReply(const uint8_t* data, size_t size);
void fuzzHttpReplyWritten(const uint8_t* data, size_t size);

// The frame targets open every frame with this key and expect this sequence number; the seeds are sealed
// with them and the IV.
ByteArray frameKey();
ByteArray frameIv();
const unsigned frameSequence = 3;

// How framemac reads its input: the first byte picks the mode, the rest is the frame without its HMAC
// (outer type, IV, ciphertext), or the plaintext (inner type, sequence number, body length, body) that the
// target encrypts under frameIv() first. Either way the target adds the right HMAC.
enum FrameMacMode : uint8_t { FrameMacCiphertext = 0, FrameMacPlaintext = 1 };

// The ways product code turns down bad input: the DER reader's range errors, the foundation exceptions,
// and the runtime errors of the crypto wrappers and the protocol. Anything else escapes to the fuzzer.
template <typename F> bool accepted(F&& work) {
    try {
        work();
        return true;
    } catch (const std::out_of_range&) {
    } catch (const root_exception&) {
    } catch (const std::runtime_error&) {
    }
    return false;
}

[[noreturn]] inline void checkFailed(const char* file, int line, const char* condition) {
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, condition);
    std::abort();
}

} // namespace fuzz
} // namespace tavlo

#define TAVLO_FUZZ_CHECK(condition)                                                                                    \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            ::tavlo::fuzz::checkFailed(__FILE__, __LINE__, #condition);                                                \
    } while (0)
