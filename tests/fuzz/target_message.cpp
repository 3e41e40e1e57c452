// A protocol message from plain bytes, as the transport hands over a server reply: once built, every field
// must read back through each getter or be refused by it.
#include "protocol/message.h"
#include "tests/fuzz/fuzztargets.h"
#include "tests/fuzz/messagecheck.h"

namespace tavlo {
namespace fuzz {

void readEveryField(const Message& message) {
    bool missingTried = false;
    for (int key = 0; key <= 0xFF; ++key) {
        if (!message.hasTag(key)) {
            // One missing key is enough to see the refusal; an exception for each would slow the search.
            if (!missingTried)
                TAVLO_FUZZ_CHECK(!accepted([&] { message.bytes(key); }));
            missingTried = true;
            continue;
        }
        const ConstSlice value = message.bytes(key);
        // Copying reads the view to its last byte.
        const ByteArray copy(value);
        TAVLO_FUZZ_CHECK(copy == value);
        uint32_t number = 0;
        if (accepted([&] { number = message.uint(key); }))
            TAVLO_FUZZ_CHECK(value.s >= 1 && value.s <= 5);
        const QString text = message.string(key);
        TAVLO_FUZZ_CHECK(uint32_t(text.toUtf8().size()) <= value.s * 3);
    }
}

void fuzzMessage(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX)
        return;
    const ConstSlice bytes(data, uint32_t(size));
    accepted([&] {
        const Message message(bytes);
        TAVLO_FUZZ_CHECK(uint32_t(message.type()) == peekMessageType(bytes));
        readEveryField(message);
    });
}

} // namespace fuzz
} // namespace tavlo
