#pragma once

// The compiled-in values of the settings that carry server addresses and key material.
namespace configdefaults {
extern const char serverUrl[];
extern const char serverOuterPublicKey[];
extern const char serverInnerPublicKey[];
extern const char srpModulus[];
extern const char hParams[];
extern const char sigParams[];
extern const char paramCert[];
extern const char sslRootCert[];
} // namespace configdefaults
