#pragma once

#include <QString>
#include <vector>

#include "deps/cpp_modules/ByteArray.h"
#include "protocol/message.h"

namespace messagetest {

// One field as a client or the server writes it: an INTEGER, or an OCTET STRING holding bytes or UTF-8 text.
struct Field {
    int key;
    bool integer;
    uint32_t number;
    ByteArray value;
    QString text; // null unless the value is text
};

Field integerField(int key, uint32_t number);
Field bytesField(int key, const ByteArray& value);
Field textField(int key, const QString& text);

// A message of one type of the protocol, fields in the order the sender writes them.
struct MessageCase {
    const char* name;
    int type;
    std::vector<Field> fields;

    MessageBuilder builder() const;
};

// Every message type of the protocol, with optional fields both present and absent, and values of
// realistic sizes; the certificate list holds two certificates made by OpenSSL.
const std::vector<MessageCase>& messageCases();

} // namespace messagetest
