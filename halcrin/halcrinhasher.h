#pragma once

#include <cstdint>
#include <memory>

#include "deps/cpp_modules/ByteArray.h"
#include "halcrin/hash.h"
#include "halcrin/hasher.h"

// A hasher over one hash context of the crypto library, held inside the object. Library failures become
// MapException.
class HalcrinHasher : public Hasher {
public:
    explicit HalcrinHasher(int32_t type);
    ~HalcrinHasher() override;

    void update(const ConstSlice& data) override;
    ByteArray final() override;

private:
    int32_t type;
    halcrin::hash_ctx context;
};

class Sha1 : public HalcrinHasher {
public:
    Sha1() : HalcrinHasher(halcrin::HASH_SHA1) {}
};

class Sha256 : public HalcrinHasher {
public:
    Sha256() : HalcrinHasher(halcrin::HASH_SHA256) {}
};

class Sha256Factory : public HasherFactory {
public:
    std::shared_ptr<Hasher> create() override;
};

// SHA-256 (32 bytes) and SHA-1 (20 bytes) of a buffer.
ByteArray sha256Of(ConstSlice data);
ByteArray sha1Digest(ConstSlice data);

// HMAC-SHA-256 (RFC 2104) of data under key, 32 bytes.
ByteArray hmacSha256(const ByteArray& key, ConstSlice data);
