// The libFuzzer entry of one target; CMake builds this file once per target with TAVLO_FUZZ_TARGET set to
// the target's name.
#include <cstring>

#include "tests/fuzz/fuzztargets.h"

namespace {

tavlo::fuzz::Entry findEntry() {
    for (const tavlo::fuzz::Target& target : tavlo::fuzz::targets())
        if (std::strcmp(target.name, TAVLO_FUZZ_TARGET) == 0)
            return target.run;
    std::fprintf(stderr, "no fuzz target named %s\n", TAVLO_FUZZ_TARGET);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const tavlo::fuzz::Entry entry = findEntry();
    entry(data, size);
    return 0;
}
