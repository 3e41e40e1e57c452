// A compression function must not leave the chaining value behind in its stack frame: during HMAC that value
// is the state after the key block, which forges MACs as well as the key does. The test runs a digest or an
// HMAC from a helper, then looks through the stack below the caller (the dead frames of the call) for the
// state, which it takes from a context on the heap.
//
// The stack is observed through a large uninitialised array in a second helper called from the same place, so
// that the array lies over the frames the first call used. Nothing in the sanitizers changes that as long as
// frames live on the real stack; a control run that leaves a known pattern in a dead frame proves it in every
// build, so the test cannot pass merely because the stack could not be seen (as it could not with
// AddressSanitizer's fake stacks for use-after-return).
//
// Only the library may run between the call and the search, for test code there leaves copies of its own: in
// the debug build an assertion on the state moves it through vector registers, and its first call into a
// shared library has the dynamic linker's resolver save those registers on the stack. So the needles are made
// before, the call and the search follow each other in one helper, and the test looks at the result only
// afterwards.

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "halcrin/hash.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kScanned = 64 * 1024;

// Zeroes the stack region below the caller, or searches it for each needle and reports which were found.
// noinline and one frame layout for both uses, so that clearing and searching cover the same bytes.
__attribute__((noinline)) std::vector<bool> stackRegion(const std::vector<Bytes>& needles, bool clear) {
    volatile uint8_t region[kScanned];
    std::vector<bool> found(needles.size(), false);
    if (clear) {
        for (size_t i = 0; i < kScanned; ++i) {
            region[i] = 0;
        }
        return found;
    }
    Bytes copy(kScanned);
    for (size_t i = 0; i < kScanned; ++i) {
        copy[i] = region[i];
    }
    for (size_t k = 0; k < needles.size(); ++k) {
        found[k] = std::search(copy.begin(), copy.end(), needles[k].begin(), needles[k].end()) != copy.end();
    }
    return found;
}

// Runs fn with its frames a few kilobytes below the caller's stack pointer, inside the array of stackRegion,
// whose frame starts with its own bookkeeping.
__attribute__((noinline)) void belowTheTop(const std::function<void()>& fn) {
    volatile uint8_t pad[4096];
    pad[0] = 0;
    fn();
    (void)pad[0];
}

// Clears the region, runs fn below the top and searches the region for each needle, with nothing in between.
__attribute__((noinline)) std::vector<bool> leftBehind(const std::vector<Bytes>& needles,
                                                       const std::function<void()>& fn) {
    stackRegion({}, true);
    belowTheTop(fn);
    return stackRegion(needles, false);
}

// Leaves the pattern in its own frame and returns without clearing it, as an unmended compression function
// leaves its copy of the chaining value.
__attribute__((noinline)) void leavePattern(const Bytes& pattern) {
    volatile uint8_t local[64];
    for (size_t i = 0; i < pattern.size() && i < sizeof local; ++i) {
        local[i] = pattern[i];
    }
}

// One block through the incremental interface on a context of the caller's (on the heap).
__attribute__((noinline)) void hashOneBlock(int type, halcrin::hash_ctx* ctx, const Bytes& block) {
    halcrin::start_hash(type, ctx);
    halcrin::do_hash(type, ctx, block.data(), uint32_t(block.size()));
}

__attribute__((noinline)) void runHmac(int type, const Bytes& key, const Bytes& data, uint8_t* mac) {
    halcrin::hmac_mes(type, key.data(), uint32_t(key.size()), data.data(), uint32_t(data.size()), mac);
}

// The chaining value after one block, as the compression function holds it (the context's state words).
Bytes stateAfter(int type, const Bytes& block, size_t stateSize) {
    auto ctx = std::make_unique<halcrin::hash_ctx>();
    halcrin::start_hash(type, ctx.get());
    halcrin::do_hash(type, ctx.get(), block.data(), uint32_t(block.size()));
    return Bytes(ctx->state, ctx->state + stateSize);
}

Bytes xored(const Bytes& key, size_t blockSize, uint8_t pad) {
    Bytes block(blockSize, pad);
    for (size_t i = 0; i < key.size(); ++i) {
        block[i] ^= key[i];
    }
    return block;
}

struct Digest {
    int type;
    const char* name;
    size_t stateSize; // bytes of chaining value
};

const Digest kDigests[] = {
    {halcrin::HASH_MD5, "MD5", 16},
    {halcrin::HASH_SHA1, "SHA-1", 20},
    {halcrin::HASH_RIPEMD160, "RIPEMD-160", 20},
    {halcrin::HASH_SHA256, "SHA-256", 32},
    {halcrin::HASH_SHA224, "SHA-224", 32},
    {halcrin::HASH_SHA512, "SHA-512", 64},
    {halcrin::HASH_SHA384, "SHA-384", 64},
};

TEST(ChainingValueWipe, TheStackBelowACallCanBeObserved) {
    const Bytes pattern = {0x3c, 0x91, 0x5e, 0x07, 0xd2, 0x6b, 0xa8, 0x44,
                           0x19, 0xf0, 0x7d, 0x23, 0xbe, 0x58, 0x0c, 0xe6};
    EXPECT_TRUE(leftBehind({pattern}, [&] { leavePattern(pattern); })[0])
        << "frames of this build do not lie on the scanned stack; the tests below would prove nothing";
}

TEST(ChainingValueWipe, NoCompressionLeavesItsStateOnTheStack) {
    for (const Digest& d : kDigests) {
        SCOPED_TRACE(d.name);
        const size_t blockSize = size_t(halcrin::hash_blocksize(d.type));
        Bytes block(blockSize);
        for (size_t i = 0; i < blockSize; ++i) {
            block[i] = uint8_t(0x5a + 7 * i);
        }
        const std::vector<Bytes> state = {stateAfter(d.type, block, d.stateSize)};
        auto ctx = std::make_unique<halcrin::hash_ctx>();
        const std::vector<bool> found = leftBehind(state, [&] { hashOneBlock(d.type, ctx.get(), block); });
        // The call must really have produced the state searched for, or its absence would prove nothing.
        ASSERT_EQ(Bytes(ctx->state, ctx->state + d.stateSize), state[0]);
        EXPECT_FALSE(found[0]) << "the chaining value is left on the stack";
    }
}

// The states after the inner and the outer key block are what a MAC forger needs; neither may stay behind.
TEST(ChainingValueWipe, HmacLeavesNoKeyStateOnTheStack) {
    for (const Digest& d : kDigests) {
        SCOPED_TRACE(d.name);
        const size_t blockSize = size_t(halcrin::hash_blocksize(d.type));
        const Bytes key = {0x0b, 0x1c, 0x2d, 0x3e, 0x4f, 0x50, 0x61, 0x72,
                           0x83, 0x94, 0xa5, 0xb6, 0xc7, 0xd8, 0xe9, 0xfa};
        const Bytes data = {'W', 'h', 'a', 't', ' ', 'd', 'o', ' ', 'y', 'a', ' ', 'w', 'a', 'n', 't', '?'};
        const std::vector<Bytes> keyStates = {stateAfter(d.type, xored(key, blockSize, 0x36), d.stateSize),
                                              stateAfter(d.type, xored(key, blockSize, 0x5c), d.stateSize)};
        auto mac = std::make_unique<uint8_t[]>(64);
        const std::vector<bool> found = leftBehind(keyStates, [&] { runHmac(d.type, key, data, mac.get()); });
        EXPECT_FALSE(found[0]) << "the state after the inner key block is left on the stack";
        EXPECT_FALSE(found[1]) << "the state after the outer key block is left on the stack";
    }
}

} // namespace
