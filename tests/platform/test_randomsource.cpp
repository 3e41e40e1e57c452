/*
 * Tests platform::fillFromKernel by giving it scriptedRead in place of the kernel call, and tests
 * the system random provider on a large request. scriptedRead takes one Step from the shared
 * script for each call, records the length it was asked for in asked, and fills the bytes it
 * delivers with 0x40 plus its call count. That fill makes each call's share of the output visible.
 * Both globals are shared by every test, so each test resets them before it calls.
 */
#include <cerrno>
#include <deque>

#include <gtest/gtest.h>

#include "platform/randomsource.h"

namespace {

// What the fake kernel call does on each read: a byte count it delivers, or -1 with an errno.
struct Step {
    ssize_t result;
    int error;
};

std::deque<Step> script;
std::vector<size_t> asked;

ssize_t scriptedRead(void* buffer, size_t length, unsigned int) {
    asked.push_back(length);
    const Step step = script.front();
    script.pop_front();
    if (step.result < 0) {
        errno = step.error;
        return -1;
    }
    // A step delivers no more than was asked for, so the final step of 100 in the first test
    // delivers only the 3 bytes still missing.
    const size_t n = std::min(size_t(step.result), length);
    // The fill byte is 0x41 on the first call, 0x43 on the third and 0x45 on the fifth.
    std::fill_n(static_cast<unsigned char*>(buffer), n, static_cast<unsigned char>(0x40 + asked.size()));
    return ssize_t(n);
}

TEST(RandomSourceTest, ContinuesAfterShortReadsAndInterrupts) {
    // Traced: 10 asked, 3 delivered; EINTR, so 7 is asked again; 4 delivered; EINTR, so 3 is asked
    // again; 100 offered and capped to 3. Only the calls that delivered bytes leave them in out.
    script = {{3, 0}, {-1, EINTR}, {4, 0}, {-1, EINTR}, {100, 0}};
    asked.clear();
    unsigned char out[10] = {};
    ASSERT_TRUE(platform::fillFromKernel(out, sizeof out, scriptedRead));
    EXPECT_EQ(asked, (std::vector<size_t>{10, 7, 7, 3, 3}));
    const std::vector<unsigned char> expected = {0x41, 0x41, 0x41, 0x43, 0x43, 0x43, 0x43, 0x45, 0x45, 0x45};
    EXPECT_EQ(std::vector<unsigned char>(out, out + 10), expected);
}

TEST(RandomSourceTest, OtherFailuresEndTheRequest) {
    // An error other than EINTR, or a read of zero bytes, makes fillFromKernel return false.
    for (const Step failure : {Step{-1, EFAULT}, Step{-1, ENOSYS}, Step{0, 0}}) {
        script = {{2, 0}, failure};
        asked.clear();
        unsigned char out[8] = {};
        EXPECT_FALSE(platform::fillFromKernel(out, sizeof out, scriptedRead));
        // An empty script shows the failing step was reached after the short read of 2, so the
        // loop went on past it.
        EXPECT_TRUE(script.empty());
    }
}

TEST(RandomSourceTest, SystemProviderFillsLargeRequests) {
    std::unique_ptr<platform::RandomContext> context = platform::systemRandomProvider().acquire();
    ASSERT_NE(context, nullptr);
    // 64 << 20 is 67108864 bytes, and it still fits the uint32_t that generate takes.
    std::vector<unsigned char> out(64 << 20, 0);
    ASSERT_TRUE(context->generate(out.data(), uint32_t(out.size())));
    EXPECT_TRUE(context->release());
    // Sixty-four megabytes of zeros from a working generator would be a broken loop, not chance.
    EXPECT_NE(std::count(out.end() - 4096, out.end(), 0), 4096);
}

} // namespace
