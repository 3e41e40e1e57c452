#pragma once

#include <algorithm>
#include <cstddef>
#include <random>
#include <vector>

#include "deps/cpp_modules/ByteArray.h"

namespace tavlo {
namespace test {

// Damages bytes as a bad line or a hostile peer might: one to four edits, each replacing, deleting or
// inserting a byte or cutting off the rest. With a focus, half the edits fall within the first focus bytes,
// where the headers sit. The result owns a heap block of exactly its size, so that the address sanitizer
// reports any read past its end.
inline ByteArray mutate(const ConstSlice& original, std::mt19937& random, size_t focus = 0) {
    std::vector<byte> bytes(original.begin(), original.end());
    const int edits = 1 + int(random() % 4);
    for (int e = 0; e < edits && !bytes.empty(); ++e) {
        const bool near = focus != 0 && random() % 2;
        const size_t at = random() % (near ? std::min(bytes.size(), focus) : bytes.size());
        switch (random() % 4) {
        case 0:
            bytes[at] = byte(random());
            break;
        case 1:
            bytes.erase(bytes.begin() + long(at));
            break;
        case 2:
            bytes.insert(bytes.begin() + long(at), byte(random()));
            break;
        default:
            bytes.resize(at);
        }
    }
    return ByteArray(bytes.data(), bytes.data() + bytes.size());
}

// Replacements for one byte of DER that matter to a reader: the tag and length forms, and small changes
// of the original (constructed bit flipped, one up, one down).
inline std::vector<byte> derReplacements(byte original) {
    std::vector<byte> values = {0x00, 0x01, 0x02, 0x04, 0x1F, 0x30, 0x7F, 0x80,
                                0x81, 0x82, 0x83, 0x84, 0xA0, 0xBF, 0xFF};
    values.insert(values.end(), {byte(original ^ 0x20), byte(original + 1), byte(original - 1)});
    return values;
}

} // namespace test
} // namespace tavlo
