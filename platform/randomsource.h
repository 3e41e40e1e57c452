#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include <sys/types.h>

namespace platform {

// One request's handle on the system's random generator: acquired, used and released per request, so that no
// handle outlives a call.
class RandomContext {
public:
    virtual ~RandomContext() = default;
    // Overwrites size bytes at out; false when the generator failed.
    virtual bool generate(unsigned char* out, uint32_t size) = 0;
    // False when the handle could not be released.
    virtual bool release() = 0;
};

// Hands out contexts on a random generator: the kernel's in the program, a scripted one in tests.
class RandomProvider {
public:
    virtual ~RandomProvider() = default;
    // A context for one request, or null when the generator cannot be reached.
    virtual std::unique_ptr<RandomContext> acquire() = 0;
};

// The kernel's generator (getrandom).
RandomProvider& systemRandomProvider();

// The read primitive of the kernel generator, with getrandom's contract: bytes read, or -1 and errno.
using KernelRead = ssize_t (*)(void* buffer, size_t length, unsigned int flags);

// Fills size bytes through read, continuing after short reads and after reads interrupted by a signal; false
// on any other failure.
bool fillFromKernel(unsigned char* out, size_t size, KernelRead read);

} // namespace platform
