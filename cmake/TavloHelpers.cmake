# Shared compile settings and the small functions every folder uses.

add_library(tavlo_options INTERFACE)
target_compile_options(tavlo_options INTERFACE -Wall -Wextra)
if(TAVLO_WERROR)
    target_compile_options(tavlo_options INTERFACE -Werror)
endif()
if(TAVLO_SANITIZE)
    target_compile_options(tavlo_options INTERFACE
        -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(tavlo_options INTERFACE -fsanitize=address,undefined)
endif()
# Everything, product libraries included, carries the fuzzer's coverage hooks and the sanitizers; only the
# fuzz binaries themselves link the libFuzzer driver (-fsanitize=fuzzer).
if(TAVLO_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "TAVLO_FUZZ needs clang and libFuzzer: configure with the fuzz preset")
    endif()
    target_compile_options(tavlo_options INTERFACE
        -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(tavlo_options INTERFACE -fsanitize=address,undefined)
endif()

# tavlo_add_library(<name> SOURCES ... [LINKS ...])
# One static library per folder; LINKS names what it may use (only folders below it).
function(tavlo_add_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_link_libraries(${name} PUBLIC tavlo_options ${ARG_LINKS})
    set_target_properties(${name} PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON)
endfunction()

# The sanitizers split their options at blanks and colons, so the suppressions file's path goes in quotes: their
# parser knows no escapes, only a pair of quotes of a kind that the value itself lacks.
set(TAVLO_LSAN_SUPPRESSIONS "${PROJECT_SOURCE_DIR}/tests/lsan.supp")
if(NOT TAVLO_LSAN_SUPPRESSIONS MATCHES "\"")
    set(TAVLO_LSAN_SUPPRESSIONS "\"${TAVLO_LSAN_SUPPRESSIONS}\"")
elseif(NOT TAVLO_LSAN_SUPPRESSIONS MATCHES "'")
    set(TAVLO_LSAN_SUPPRESSIONS "'${TAVLO_LSAN_SUPPRESSIONS}'")
elseif(TAVLO_SANITIZE)
    message(FATAL_ERROR "The sanitizers cannot be given a path that holds both kinds of quotes: ${PROJECT_SOURCE_DIR}")
endif()

# tavlo_add_test(<name> SOURCES ... [LINKS ...] [GUI] [QTEST])
# GoogleTest binaries use the shared main of tests/support (temporary XDG folders, a Qt application object);
# QtTest binaries use TAVLO_QTEST_MAIN from tests/support/qtestmain.h.
function(tavlo_add_test name)
    cmake_parse_arguments(ARG "GUI;QTEST" "TIMEOUT" "SOURCES;LINKS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    set_target_properties(${name} PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON)
    if(ARG_QTEST)
        target_link_libraries(${name} PRIVATE tavlo_options tavlo_testsupport Qt6::Test ${ARG_LINKS})
    else()
        target_link_libraries(${name} PRIVATE tavlo_options tavlo_gtest_main ${ARG_LINKS})
    endif()
    if(ARG_GUI)
        target_compile_definitions(${name} PRIVATE TAVLO_TEST_GUI=1)
    endif()
    add_test(NAME ${name} COMMAND ${name})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set(environment "QT_QPA_PLATFORM=offscreen;TAVLO_SOURCE_DIR=${PROJECT_SOURCE_DIR};LSAN_OPTIONS=suppressions=${TAVLO_LSAN_SUPPRESSIONS}:print_suppressions=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
    if(ARG_QTEST)
        # QtTest ends a test function after five minutes of its own accord, which would be tighter than the test's own
        # limit for a long function on a slow machine. Its limit stays a little below the test's instead: a function
        # that hangs is then ended by QtTest, which names it, before ctest kills the binary without a word.
        math(EXPR functionTimeoutMs "${ARG_TIMEOUT} * 900")
        list(APPEND environment "QTEST_FUNCTION_TIMEOUT=${functionTimeoutMs}")
    endif()
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "${environment}")
endfunction()
