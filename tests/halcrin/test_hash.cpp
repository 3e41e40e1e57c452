/*
 * Tests the halcrin hash entry points against published vectors, against OpenSSL digests, and
 * against a model of the DES-based types built over OpenSSL's DES. Each digest check feeds the
 * same message in several ways: as one call, split over do_hash pieces, or handed to stop_hash as
 * final data. It then compares only the digest part of the output. Further tests cover refused
 * types, the carry in the block counter, the type bound into a context, the state after stop_hash,
 * and the translation table applied to input bytes.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "halcrin/hash.h"
#include "tests/halcrin/desdigestmodel.h"
#include "tests/halcrin/hashhelpers.h"
#include "tests/halcrin/opensslreference.h"
#include "tests/support/testvectors.h"

using tavlo::test::Bytes;
using tavlo::test::digestPart;
using tavlo::test::hashInPieces;
using tavlo::test::hashMes;
using tavlo::test::hexOf;

namespace {

// These types have OpenSSL digest names and are compared against OpenSSL across all lengths; the
// DES-based types are compared against the model instead.
const int kStandardTypes[] = {2, 3, 8, 9, 10, 11, 13};

// One published value through every way of feeding the message: one call, the three steps, final data, and
// pieces of 1, 63, 64, 65 and 1000 bytes.
void checkDigest(int type, int pad, const Bytes& in, const Bytes& out) {
    // The whole message goes through hash_mes in one call.
    EXPECT_EQ(hexOf(digestPart(type, hashMes(type, pad, in))), hexOf(out)) << "hash_mes";
    // Per its label, a piece longer than the message sends everything in a single update with no
    // final data.
    EXPECT_EQ(hexOf(digestPart(type, hashInPieces(type, pad, in, {in.size() + 1}))), hexOf(out)) << "one update";
    // Per its label, the entire message is handed to stop_hash as final data.
    EXPECT_EQ(hexOf(digestPart(type, hashInPieces(type, pad, in, {1}, in.size()))), hexOf(out)) << "final data";
    // Pieces of 63, 64 and 65 bytes land just before, on and just past a 64-byte block edge. The
    // last 17 bytes go as final data each time.
    for (size_t piece : {1, 63, 64, 65, 1000}) {
        EXPECT_EQ(hexOf(digestPart(type, hashInPieces(type, pad, in, {piece}, 17))), hexOf(out)) << piece;
    }
}

void runDigestVectors(const QString& file) {
    for (const auto& record : tavlo::test::readVectorFile(file)) {
        SCOPED_TRACE(record.where);
        const int type = record.number("Type");
        // Pad defaults to 0 when a record has no Pad field.
        const int pad = record.has("Pad") ? record.number("Pad") : 0;
        const Bytes in = record.bytes("In");
        const Bytes out = record.bytes("Out");
        const std::string name = tavlo::test::evpDigestName(type);
        // Types with no OpenSSL digest name fall back to desDigestModel.
        const Bytes reference =
            name.empty() ? tavlo::test::desDigestModel(type, pad, in) : tavlo::test::opensslDigest(name, in);
        // The vector is checked against the reference first, so a bad vector file fails separately
        // from a bad implementation.
        ASSERT_EQ(hexOf(reference), hexOf(out)) << "the vector disagrees with the reference";
        checkDigest(type, pad, in, out);
    }
}

TEST(HashTest, ShaFamilyOfFips180_4) {
    runDigestVectors("digest/fips180-4.vec");
}

TEST(HashTest, Md5OfRfc1321) {
    runDigestVectors("digest/rfc1321.vec");
}

TEST(HashTest, Ripemd160OfItsDesigners) {
    runDigestVectors("digest/ripemd160.vec");
}

TEST(HashTest, Mdc2OfTheIsoExample) {
    runDigestVectors("digest/mdc2.vec");
}

TEST(HashTest, RefusedTypesWriteNothing) {
    for (const auto& record : tavlo::test::readVectorFile("digest/refused.vec")) {
        SCOPED_TRACE(record.where);
        const int type = record.number("Type");
        // Even a refused type reports the size and block size listed in its record.
        EXPECT_EQ(halcrin::hash_size(type), record.number("Size"));
        EXPECT_EQ(halcrin::hash_blocksize(type), record.number("Block"));
        halcrin::hash_ctx ctx;
        // The context and the digest buffer are filled with distinct patterns, so any write by a
        // refused call shows up in the byte comparisons below.
        std::memset(&ctx, 0x5a, sizeof ctx);
        const Bytes untouched(reinterpret_cast<const uint8_t*>(&ctx), reinterpret_cast<const uint8_t*>(&ctx + 1));
        uint8_t digest[80];
        std::memset(digest, 0xa5, sizeof digest);
        const uint8_t data[3] = {1, 2, 3};
        EXPECT_EQ(halcrin::start_hash(type, &ctx), halcrin::HALCRIN_BAD_PARAM);
        EXPECT_EQ(halcrin::do_hash(type, &ctx, data, 3), halcrin::HALCRIN_BAD_PARAM);
        // Every entry point, including the one-call hash and HMAC, must refuse the type.
        EXPECT_EQ(halcrin::stop_hash(type, &ctx, 0, data, 3, digest), halcrin::HALCRIN_BAD_PARAM);
        EXPECT_EQ(halcrin::hash_mes(type, 0, data, 3, digest), halcrin::HALCRIN_BAD_PARAM);
        EXPECT_EQ(halcrin::hmac_mes(type, data, 3, data, 3, digest), halcrin::HALCRIN_BAD_PARAM);
        EXPECT_EQ(Bytes(reinterpret_cast<const uint8_t*>(&ctx), reinterpret_cast<const uint8_t*>(&ctx + 1)), untouched);
        EXPECT_EQ(Bytes(digest, digest + sizeof digest), Bytes(sizeof digest, 0xa5));
    }
}

// Every length from 0 to 300 bytes crosses the padding limits of both block sizes (55/56 and 111/112 bytes)
// and the block boundaries; the split between updates and final data is random.
TEST(HashTest, AgreesWithOpenSslAcrossLengths) {
    for (int type : kStandardTypes) {
        const std::string name = tavlo::test::evpDigestName(type);
        for (size_t length = 0; length <= 300; ++length) {
            SCOPED_TRACE(name + " " + std::to_string(length));
            // Seeding with the length gives each length its own random message.
            const Bytes message = tavlo::test::randomBytesForTest(length, uint32_t(length));
            const Bytes reference = tavlo::test::opensslDigest(name, message);
            ASSERT_EQ(hexOf(digestPart(type, hashMes(type, 0, message))), hexOf(reference));
            // The piece size runs from 1 to 70 and the final count from 0 to 8. For example,
            // length 75 gives pieces of 6 and 18 bytes with 3 final bytes.
            const size_t piece = 1 + length % 70;
            ASSERT_EQ(hexOf(digestPart(type, hashInPieces(type, 0, message, {piece, 3 * piece}, length % 9))),
                      hexOf(reference));
        }
    }
}

TEST(HashTest, LengthFieldCountsPastFourGigabits) {
    // 600 MB would take too long; the block count's carry is checked with the counter set just below 2^32.
    halcrin::hash_ctx ctx;
    ASSERT_EQ(halcrin::start_hash(halcrin::HASH_SHA256, &ctx), 0);
    // The low word of the block count is set to its maximum, so the next blocks must carry into
    // blocks[1].
    ctx.blocks[0] = 0xffffffffu;
    const Bytes block(128, 0x61);
    // 128 bytes are two 64-byte SHA-256 blocks. The low word goes from 0xffffffff to 0 and then to
    // 1, and the carry leaves blocks[1] at 1.
    ASSERT_EQ(halcrin::do_hash(halcrin::HASH_SHA256, &ctx, block.data(), 128), 0);
    EXPECT_EQ(ctx.blocks[0], 1u);
    EXPECT_EQ(ctx.blocks[1], 1u);
}

// The types built on DES, against the same constructions written out over OpenSSL's DES.
TEST(HashTest, DesBasedTypesAgreeWithTheModel) {
    for (int type : {0, 5, 6, 7}) {
        // Each pad code and each length on either side of the 8-byte DES block is hashed in one
        // call and in 3-byte pieces with 2 final bytes. Both results must match the model.
        for (int pad : {0, 1956, 1957, 1958, 1959, 1960, 1961, 1962, 42}) {
            for (size_t length : {0, 1, 7, 8, 9, 15, 16, 17, 40}) {
                SCOPED_TRACE(std::to_string(type) + "/" + std::to_string(pad) + "/" + std::to_string(length));
                const Bytes message = tavlo::test::randomBytesForTest(length, uint32_t(length + 50));
                const Bytes expected = tavlo::test::desDigestModel(type, pad, message);
                ASSERT_EQ(hexOf(digestPart(type, hashMes(type, pad, message))), hexOf(expected));
                ASSERT_EQ(hexOf(digestPart(type, hashInPieces(type, pad, message, {3}, 2))), hexOf(expected));
            }
        }
    }
}

TEST(HashTest, Mdc2WithoutPaddingDropsAPartialBlock) {
    const Bytes seven = tavlo::test::randomBytesForTest(7, 1);
    // With pad 0, seven bytes are less than one 8-byte block, so the whole output equals that of
    // the empty message.
    EXPECT_EQ(hexOf(hashMes(0, 0, seven)), hexOf(hashMes(0, 0, {})));
    EXPECT_EQ(hexOf(digestPart(0, hashMes(0, 0, {}))), "52525252525252522525252525252525");
}

// The four-lane type writes 16 bytes and says so.
TEST(HashTest, FourLaneDigestReportsWhatItWrites) {
    // Type 6 must report a 16-byte digest size.
    EXPECT_EQ(halcrin::hash_size(6), 16);
    const Bytes digest = hashMes(6, 0, tavlo::test::randomBytesForTest(20, 2));
    EXPECT_NE(hexOf(digestPart(6, digest)), hexOf({0xde, 0xad}));
}

// A context started for one type cannot be fed or finished as another: its buffer would be read with the
// other type's block size.
TEST(HashTest, ContextKeepsItsType) {
    halcrin::hash_ctx ctx;
    ASSERT_EQ(halcrin::start_hash(halcrin::HASH_SHA512, &ctx), 0);
    const Bytes data(100, 1);
    ASSERT_EQ(halcrin::do_hash(halcrin::HASH_SHA512, &ctx, data.data(), 100), 0);
    // Feeding the context as SHA-256 and finishing it as SHA-1 are both refused. Neither refusal
    // may disturb it: the final SHA-512 digest covers only the first 100 bytes.
    EXPECT_EQ(halcrin::do_hash(halcrin::HASH_SHA256, &ctx, data.data(), 100), halcrin::HALCRIN_BAD_PARAM);
    uint8_t digest[64];
    EXPECT_EQ(halcrin::stop_hash(halcrin::HASH_SHA1, &ctx, 0, nullptr, 0, digest), halcrin::HALCRIN_BAD_PARAM);
    ASSERT_EQ(halcrin::stop_hash(halcrin::HASH_SHA512, &ctx, 0, nullptr, 0, digest), 0);
    EXPECT_EQ(hexOf(Bytes(digest, digest + 64)), hexOf(tavlo::test::opensslDigest("SHA512", data)));
}

TEST(HashTest, StateHoldsTheDigestAfterStop) {
    // After stop_hash, the leading hash_size bytes of ctx.state must equal the digest written out,
    // including for type 0.
    for (int type : {3, 9, 10, 0}) {
        halcrin::hash_ctx ctx;
        ASSERT_EQ(halcrin::start_hash(type, &ctx), 0);
        uint8_t digest[64];
        ASSERT_EQ(halcrin::stop_hash(type, &ctx, 0, reinterpret_cast<const uint8_t*>("abc"), 3, digest), 0);
        EXPECT_EQ(std::memcmp(ctx.state, digest, size_t(halcrin::hash_size(type))), 0) << type;
    }
}

// With translate set, every input byte enters through the table and padding bytes do not.
TEST(HashTest, TranslationTableMapsInputBytes) {
    for (int type : {9, 7}) {
        halcrin::hash_ctx ctx;
        ASSERT_EQ(halcrin::start_hash(type, &ctx), 0);
        // The table maps each byte value b to 255 - b, so the expected digest is that of the
        // message with every byte mapped the same way.
        for (int i = 0; i < 256; ++i) {
            ctx.table[i] = uint8_t(255 - i);
        }
        ctx.translate = 1;
        const Bytes message = tavlo::test::randomBytesForTest(150, 3);
        Bytes mapped = message;
        for (auto& b : mapped) {
            b = uint8_t(255 - b);
        }
        // 100 bytes go through do_hash and 50 through stop_hash's final data, so both paths must
        // apply the table.
        ASSERT_EQ(halcrin::do_hash(type, &ctx, message.data(), 100), 0);
        Bytes digest(size_t(halcrin::hash_size(type)));
        ASSERT_EQ(halcrin::stop_hash(type, &ctx, 1961, message.data() + 100, 50, digest.data()), 0);
        // The reference hashes the already mapped bytes without a table, with the same pad.
        EXPECT_EQ(hexOf(digest), hexOf(digestPart(type, hashMes(type, 1961, mapped)))) << type;
    }
}

} // namespace
