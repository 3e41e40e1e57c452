/*
 * Checks the hashing wrappers against published vectors and against OpenSSL. It covers the SHA-1
 * and SHA-256 digest helpers, the Sha256Factory and the hashers it creates, the integer update
 * methods, updates spread over many calls, and hmacSha256. Records from vector files are traced by
 * their location, so a failure names the vector that caused it. The last test checks that
 * HalcrinHasher, built with a type it refuses, throws MapException and leaves exactly one error
 * line in the captured log.
 */
#include <gtest/gtest.h>

#include "deps/cpp_modules/exceptions.h"
#include "halcrin/halcrinhasher.h"
#include "tests/halcrin/opensslreference.h"
#include "tests/support/logcapture.h"
#include "tests/support/testvectors.h"

using tavlo::test::Bytes;

namespace {

// Copies a ByteArray into the test Bytes type, so gtest can compare it with vector data and print
// both sides on failure.
Bytes toBytes(const ByteArray& a) {
    return Bytes(a.begin(), a.end());
}

// Builds a ConstSlice from the buffer's pointer and size, with the size narrowed to 32 bits.
ConstSlice sliceOfBytes(const Bytes& b) {
    return ConstSlice(b.data(), uint32_t(b.size()));
}

// The published SHA-1 and SHA-256 values through the digest helpers.
TEST(HasherTest, DigestHelpersGiveThePublishedValues) {
    int checked = 0;
    for (const auto& record : tavlo::test::readVectorFile("digest/fips180-4.vec")) {
        const int type = record.number("Type");
        // Only Type 3, which goes through sha1Digest, and Type 9, which goes through sha256Of,
        // have a helper here; other records in the shared file are skipped.
        if (type != 3 && type != 9) {
            continue;
        }
        SCOPED_TRACE(record.where);
        const Bytes in = record.bytes("In");
        const ByteArray digest = type == 3 ? sha1Digest(sliceOfBytes(in)) : sha256Of(sliceOfBytes(in));
        EXPECT_EQ(toBytes(digest), record.bytes("Out"));
        ++checked;
    }
    // Fails if the file gave no record of either type, which would otherwise pass without checking
    // anything.
    EXPECT_GT(checked, 0);
}

TEST(HasherTest, FactoryDigestOfTwoPartsIsTheDigestOfTheirConcatenation) {
    const Bytes a = tavlo::test::randomBytesForTest(70, 1);
    const Bytes b = tavlo::test::randomBytesForTest(9, 2);
    Bytes ab = a;
    ab.insert(ab.end(), b.begin(), b.end());
    Sha256Factory factory;
    // The 70 + 9 bytes make the joined message cross the 64-byte SHA-256 block. The third check
    // shows that two empty slices give the digest of nothing.
    EXPECT_EQ(toBytes(factory.digest(sliceOfBytes(a), sliceOfBytes(b))), toBytes(sha256Of(sliceOfBytes(ab))));
    EXPECT_EQ(toBytes(factory.digest(sliceOfBytes(ab))), toBytes(sha256Of(sliceOfBytes(ab))));
    EXPECT_EQ(toBytes(factory.digest(ConstSlice(), ConstSlice())), toBytes(sha256Of(ConstSlice())));
}

// Each factory call starts a digest of its own.
TEST(HasherTest, FactoryCreatesIndependentHashers) {
    Sha256Factory factory;
    std::shared_ptr<Hasher> first = factory.create();
    std::shared_ptr<Hasher> second = factory.create();
    // Only the first hasher is fed, so the second must still finish with the empty digest;
    // otherwise the two would share state.
    first->updateByte('a');
    EXPECT_EQ(toBytes(second->final()), toBytes(sha256Of(ConstSlice())));
    EXPECT_EQ(toBytes(first->final()), tavlo::test::opensslDigest("SHA256", {'a'}));
}

TEST(HasherTest, IntegerUpdatesFeedTheirByteOrder) {
    const struct {
        void (Hasher::*update)(int32_t);
        int32_t value;
        Bytes bytes;
    } cases[] = {
        {&Hasher::updateInt32BigEndian, 1, {0, 0, 0, 1}},
        {&Hasher::updateInt32LittleEndian, 1, {1, 0, 0, 0}},
        {&Hasher::updateInt32BigEndian, -2, {0xff, 0xff, 0xff, 0xfe}},
        {&Hasher::updateInt32LittleEndian, 0x01020304, {4, 3, 2, 1}},
    };
    // Each case pairs an update method with the four bytes it must feed, and OpenSSL digests
    // exactly those bytes. For example, -2 big-endian is ff ff ff fe.
    for (const auto& c : cases) {
        Sha1 hasher;
        (hasher.*c.update)(c.value);
        EXPECT_EQ(toBytes(hasher.final()), tavlo::test::opensslDigest("SHA1", c.bytes)) << c.value;
    }
}

TEST(HasherTest, ManyUpdatesEqualOneDigest) {
    const Bytes message = tavlo::test::randomBytesForTest(1000, 3);
    Sha256 hasher;
    // 27 pieces of 37 bytes cover 999 bytes, so the 28th piece is 1 byte, and many updates
    // straddle the 64-byte block edge.
    for (size_t at = 0; at < message.size(); at += 37) {
        hasher.update(ConstSlice(message.data() + at, uint32_t(std::min<size_t>(37, message.size() - at))));
    }
    // An empty update must leave the digest unchanged.
    hasher.update(ConstSlice());
    EXPECT_EQ(toBytes(hasher.final()), tavlo::test::opensslDigest("SHA256", message));
}

TEST(HasherTest, HmacSha256OfRfc4231) {
    int checked = 0;
    for (const auto& record : tavlo::test::readVectorFile("hmac/rfc4231.vec")) {
        if (record.number("Type") != 9) {
            continue;
        }
        SCOPED_TRACE(record.where);
        const Bytes key = record.bytes("Key");
        const Bytes out = record.bytes("Out");
        const ByteArray mac = hmacSha256(ByteArray(sliceOfBytes(key)), sliceOfBytes(record.bytes("In")));
        ASSERT_EQ(mac.size(), 32u);
        // Only the first out.size() bytes are compared, because a vector may give a truncated MAC.
        EXPECT_EQ(Bytes(mac.begin(), mac.begin() + out.size()), out);
        ++checked;
    }
    // Exactly seven Type 9 records are expected, so a lost or added vector is noticed.
    EXPECT_EQ(checked, 7);
}

// A key longer than the block is hashed first; an empty key still gives a full MAC.
TEST(HasherTest, HmacSha256KeyLengths) {
    const Bytes data = tavlo::test::randomBytesForTest(50, 4);
    // Lengths 0 and 64 fit within the 64-byte block; 65 and 200 exceed it.
    for (size_t keyLength : {0, 64, 65, 200}) {
        const Bytes key = tavlo::test::randomBytesForTest(keyLength, 5);
        EXPECT_EQ(toBytes(hmacSha256(ByteArray(sliceOfBytes(key)), sliceOfBytes(data))),
                  tavlo::test::opensslHmac("SHA256", key, data))
            << keyLength;
    }
}

// Type 1 must be refused by start_hash with code 32. The same code appears in the one error logged
// under the halcrin/halcrinhasher category.
TEST(HasherTest, RefusedTypeRaisesMapExceptionAndLogs) {
    tavlo::test::LogCapture log;
    try {
        HalcrinHasher hasher(1);
        // This is reached only if the constructor returns normally.
        FAIL() << "no exception";
    } catch (const MapException& e) {
        EXPECT_STREQ(e.what(), "start_hash failed");
        EXPECT_EQ(e.code, 32);
    }
    EXPECT_EQ(log.errors(QStringLiteral("halcrin/halcrinhasher")),
              QStringList{QStringLiteral("start_hash failed rv=32")});
}

} // namespace
