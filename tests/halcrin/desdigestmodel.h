#pragma once

#include "tests/halcrin/opensslreference.h"

namespace tavlo {
namespace test {

// The DES-based digest types written out step by step over OpenSSL's DES_ecb_encrypt, as the reference for
// the types that have no published values: 0 MDC-2, 5 MDC-4, 6 four-lane, 7 single-length; pad is the
// padding code of the final block.
Bytes desDigestModel(int type, int pad, const Bytes& message);

} // namespace test
} // namespace tavlo
