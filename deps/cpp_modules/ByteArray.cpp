/*
 * Holds the owning byte buffer and the hex, base64, decimal and little-endian codecs built on it.
 * ByteArray keeps a heap array with 32-bit size and capacity. Every path that drops or replaces an
 * array goes through replaceArray, which wipes the whole capacity before freeing it. Appends grow
 * the array geometrically, while assign and the copying constructors allocate exactly the size
 * needed. The codecs build their results through append and report bad input with the foundation
 * exceptions.
 */
#include "deps/cpp_modules/ByteArray.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include <QByteArray>

#include "deps/cpp_modules/exceptions.h"

namespace {

// A function pointer the compiler cannot see through, so the wipe of memory about to be freed stays.
void* (*const volatile wipeMemset)(void*, int, size_t) = std::memset;

const char hexLower[] = "0123456789abcdef";
const char hexUpper[] = "0123456789ABCDEF";
const char base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The buffer counts its bytes in 32 bits; a size beyond that cannot be held, just as memory that cannot be had.
uint32_t checkedSize(size_t n) {
    if (n > UINT32_MAX)
        throw std::bad_alloc();
    return static_cast<uint32_t>(n);
}

uint32_t rangeSize(const byte* begin_, const byte* end_) {
    return checkedSize(static_cast<size_t>(end_ - begin_));
}

// Growth rule for append: double the capacity plus 16, at least what is needed, capped at
// UINT32_MAX. With capacity 10 and 11 needed it gives 36; an empty array taking 4 bytes gets 16.
uint32_t grownCapacity(uint32_t capacity, uint32_t needed) {
    uint64_t grown = 2ull * capacity + 16;
    if (grown < needed)
        grown = needed;
    if (grown > UINT32_MAX)
        grown = UINT32_MAX;
    return static_cast<uint32_t>(grown);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    throw bad_parameter("non-hex char found");
}

// The NUL test is needed because strchr also finds the alphabet's terminating NUL, which would
// otherwise decode as 64.
int base64Value(char c) {
    const char* p = std::strchr(base64Alphabet, c);
    if (c == '\0' || p == nullptr)
        throw base64::bad_format();
    return static_cast<int>(p - base64Alphabet);
}

} // namespace

void secureWipe(void* data, size_t size) {
    if (data != nullptr && size != 0)
        wipeMemset(data, 0, size);
}

// A zero size allocates nothing: buf stays null and capacity 0.
ByteArray::ByteArray(size_t n, byte fill) : Slice(), capacity(0) {
    const uint32_t count = checkedSize(n);
    if (count == 0)
        return;
    buf = new byte[count];
    std::memset(buf, fill, count);
    s = count;
    capacity = count;
}

ByteArray::ByteArray(const ConstSlice& other) : Slice(), capacity(0) {
    assign(other.begin(), other.end());
}

ByteArray::ByteArray(const ByteArray& other) : Slice(), capacity(0) {
    assign(other.begin(), other.end());
}

// Takes the other's array without copying and leaves the other empty, so its destructor has
// nothing to wipe or free.
ByteArray::ByteArray(ByteArray&& other) noexcept : Slice(other.buf, other.s), capacity(other.capacity) {
    other.buf = nullptr;
    other.s = 0;
    other.capacity = 0;
}

ByteArray::ByteArray(const byte* begin_, const byte* end_) : Slice(), capacity(0) {
    TAVLO_ASSERT(begin_ <= end_, "begin_<=end_");
    assign(begin_, end_);
}

ByteArray::~ByteArray() {
    replaceArray(nullptr, 0);
}

ByteArray& ByteArray::operator=(const ByteArray& other) {
    if (this != &other)
        assign(other.begin(), other.end());
    return *this;
}

// Wipes and frees this array first, then takes the other's array, size and capacity, leaving the
// other empty.
ByteArray& ByteArray::operator=(ByteArray&& other) noexcept {
    if (this != &other) {
        replaceArray(other.buf, other.capacity);
        s = other.s;
        other.buf = nullptr;
        other.s = 0;
        other.capacity = 0;
    }
    return *this;
}

// Releases the current array (wiped) and takes the given one; the size is the caller's business.
void ByteArray::replaceArray(byte* array, uint32_t newCapacity) {
    if (buf != nullptr) {
        secureWipe(buf, capacity);
        delete[] buf;
    }
    buf = array;
    capacity = newCapacity;
}

// Grows to exactly n, keeping the s bytes and wiping the old array; n at or below the capacity
// does nothing, so reserve never shrinks.
void ByteArray::reserve(size_t n) {
    TAVLO_ASSERT(buf != nullptr || s == 0, "buf!=0 || s==0");
    if (n <= capacity)
        return;
    const uint32_t newCapacity = checkedSize(n);
    byte* array = new byte[newCapacity];
    if (s != 0)
        std::memcpy(array, buf, s);
    replaceArray(array, newCapacity);
}

