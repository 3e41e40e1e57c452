#pragma once

// Number arrays for the tests: each owns a block from map_alloc, filled with a pattern so that no function
// can rely on zeroed memory, and checks its guard word when released, so a write past the documented output
// size fails the test.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "halcrin/map.h"

namespace numtest {

using Bytes = std::vector<uint8_t>;

class Num {
public:
    explicit Num(uint32_t words) : p_(halcrin::map_alloc(words)), words_(words) {
        for (uint32_t i = 0; i < words; ++i) {
            p_[i] = 0xA5A5A5A5u;
        }
    }
    // An array holding exactly the given digits (least significant first), count word included, with the
    // spare words the caller asks for.
    static Num ofDigits(std::initializer_list<uint32_t> digits, uint32_t spare = 0) {
        Num n(static_cast<uint32_t>(digits.size()) + 1 + spare);
        n.p_[0] = static_cast<uint32_t>(digits.size());
        uint32_t i = 1;
        for (uint32_t d : digits) {
            n.p_[i++] = d;
        }
        return n;
    }
    // Big-endian bytes read by map_from_bytes into an array of exactly the documented size.
    static Num ofBytes(const Bytes& bytes) {
        Num n(static_cast<uint32_t>((bytes.size() + 3) / 4 + 1));
        EXPECT_EQ(
            halcrin::map_from_bytes(halcrin::MAP_BIG_ENDIAN, static_cast<uint32_t>(bytes.size()), bytes.data(), n.p_),
            0);
        return n;
    }
    static Num ofHex(const std::string& hex);
    // The value of the bytes written untrimmed: zeroDigits zero digits above the significant ones, counted in
    // the count word, in an array of exactly that size.
    static Num untrimmed(const Bytes& bytes, uint32_t zeroDigits) {
        const Num trimmed = ofBytes(bytes);
        Num n(trimmed.count() + zeroDigits + 1);
        for (uint32_t i = 1; i <= trimmed.count(); ++i) {
            n.p_[i] = trimmed.p_[i];
        }
        for (uint32_t i = trimmed.count() + 1; i <= trimmed.count() + zeroDigits; ++i) {
            n.p_[i] = 0;
        }
        n.p_[0] = trimmed.count() + zeroDigits;
        return n;
    }

    // The value of n in an array of the given size (at least n.count() + 1 words), for a call that writes its
    // result over an operand and needs the result's room there.
    static Num copyOf(const Num& n, uint32_t words) {
        Num copy(words);
        for (uint32_t i = 0; i <= n.count(); ++i) {
            copy.p_[i] = n.p_[i];
        }
        return copy;
    }

    Num(Num&& other) noexcept : p_(other.p_), words_(other.words_) { other.p_ = nullptr; }
    Num(const Num&) = delete;
    Num& operator=(const Num&) = delete;
    ~Num() {
        if (p_ != nullptr) {
            EXPECT_EQ(halcrin::map_free(p_), 0) << "a write went past the end of a number array";
        }
    }

    uint32_t* get() const { return p_; }
    operator uint32_t*() const { return p_; }
    uint32_t words() const { return words_; }
    uint32_t count() const { return p_[0]; }

    // The minimal big-endian bytes, by map_to_bytes.
    Bytes bytes() const {
        Bytes out(static_cast<size_t>(halcrin::map_bytelen(p_)) + 1);
        uint32_t len = 0;
        EXPECT_EQ(halcrin::map_to_bytes(halcrin::MAP_BIG_ENDIAN, out.data(), p_, &len, halcrin::MAP_ALIGN_START), 0);
        out.resize(len);
        return out;
    }
    std::string hex() const;
    bool trimmed() const { return p_[0] == 0 || p_[p_[0]] != 0; }

private:
    uint32_t* p_;
    uint32_t words_;
};

inline Bytes bytesOfHex(const std::string& hex) {
    Bytes out;
    std::string digits = hex.size() % 2 != 0 ? "0" + hex : hex;
    for (size_t i = 0; i < digits.size(); i += 2) {
        out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return out;
}

inline std::string hexOfBytes(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

inline Num Num::ofHex(const std::string& hex) {
    return ofBytes(bytesOfHex(hex));
}

inline std::string Num::hex() const {
    return hexOfBytes(bytes());
}

} // namespace numtest
