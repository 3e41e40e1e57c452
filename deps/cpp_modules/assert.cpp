#include "deps/cpp_modules/assert.h"

// The checks stay on in release builds, so the C runtime's handler must be declared there too.
#undef NDEBUG
#include <cassert>

void tavlo_assert_fail(const char* text, const char* file, unsigned line, const char* function) {
    __assert_fail(text, file, line, function);
}
