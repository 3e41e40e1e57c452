#pragma once

#include "deps/cpp_modules/ByteArray.h"

// AES-256 in CBC mode with ISO 10126 padding, the cipher of the encrypted frame. Keys are 32 bytes, IVs 16;
// other sizes are refused with bad_parameter before the crypto library is called.
namespace Aes256 {

// Raises ProtocolException "Could not encrypt message" when the library refuses.
ByteArray encrypt(const ConstSlice& plaintext, const ConstSlice& iv, const ConstSlice& key);
// Raises ProtocolException "Could not decrypt message" when the ciphertext is not whole blocks or its padding
// does not verify.
ByteArray decrypt(const ConstSlice& ciphertext, const ConstSlice& iv, const ConstSlice& key);

} // namespace Aes256
