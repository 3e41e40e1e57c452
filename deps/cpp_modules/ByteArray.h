#pragma once

#include <string>

#include "deps/cpp_modules/ByteArray_main.h"

class QByteArray;

bool operator==(const ConstSlice& a, const ConstSlice& b);
inline bool operator!=(const ConstSlice& a, const ConstSlice& b) {
    return !(a == b);
}

// Text codecs.
std::string toHex(const ConstSlice& bytes, bool upperCase = false);
ByteArray fromHex(const std::string& text);
std::string base64Encode(const ByteArray& bytes, bool lineBreaks = false);
ByteArray base64Decode(const std::string& text);
std::string byteToHex(uint8_t value);
std::string intToHex(uint32_t value);
std::string longToString(int32_t value);
std::string ulongToString(uint32_t value);

// 32-bit little-endian access; the big-endian forms are members of ByteArray. Byte orders are part of the
// wire formats and must not be swapped.
uint32_t readUInt32LE(const ConstSlice& bytes, uint32_t index);
void appendUInt32LE(ByteArray& out, uint32_t value);

// The bytes from offset to the end.
ConstSlice sliceFrom(const ByteArray& bytes, uint32_t offset);

// Bridges to Qt's byte array.
ConstSlice sliceOf(const QByteArray& bytes);
QByteArray toQByteArray(const ConstSlice& bytes);
