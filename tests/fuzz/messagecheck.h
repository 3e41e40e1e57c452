#pragma once

class Message;

namespace tavlo {
namespace fuzz {

// The reading a caller may do on any message it received: every one-byte key through every getter, each of
// which must answer or refuse with the product's own error.
void readEveryField(const Message& message);

} // namespace fuzz
} // namespace tavlo
