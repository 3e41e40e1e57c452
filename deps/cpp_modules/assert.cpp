#include "deps/cpp_modules/assert.h"

#include <cassert>

void tavlo_assert_fail(const char* text, const char* file, unsigned line, const char* function) {
    __assert_fail(text, file, line, function);
}