// Zero frees the array entirely. Growing reserves exactly n and zero-fills the tail, so 3 to 5
// bytes adds two zeros. Shrinking only lowers s; the old bytes stay until the array is released.
void ByteArray::resize(size_t newSize) {
    const uint32_t n = checkedSize(newSize);
    if (n == 0) {
        replaceArray(nullptr, 0);
        s = 0;
        return;
    }
    if (n > s) {
        reserve(n);
        TAVLO_ASSERT(buf != nullptr, "buf!=0");
        std::memset(buf + s, 0, n - s);
    }
    s = n;
}

void ByteArray::append(const byte* begin_, const byte* end_) {
    TAVLO_ASSERT(begin_ <= end_, "begin_<=end_");
    TAVLO_ASSERT(buf != nullptr || s == 0, "buf!=0 || s==0");
    const uint32_t k = rangeSize(begin_, end_);
    if (k == 0)
        return;
    if (capacity - s >= k) {
        // The source may lie inside this buffer, but never inside [s, s + k).
        std::memmove(buf + s, begin_, k);
        s += k;
        return;
    }
    // Summed in 64 bits, so that s + k above UINT32_MAX throws instead of wrapping. Example: s 4,
    // k 10, capacity 8 give total 14 and a new capacity of 32.
    const uint64_t total = uint64_t(s) + k;
    if (total > UINT32_MAX)
        throw std::bad_alloc();
    const uint32_t newCapacity = grownCapacity(capacity, static_cast<uint32_t>(total));
    byte* array = new byte[newCapacity];
    if (s != 0)
        std::memcpy(array, buf, s);
    std::memcpy(array + s, begin_, k); // the old array, if it is the source, is still alive here
    replaceArray(array, newCapacity);
    s += k;
}

void ByteArray::appendInt32BE(uint32_t value) {
    // append's growth rule (2 x capacity + 16) always covers four more bytes.
    const byte bytes[4] = {byte(value >> 24), byte(value >> 16), byte(value >> 8), byte(value)};
    append(bytes, bytes + 4);
}

// Unlike appendInt32BE this never grows: the four bytes must already lie within the size.
// 0x01020304 at index 2 sets bytes 2 to 5 to 01 02 03 04.
void ByteArray::putInt32BE(uint32_t index, uint32_t value) {
    TAVLO_ASSERT(buf != nullptr, "buf!=0");
    TAVLO_ASSERT(uint64_t(index) + 4 <= s, "index+4<=s");
    buf[index] = byte(value >> 24);
    buf[index + 1] = byte(value >> 16);
    buf[index + 2] = byte(value >> 8);
    buf[index + 3] = byte(value);
}

// An empty or reversed range empties the buffer and frees its array. A longer range than the
// capacity gets a new array of exactly k bytes. One that fits reuses the array, with memmove,
// since the range may lie in this buffer.
void ByteArray::assign(const byte* begin_, const byte* end_) {
    if (!(begin_ < end_)) {
        replaceArray(nullptr, 0);
        s = 0;
        return;
    }
    const uint32_t k = rangeSize(begin_, end_);
    if (capacity < k) {
        byte* array = new byte[k];
        std::memcpy(array, begin_, k);
        replaceArray(array, k);
    } else {
        std::memmove(buf, begin_, k);
    }
    s = k;
}

// Zero sizes match without memcmp, since either buf may then be null.
bool operator==(const ConstSlice& a, const ConstSlice& b) {
    if (a.s != b.s)
        return false;
    return a.s == 0 || std::memcmp(a.buf, b.buf, a.s) == 0;
}

std::string toHex(const ConstSlice& bytes, bool upperCase) {
    const char* digits = upperCase ? hexUpper : hexLower;
    std::string text;
    text.reserve(size_t(bytes.s) * 2);
    for (uint32_t i = 0; i < bytes.s; ++i) {
        text.push_back(digits[bytes.buf[i] >> 4]);
        text.push_back(digits[bytes.buf[i] & 0x0F]);
    }
    return text;
}

// Whitespace is skipped between pairs but not inside one: "0a ff" gives 0x0a 0xff, "0 a" throws on
// the space, and "abc" throws for the odd digit.
ByteArray fromHex(const std::string& text) {
    ByteArray result;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || c == '\n' || c == '\t') {
            ++i;
            continue;
        }
        if (text.size() - i < 2)
            throw bad_parameter("hex digits should come in pairs");
        const int high = hexValue(c);
        const int low = hexValue(text[i + 1]);
        result.append(byte(high * 16 + low));
        i += 2;
    }
    return result;
}

