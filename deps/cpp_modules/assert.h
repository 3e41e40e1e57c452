#pragma once

// Fatal checks of preconditions that callers must respect. They stay on in every build type: a violated
// bound in a byte buffer is a programming fault, never something to carry on from. The report goes through
// the C runtime's assertion handler (expression text, file, line), which ends the process.

#include <cassert>

#define TAVLO_ASSERT(condition, text)                                                                                  \
    ((condition) ? static_cast<void>(0) : ::tavlo_assert_fail(text, __FILE__, __LINE__, __func__))

[[noreturn]] void tavlo_assert_fail(const char* text, const char* file, unsigned line, const char* function);
