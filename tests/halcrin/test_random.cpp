/*
 * Checks the secure random generator against the operating system and against ScriptedProvider, a
 * fake platform::RandomProvider. Its contexts serve queued byte chunks in order, record every
 * requested size and count acquires and releases. Each test queues the chunks it expects to be
 * asked for and hands the provider to the generator. It then compares the recorded sizes, the
 * counters, the returned bytes and the log lines captured by LogCapture. The failure flags drive
 * each platform step into failure in turn.
 */
#include <deque>
#include <stdexcept>

#include <gtest/gtest.h>

#include "halcrin/securerandomnumbergenerator.h"
#include "tests/support/logcapture.h"

namespace {

// A generator that hands out scripted bytes, one chunk per request, and can be told to fail at any step.
class ScriptedProvider : public platform::RandomProvider {
public:
    // Served front first; a request succeeds only when the front chunk has exactly the requested
    // size, so the queue also scripts the sizes the generator must ask for.
    std::deque<std::vector<unsigned char>> chunks;
    bool failAcquire = false;
    bool failGenerate = false;
    bool failRelease = false;
    int acquired = 0;
    int released = 0;
    std::vector<uint32_t> requestSizes;

    std::unique_ptr<platform::RandomContext> acquire() override {
        if (failAcquire) {
            // A failed acquire is not counted in acquired and hands out no context, so nothing can
            // be released afterwards.
            return nullptr;
        }
        ++acquired;
        return std::make_unique<Context>(*this);
    }

private:
    class Context : public platform::RandomContext {
    public:
        // Holds the provider by reference, so the provider must outlive every context it hands
        // out.
        explicit Context(ScriptedProvider& owner) : _owner(owner) {}
        bool generate(unsigned char* out, uint32_t size) override {
            // Recorded before the failure check, so requests that fail still appear in
            // requestSizes.
            _owner.requestSizes.push_back(size);
            if (_owner.failGenerate) {
                return false;
            }
            // An empty queue or a size mismatch means the generator asked for something the test
            // did not script; this fails the test and also reports failure to the generator.
            if (_owner.chunks.empty() || _owner.chunks.front().size() != size) {
                ADD_FAILURE() << "unexpected request of " << size << " bytes";
                return false;
            }
            std::copy(_owner.chunks.front().begin(), _owner.chunks.front().end(), out);
            _owner.chunks.pop_front();
            return true;
        }
        bool release() override {
            ++_owner.released;
            // The release is counted even when it reports failure.
            return !_owner.failRelease;
        }

    private:
        ScriptedProvider& _owner;
    };
};

std::vector<unsigned char> bytesOf(const Slice& s) {
    return std::vector<unsigned char>(s.begin(), s.end());
}

TEST(RandomTest, SystemGeneratorGivesFreshBytes) {
    SecureRandomNumberGenerator generator;
    const ByteArray first = generator.randomBytes(32);
    const ByteArray second = generator.randomBytes(32);
    EXPECT_EQ(first.size(), 32u);
    // Two independent 32-byte draws matching is practically impossible, so equality would mean the
    // bytes are not fresh.
    EXPECT_NE(first, second);
    // A large request comes back whole.
    EXPECT_EQ(generator.randomBytes(1 << 20).size(), 1u << 20);
}

TEST(RandomTest, RandomBytesOfZeroStillAsksTheGenerator) {
    ScriptedProvider provider;
    // An empty chunk lets the zero-byte request match, since generate insists the front chunk has
    // the requested size.
    provider.chunks.push_back({});
    SecureRandomNumberGenerator generator(provider);
    tavlo::test::LogCapture log;
    EXPECT_EQ(generator.randomBytes(0).size(), 0u);
    EXPECT_EQ(provider.requestSizes, std::vector<uint32_t>{0});
    EXPECT_EQ(provider.acquired, 1);
    EXPECT_EQ(provider.released, 1);
    EXPECT_EQ(log.texts(QStringLiteral("halcrin/securerandomnumbergenerator"), QStringLiteral("TRACE")),
              QStringList{QStringLiteral("SecureRandomNumberGenerator::GenerateBytes Win32 enter")});
}

// Each zero byte is redrawn by itself until it is not zero; other bytes are never drawn again.
TEST(RandomTest, FillNonZeroRedrawsEachZeroByteAlone) {
    ScriptedProvider provider;
    // Traced: the 3-byte draw gives 00 00 07; byte 0 is redrawn as 00 and then 05; byte 1 is
    // redrawn as 09; byte 2 is kept. The result is 05 09 07, from requests of 3, 1, 1 and 1 bytes.
    provider.chunks = {{0x00, 0x00, 0x07}, {0x00}, {0x05}, {0x09}};
    SecureRandomNumberGenerator generator(provider);
    ByteArray buffer(3);
    generator.fillNonZero(buffer);
    EXPECT_EQ(bytesOf(buffer), (std::vector<unsigned char>{0x05, 0x09, 0x07}));
    EXPECT_EQ(provider.requestSizes, (std::vector<uint32_t>{3, 1, 1, 1}));
}

TEST(RandomTest, FillNonZeroFromTheSystemHasNoZeroByte) {
    SecureRandomNumberGenerator generator;
    ByteArray buffer(4096);
    generator.fillNonZero(buffer);
    for (byte b : buffer) {
        // ASSERT stops at the first zero byte instead of reporting up to 4096 failures.
        ASSERT_NE(b, 0);
    }
}

TEST(RandomTest, EachFailingStepRaisesItsText) {
    const struct {
        // Pointer to the flag member to set, so one loop covers all three failing steps.
        bool ScriptedProvider::*failure;
        const char* text;
        int released;
    } cases[] = {
        {&ScriptedProvider::failAcquire, "CryptAcquireContext failed", 0},
        {&ScriptedProvider::failGenerate, "CryptGenRandom failed", 1}, // released before raising
        {&ScriptedProvider::failRelease, "CryptReleaseContext failed", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ScriptedProvider provider;
        // Enough bytes for the 16-byte request, so only the flag that is set can make the call
        // fail.
        provider.chunks.push_back(std::vector<unsigned char>(16, 1));
        provider.*c.failure = true;
        SecureRandomNumberGenerator generator(provider);
        tavlo::test::LogCapture log;
        try {
            generator.randomBytes(16);
            FAIL() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
        EXPECT_EQ(provider.released, c.released);
        EXPECT_EQ(log.errors(QStringLiteral("halcrin/securerandomnumbergenerator")),
                  QStringList{QString::fromLatin1(c.text)});
    }
}

} // namespace
