// The hexadecimal and base64 readers on arbitrary text. Whatever a reader accepts must come back unchanged
// through the writer and the reader again; and the input read as bytes must survive writing and reading.
#include <string>

#include "deps/cpp_modules/ByteArray.h"
#include "tests/fuzz/fuzztargets.h"

namespace tavlo {
namespace fuzz {

namespace {

bool isHexSpace(char c) {
    return c == ' ' || c == '\n' || c == '\t';
}

} // namespace

void fuzzHex(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX)
        return;
    const std::string text(reinterpret_cast<const char*>(data), size);
    ByteArray bytes;
    if (accepted([&] { bytes = fromHex(text); })) {
        std::string digits;
        for (const char c : text)
            if (!isHexSpace(c))
                digits += c;
        TAVLO_FUZZ_CHECK(digits.size() == 2 * size_t(bytes.s));
        for (const bool upperCase : {false, true}) {
            const std::string written = toHex(bytes, upperCase);
            TAVLO_FUZZ_CHECK(written.size() == digits.size());
            for (size_t i = 0; i < digits.size(); ++i)
                TAVLO_FUZZ_CHECK((written[i] | 0x20) == (digits[i] | 0x20));
        }
    }
    const ConstSlice raw(data, uint32_t(size));
    TAVLO_FUZZ_CHECK(fromHex(toHex(raw)) == raw);
    TAVLO_FUZZ_CHECK(fromHex(toHex(raw, true)) == raw);
}

void fuzzBase64(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX)
        return;
    const std::string text(reinterpret_cast<const char*>(data), size);
    ByteArray bytes;
    if (accepted([&] { bytes = base64Decode(text); })) {
        TAVLO_FUZZ_CHECK(size_t(bytes.s) <= text.size());
        for (const bool lineBreaks : {false, true})
            TAVLO_FUZZ_CHECK(base64Decode(base64Encode(bytes, lineBreaks)) == bytes);
    }
    const ByteArray raw(ConstSlice(data, uint32_t(size)));
    for (const bool lineBreaks : {false, true})
        TAVLO_FUZZ_CHECK(base64Decode(base64Encode(raw, lineBreaks)) == raw);
}

} // namespace fuzz
} // namespace tavlo