// Three bytes become four characters. With lineBreaks a newline follows every 16 groups (64
// characters), and one more ends the text, so even empty input gives one newline.
std::string base64Encode(const ByteArray& bytes, bool lineBreaks) {
    std::string text;
    text.reserve((size_t(bytes.s) + 2) / 3 * 4 + (lineBreaks ? bytes.s / 48 + 2 : 0));
    uint32_t i = 0;
    uint32_t groups = 0;
    for (; i + 3 <= bytes.s; i += 3) {
        const uint32_t v = (uint32_t(bytes.buf[i]) << 16) | (uint32_t(bytes.buf[i + 1]) << 8) | bytes.buf[i + 2];
        text.push_back(base64Alphabet[(v >> 18) & 0x3F]);
        text.push_back(base64Alphabet[(v >> 12) & 0x3F]);
        text.push_back(base64Alphabet[(v >> 6) & 0x3F]);
        text.push_back(base64Alphabet[v & 0x3F]);
        if (lineBreaks && ++groups % 16 == 0)
            text.push_back('\n');
    }
    // One leftover byte gives two characters and "==", two give three and "="; 4 bytes therefore
    // encode to 8 characters.
    const uint32_t rest = bytes.s - i;
    if (rest == 1) {
        const uint32_t v = uint32_t(bytes.buf[i]) << 16;
        text.push_back(base64Alphabet[(v >> 18) & 0x3F]);
        text.push_back(base64Alphabet[(v >> 12) & 0x3F]);
        text.append("==");
    } else if (rest == 2) {
        const uint32_t v = (uint32_t(bytes.buf[i]) << 16) | (uint32_t(bytes.buf[i + 1]) << 8);
        text.push_back(base64Alphabet[(v >> 18) & 0x3F]);
        text.push_back(base64Alphabet[(v >> 12) & 0x3F]);
        text.push_back(base64Alphabet[(v >> 6) & 0x3F]);
        text.push_back('=');
    }
    if (lineBreaks)
        text.push_back('\n');
    return text;
}

// Whitespace is skipped anywhere and characters outside the alphabet throw. The first '=' ends
// decoding; it needs at least two characters of the current group, and nothing after it is read.
ByteArray base64Decode(const std::string& text) {
    ByteArray work;
    // Room for as many bytes as the text has characters, which the result never exceeds; beyond 32 bits the
    // appends find out whether the result itself fits.
    work.reserve(std::min<size_t>(text.size(), UINT32_MAX));
    uint32_t accumulator = 0;
    int count = 0;
    for (const char c : text) {
        if (c == '\t' || c == '\n' || c == '\r' || c == ' ')
            continue;
        if (c == '=') {
            if (count < 2)
                throw base64::bad_format();
            // Two characters carry 12 bits, whose top 8 form one byte; three carry 18 bits, giving
            // bits 17 to 10 and 9 to 2.
            if (count == 2) {
                work.append(byte(accumulator >> 4));
            } else {
                work.append(byte(accumulator >> 10));
                work.append(byte(accumulator >> 2));
            }
            // The copy has a capacity of exactly its size, and the oversized work array is wiped
            // as it goes out of scope.
            return ByteArray(static_cast<ConstSlice>(work));
        }
        accumulator = ((accumulator << 6) | uint32_t(base64Value(c))) & 0xFFFFFF;
        if (++count == 4) {
            work.append(byte(accumulator >> 16));
            work.append(byte(accumulator >> 8));
            work.append(byte(accumulator));
            count = 0;
            accumulator = 0;
        }
    }
    return ByteArray(static_cast<ConstSlice>(work));
}

std::string byteToHex(uint8_t value) {
    const char digits[2] = {hexUpper[value >> 4], hexUpper[value & 0x0F]};
    return std::string(digits, 2);
}

// Uppercase, with leading zero bytes dropped but at least one byte kept: 5 gives "05", 0x100 gives
// "0100", 0x1234 gives "1234".
std::string intToHex(uint32_t value) {
    std::string text = byteToHex(uint8_t(value));
    while (value >= 256) {
        value >>= 8;
        text = byteToHex(uint8_t(value)) + text;
    }
    return text;
}

// Sixteen characters hold the longest value, "-2147483648", plus the terminator.
std::string longToString(int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%li", static_cast<long>(value));
    return text;
}

std::string ulongToString(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(value));
    return text;
}

// Least significant byte first: 01 02 03 04 reads as 0x04030201. Each byte goes through the
// checked operator[], so index + 3 must be below the size.
uint32_t readUInt32LE(const ConstSlice& bytes, uint32_t index) {
    return uint32_t(bytes[index]) | (uint32_t(bytes[index + 1]) << 8) | (uint32_t(bytes[index + 2]) << 16) |
           (uint32_t(bytes[index + 3]) << 24);
}

void appendUInt32LE(ByteArray& out, uint32_t value) {
    const byte bytes[4] = {byte(value), byte(value >> 8), byte(value >> 16), byte(value >> 24)};
    out.append(bytes, bytes + 4);
}

ConstSlice sliceFrom(const ByteArray& bytes, uint32_t offset) {
    TAVLO_ASSERT(offset <= bytes.s, "offset<=s");
    return ConstSlice(bytes.buf + offset, bytes.s - offset);
}

// The view points into the QByteArray's storage and is valid only while it lives unchanged.
ConstSlice sliceOf(const QByteArray& bytes) {
    return ConstSlice(reinterpret_cast<const byte*>(bytes.constData()), static_cast<size_t>(bytes.size()));
}

QByteArray toQByteArray(const ConstSlice& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.buf), static_cast<qsizetype>(bytes.s));
}
