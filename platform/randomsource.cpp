#include "platform/randomsource.h"

#include <cerrno>

#include <sys/random.h>

namespace platform {
namespace {

ssize_t kernelGetrandom(void* buffer, size_t length, unsigned int flags) {
    return ::getrandom(buffer, length, flags);
}

class KernelRandomContext : public RandomContext {
public:
    bool generate(unsigned char* out, uint32_t size) override { return fillFromKernel(out, size, kernelGetrandom); }
    bool release() override { return true; }
};

class KernelRandomProvider : public RandomProvider {
public:
    std::unique_ptr<RandomContext> acquire() override {
        // A zero-length request tells whether the kernel offers the call at all.
        unsigned char probe = 0;
        if (kernelGetrandom(&probe, 0, GRND_NONBLOCK) < 0 && errno == ENOSYS) {
            return nullptr;
        }
        return std::make_unique<KernelRandomContext>();
    }
};

} // namespace

bool fillFromKernel(unsigned char* out, size_t size, KernelRead read) {
    size_t done = 0;
    while (done < size) {
        // Without flags the call waits until the kernel's pool is initialised and then never fails for want
        // of entropy; large requests may still come back short.
        const ssize_t got = read(out + done, size - done, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (got == 0) {
            return false;
        }
        done += size_t(got);
    }
    return true;
}

RandomProvider& systemRandomProvider() {
    static KernelRandomProvider provider;
    return provider;
}

} // namespace platform
