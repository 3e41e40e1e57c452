#pragma once

#include "halcrin/randomnumbergenerator.h"
#include "platform/randomsource.h"

// Random bytes from the system's generator, one generator context acquired and released per request.
class SecureRandomNumberGenerator : public RandomNumberGenerator {
public:
    // The kernel's generator.
    SecureRandomNumberGenerator();
    // Another provider (a scripted one in tests); it must outlive this object.
    explicit SecureRandomNumberGenerator(platform::RandomProvider& provider);

    // Raises std::runtime_error "CryptAcquireContext failed", "CryptGenRandom failed" or
    // "CryptReleaseContext failed".
    void GenerateBytes(const Slice& s) override;

private:
    platform::RandomProvider& _provider;
};
