/*
 * Tests ByteArray, a growable byte buffer with fields buf, s (size) and capacity, along with the
 * ConstSlice and Slice views over bytes, the 32-bit big- and little-endian helpers and the
 * QByteArray bridges. The plain tests pin the capacity rules for append, resize, reserve, copy and
 * assign, including ranges that point into the buffer itself. The death tests match the text of
 * each fatal precondition check, and the last two tests use sizes of 4 GiB or more. Views of such
 * sizes are fatal, while buffers of such sizes throw std::bad_alloc and leave the buffer
 * unchanged.
 */
#include <cstdint>
#include <cstring>
#include <new>

#include <QByteArray>

#include <gtest/gtest.h>

#include "deps/cpp_modules/ByteArray.h"

namespace {

ByteArray bytesOf(const char* text) {
    // Takes the strlen bytes only, so the terminating zero is not part of the buffer.
    return ByteArray(reinterpret_cast<const byte*>(text), reinterpret_cast<const byte*>(text) + std::strlen(text));
}

TEST(ByteArray, EmptyBufferHasNoArray) {
    ByteArray empty;
    EXPECT_EQ(empty.buf, nullptr);
    EXPECT_EQ(empty.s, 0u);
    EXPECT_EQ(empty.capacity, 0u);
    ByteArray filled(3, 0xAB);
    EXPECT_EQ(filled.capacity, 3u);
    EXPECT_EQ(toHex(filled), "ababab");
}

// Growth: the larger of 2 x capacity + 16 and the size needed.
TEST(ByteArray, AppendGrowthRule) {
    // Each case is a start size, an appended count and the expected capacity, where capacity is
    // max(2 x capacity + 16, needed). For example, {16, 1} gives max(48, 17) = 48, and {48, 100}
    // gives max(112, 148) = 148.
    struct Case {
        uint32_t start;
        uint32_t append;
        uint32_t capacity;
    } cases[] = {{0, 5, 16}, {0, 20, 20}, {16, 1, 48}, {48, 100, 148}};
    for (const Case& c : cases) {
        ByteArray b;
        if (c.start != 0) {
            ByteArray full(c.start, 1);
            // A copy gets capacity equal to its size, so the ASSERT below can rely on capacity ==
            // start.
            b = full;
        }
        ASSERT_EQ(b.capacity, c.start);
        ByteArray extra(c.append, 7);
        b.append(extra.begin(), extra.end());
        EXPECT_EQ(b.capacity, c.capacity) << c.start << "+" << c.append;
        EXPECT_EQ(b.s, c.start + c.append);
        EXPECT_EQ(b[b.s - 1], 7);
    }
}

TEST(ByteArray, ResizeReleasesOnlyAtZero) {
    ByteArray b(100, 1);
    b.resize(10);
    EXPECT_EQ(b.s, 10u);
    EXPECT_EQ(b.capacity, 100u);
    b.resize(12);
    EXPECT_EQ(b.capacity, 100u);
    // Growing within the existing capacity still zero-fills the new bytes.
    EXPECT_EQ(b[10], 0);
    EXPECT_EQ(b[11], 0);
    b.resize(0);
    EXPECT_EQ(b.buf, nullptr);
    EXPECT_EQ(b.capacity, 0u);
    b.resize(3);
    EXPECT_EQ(b.capacity, 3u); // exactly what is asked
    EXPECT_EQ(toHex(b), "000000");
}

TEST(ByteArray, ReserveNeverShrinks) {
    ByteArray b = bytesOf("abc");
    b.reserve(2);
    EXPECT_EQ(b.capacity, 3u);
    b.reserve(50);
    EXPECT_EQ(b.capacity, 50u);
    EXPECT_EQ(b, bytesOf("abc"));
}

TEST(ByteArray, CopyHasCapacityOfSize) {
    ByteArray b = bytesOf("hello");
    b.reserve(64);
    ByteArray copy(b);
    EXPECT_EQ(copy.capacity, 5u);
    EXPECT_EQ(copy, b);
    // The copy owns its own array rather than sharing b's.
    EXPECT_NE(copy.buf, b.buf);
}

TEST(ByteArray, AppendingOwnRangeIsSafe) {
    // Growing reallocates; the source still points into the old array.
    ByteArray b = bytesOf("abcdef");
    ASSERT_EQ(b.capacity, 6u);
    // Six bytes are full, so appending five forces growth to max(28, 11) = 28 while the source
    // range still points into the old array.
    b.append(b.begin() + 1, b.end());
    EXPECT_EQ(b, bytesOf("abcdefbcdef"));
    // Without growth.
    b.reserve(100);
    b.append(b.begin(), b.begin() + 3);
    EXPECT_EQ(b, bytesOf("abcdefbcdefabc"));
    // A whole buffer appended to itself, repeatedly.
    ByteArray d = bytesOf("xy");
    // Five doublings of two bytes give 2 x 32 = 64 bytes, and the last byte is still 'y'.
    for (int i = 0; i < 5; ++i)
        d.append(d.begin(), d.end());
    EXPECT_EQ(d.s, 64u);
    EXPECT_EQ(d[63], 'y');
}

TEST(ByteArray, AssignFromOverlappingRange) {
    ByteArray b = bytesOf("0123456789");
    b.assign(b.begin() + 2, b.begin() + 6);
    EXPECT_EQ(b, bytesOf("2345"));
    // Assigning fewer bytes keeps the old capacity.
    EXPECT_EQ(b.capacity, 10u);
    // An empty range releases the array, just as resize(0) does.
    b.assign(b.begin(), b.begin());
    EXPECT_EQ(b.buf, nullptr);
    EXPECT_EQ(b.capacity, 0u);
    ByteArray c = bytesOf("ab");
    c = c; // self-assignment keeps the bytes
    EXPECT_EQ(c, bytesOf("ab"));
}

TEST(ByteArray, EqualityNeedsSameSize) {
    EXPECT_EQ(ByteArray(), ByteArray());
    EXPECT_NE(bytesOf("abc"), bytesOf("ab"));
    EXPECT_NE(bytesOf("ab"), bytesOf("abc"));
    EXPECT_NE(bytesOf("abc"), bytesOf("abd"));
    EXPECT_EQ(bytesOf("abc"), bytesOf("abc"));
    // Buffers and views compare either way round.
    const ByteArray abc = bytesOf("abc");
    // ConstSlice comparison works with the buffer on either side, and unequal sizes compare
    // unequal.
    EXPECT_TRUE(abc == ConstSlice(abc.buf, 3));
    EXPECT_TRUE(ConstSlice(abc.buf, 2) != abc);
}

TEST(ByteArray, Int32ByteOrders) {
    ByteArray b(4);
    b.putInt32BE(0, 0x01020304);
    EXPECT_EQ(toHex(b), "01020304");
    ByteArray le;
    appendUInt32LE(le, 0x01020304);
    EXPECT_EQ(toHex(le), "04030201");
    EXPECT_EQ(readUInt32LE(le, 0), 0x01020304u);
    ByteArray be;
    be.appendInt32BE(0xA1B2C3D4);
    EXPECT_EQ(toHex(be), "a1b2c3d4");
    // The first append to an empty buffer reserves max(0 x 2 + 16, 4) = 16.
    EXPECT_EQ(be.capacity, 16u);
    ByteArray mid(8);
    mid.putInt32BE(4, 0xFFFFFFFF);
    EXPECT_EQ(toHex(mid), "00000000ffffffff");
}

TEST(ByteArray, SlicesAndQtBridges) {
    ByteArray b = bytesOf("abcdef");
    EXPECT_EQ(ByteArray(sliceFrom(b, 2)), bytesOf("cdef"));
    // An offset equal to the size gives an empty view, while one past it is fatal.
    EXPECT_EQ(sliceFrom(b, 6).s, 0u);
    const QByteArray q("\x00\x01\xff", 3);
    const ConstSlice view = sliceOf(q);
    EXPECT_EQ(static_cast<const void*>(view.buf), static_cast<const void*>(q.constData()));
    EXPECT_EQ(view.s, 3u);
    EXPECT_EQ(toQByteArray(view), q);
    EXPECT_TRUE(toQByteArray(ConstSlice()).isEmpty());
    Slice writable = b;
    writable[0] = 'z';
    ConstSlice readOnly = writable;
    EXPECT_EQ(readOnly[0], 'z');
}

TEST(ByteArray, MovedFromIsEmpty) {
    ByteArray a = bytesOf("secret");
    ByteArray b(std::move(a));
    EXPECT_EQ(b, bytesOf("secret"));
    EXPECT_EQ(a.buf, nullptr); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(a.s, 0u);
}

// The fatal checks, with the texts that name them.
TEST(ByteArrayDeathTest, PreconditionsAreFatal) {
    ByteArray b = bytesOf("abc");
    const ByteArray& cb = b;
    ConstSlice view = cb;
    Slice slice = b;
    ByteArray empty;
    // The second argument is a regular expression matched against the assertion text, which is why
    // the plus sign is escaped below.
    EXPECT_DEATH(view[3], "index<s");
    EXPECT_DEATH(slice[3], "index<s");
    EXPECT_DEATH(ConstSlice()[0], "buf!=0");
    EXPECT_DEATH(b.putInt32BE(0, 1), "index\\+4<=s");
    EXPECT_DEATH(empty.putInt32BE(0, 1), "buf!=0");
    EXPECT_DEATH(readUInt32LE(view, 0), "index<s");
    EXPECT_DEATH(ConstSlice(b.begin() + 2, b.begin()), "begin_<=end_");
    EXPECT_DEATH(b.append(b.begin() + 2, b.begin()), "begin_<=end_");
    EXPECT_DEATH(sliceFrom(b, 4), "offset<=s");
}

// Sizes of 4 GiB and more. The ranges are made of addresses alone and nothing beyond the first bytes is ever
// read, so no gigabytes are needed; cut to 32 bits, each would be a small, valid-looking size.
size_t fourGibibytesPlus(size_t extra) {
    return (size_t(1) << 32) + extra;
}

const byte* beyond(const byte* begin, size_t length) {
    // The address is formed by integer addition, so nothing past the eight real bytes is
    // dereferenced.
    return reinterpret_cast<const byte*>(reinterpret_cast<uintptr_t>(begin) + length);
}

TEST(ByteArrayDeathTest, ViewsOfFourGibibytesOrMoreAreFatal) {
    // A static array gives a fixed address, and its eight bytes are the only ones that could be
    // touched.
    static byte bytes[8] = {};
    for (const size_t length : {fourGibibytesPlus(0), fourGibibytesPlus(5)}) {
        SCOPED_TRACE(length);
        // Each view constructor, by length, by end pointer or from a QByteArray, must reject the
        // size before cutting it to 32 bits.
        EXPECT_DEATH(ConstSlice(bytes, length), "size<=UINT32_MAX");
        EXPECT_DEATH(ConstSlice(bytes, beyond(bytes, length)), "size<=UINT32_MAX");
        EXPECT_DEATH(Slice(bytes, length), "size<=UINT32_MAX");
        EXPECT_DEATH(sliceOf(QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), qsizetype(length))),
                     "size<=UINT32_MAX");
    }
    // The largest 32-bit size is still a size.
    EXPECT_EQ(ConstSlice(bytes, size_t(UINT32_MAX)).size(), UINT32_MAX);
    // The bound is inclusive: exactly UINT32_MAX bytes is accepted from a length or from an end
    // pointer.
    EXPECT_EQ(ConstSlice(bytes, beyond(bytes, UINT32_MAX)).size(), UINT32_MAX);
}

TEST(ByteArray, BuffersOfFourGibibytesOrMoreAreRefusedAndLeaveTheBufferAsItWas) {
    static const byte bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const size_t length = fourGibibytesPlus(5);
    ByteArray b = bytesOf("abc");
    // Refusal happens before any copy, so the bytes beyond the eight real ones are never read.
    EXPECT_THROW(b.append(bytes, beyond(bytes, length)), std::bad_alloc);
    EXPECT_THROW(b.assign(bytes, beyond(bytes, length)), std::bad_alloc);
    EXPECT_THROW(b.reserve(length), std::bad_alloc);
    EXPECT_THROW(b.resize(length), std::bad_alloc);
    // None of the four refused calls changed the size or contents.
    EXPECT_EQ(b, bytesOf("abc"));
    EXPECT_THROW(static_cast<void>(ByteArray(bytes, beyond(bytes, length))), std::bad_alloc);
    // Constructors throw as well, for both a range and a fill size.
    EXPECT_THROW(static_cast<void>(ByteArray(length)), std::bad_alloc);
}

} // namespace
