/*
 * Derives fresh buffers and zero-free fills from GenerateBytes, the one primitive a subclass
 * supplies.
 */
#include "halcrin/randomnumbergenerator.h"

ByteArray RandomNumberGenerator::randomBytes(unsigned n) {
    ByteArray bytes(n);
    GenerateBytes(bytes);
    return bytes;
}

void RandomNumberGenerator::fillNonZero(const Slice& s) {
    GenerateBytes(s);
    for (uint32_t i = 0; i < s.size(); ++i) {
        while (s[i] == 0) {
            GenerateBytes(Slice(&s[i], 1));
        }
    }
}
