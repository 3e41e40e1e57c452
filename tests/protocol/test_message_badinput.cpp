// Damaged messages: every truncation and many mutations of valid messages of every type. Each must give a
// message or one of the reader's exceptions; nothing else, and no read outside the input, which sits in a
// heap block of exactly its size so that the address sanitizer sees any overrun.

#include <algorithm>
#include <random>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deps/cpp_modules/ByteArray.h"
#include "deps/cpp_modules/exceptions.h"
#include "protocol/message.h"
#include "tests/protocol/messagefixtures.h"
#include "tests/support/mutations.h"

namespace {

std::vector<ByteArray> validMessages() {
    std::vector<ByteArray> messages;
    for (const messagetest::MessageCase& c : messagetest::messageCases())
        messages.push_back(c.builder().buildPlain());
    return messages;
}

// Reads bytes as a message; fails the test on any outcome but a message or one of the reader's errors.
// Returns the error text, empty when a message was read.
std::string readMessage(const ByteArray& bytes) {
    static const std::regex tagError(R"(Expected tag 30 but got tag [0-9A-F]+ at position 0)");
    static const std::vector<std::string> rangeTexts = {
        "Message too short", "Unexpected end of data", "Only one- and two-byte tags are supported",
        "Indefinite length encoding is not supported", "Data sizes above 2^24 are not supported"};
    try {
        const Message message(bytes);
        EXPECT_EQ(uint32_t(message.type()), peekMessageType(bytes));
        return std::string();
    } catch (const std::out_of_range& e) {
        EXPECT_NE(std::find(rangeTexts.begin(), rangeTexts.end(), e.what()), rangeTexts.end()) << e.what();
        return e.what();
    } catch (const asn1::parse_error& e) {
        const std::string text = e.what();
        EXPECT_TRUE(text == "Expected end of data" || std::regex_match(text, tagError)) << text;
        return text;
    }
}

TEST(MessageBadInput, EveryTruncation) {
    for (const ByteArray& message : validMessages()) {
        EXPECT_EQ(readMessage(message), "");
        for (uint32_t n = 0; n < message.s; ++n) {
            const ByteArray cut(message.buf, message.buf + n);
            EXPECT_EQ(readMessage(cut), n < 4 ? "Message too short" : "Unexpected end of data") << "length " << n;
        }
    }
}

TEST(MessageBadInput, EveryByteOfTheHeadersReplaced) {
    // Every byte of the small messages, and the first 64 of the large ones, where type, SEQUENCE and the
    // first fields' headers sit.
    for (const ByteArray& message : validMessages()) {
        for (uint32_t i = 0; i < std::min<uint32_t>(message.s, 64); ++i) {
            for (const byte value : tavlo::test::derReplacements(message[i])) {
                ByteArray changed(message);
                changed[i] = value;
                readMessage(changed);
            }
        }
    }
}

TEST(MessageBadInput, RandomMutations) {
    std::mt19937 random(31337);
    const std::vector<ByteArray> messages = validMessages();
    for (int round = 0; round < 20000; ++round) {
        const ByteArray& original = messages[random() % messages.size()];
        SCOPED_TRACE("round " + std::to_string(round));
        readMessage(tavlo::test::mutate(original, random, 32));
    }
}

TEST(MessageBadInput, RandomBytes) {
    std::mt19937 random(4711);
    for (int round = 0; round < 5000; ++round) {
        std::vector<byte> bytes(random() % 40);
        for (byte& b : bytes)
            b = byte(random());
        if (bytes.size() > 4 && random() % 2)
            bytes[4] = 0x30;
        readMessage(ByteArray(bytes.data(), bytes.data() + bytes.size()));
    }
}

} // namespace
