#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include <QString>

#include "deps/cpp_modules/ByteArray.h"

// The server protocol's messages. A plain message is the type as a little-endian 32-bit word followed by
// the body: one DER SEQUENCE of fields, each a context-specific constructed element [n] (identifier 0xA0 + n)
// holding one INTEGER or OCTET STRING. Programs name a field by its identifier byte, its key (0xA0 for [0]).
// An encrypted message carries the same body inside an encrypted frame, whose outer type word is 128.

// Message types. Client messages list their fields in the order the client writes them.
enum MessageType : int {
    // client, "auth2", plain: [2] hParams, [3] sigParams, [5] INTEGER 10, [6] version text, [7] INTEGER request
    // kind, [8] paramCert, [9] INTEGER 2
    MESSAGE_TYPE_M1 = 101,
    // server, plain: [0] SRP value A, [1] salt, [4] service provider's name, optional [7] newer version's address
    MESSAGE_TYPE_M2 = 102,
    // client, "auth2stage3", plain: [0] user id, [1] SRP value B, [2] HMAC of the user id, [4] encrypted login
    // secret, [6] INTEGER secret kind, [10] encrypted frame of the inner M3, [12] fingerprint version text,
    // optional [16] certificate hash. Inner M3, encrypted: [7] the PC identifiers.
    MESSAGE_TYPE_M3 = 103,
    // server, encrypted: [5] the certificate list
    MESSAGE_TYPE_CERTIFICATE_LIST = 106,
    // server, plain: optional [0] INTEGER info-screen code
    MESSAGE_TYPE_RETRY = 110,
    // server, plain: [0] error-code text, optional [1] INTEGER info-screen code, optional [2] text
    MESSAGE_TYPE_ABANDON = 111,
    // client, "TriggerIvr", encrypted: no fields
    MESSAGE_TYPE_TRIGGER_IVR = 112,
    // server, encrypted: [0] INTEGER status
    MESSAGE_TYPE_IVR_STATUS = 113,
    // outer type word of every encrypted frame
    MESSAGE_TYPE_ENCRYPTED = 128,
};

// A received message, read by field key. Field values are the message's own copies; a key may occur more
// than once, and every getter reads its first occurrence. A malformed message is never built: the
// constructor throws the DER reader's exception.
class Message {
public:
    // A plain message: type word, then body.
    explicit Message(const ConstSlice& bytes);
    // An encrypted frame, opened with the shared key K (EncTrans::Decrypt and its errors). The type is the
    // inner type, which the caller compares with what it expects.
    Message(const ConstSlice& frame, unsigned expectedSequence, const ConstSlice& K);

    int type() const { return _type; }
    bool hasTag(int key) const;
    // A view into this message's storage, valid while it lives.
    ConstSlice bytes(int key) const;
    // An unsigned INTEGER of up to 32 bits; a leading zero byte is allowed when the top bit would be set.
    uint32_t uint(int key) const;
    // UTF-8, up to the first zero byte.
    QString string(int key) const;

private:
    // The fields of a body, in order of appearance. Shared by every form a body arrives in.
    static std::multimap<int, ByteArray> readBody(const ConstSlice& body);
    const ByteArray& first(int key) const;

    int _type;
    std::multimap<int, ByteArray> _fields;
    // The decrypted body of a message read from a frame; empty for a plain message.
    ByteArray _body;
};

// The type word at the start of a plain message or an encrypted frame, without reading the rest.
uint32_t peekMessageType(const ConstSlice& bytes);

// A message being written: fields in the order added, each an INTEGER or an OCTET STRING.
class MessageBuilder {
public:
    explicit MessageBuilder(int type) : _type(type) {}

    void addBytes(int tag, const ConstSlice& value);
    // Minimal two's-complement form: a zero byte goes first when the top bit would be set.
    void addInteger(int tag, uint32_t value);

    // Appends the body. On failure (a field of 2^24 bytes or more) out is left as it was.
    void serialize(ByteArray& out) const;
    // Type word and body.
    ByteArray buildPlain() const;
    // The body in an encrypted frame (EncTrans::Encrypt) with this builder's type as the inner type.
    ByteArray buildEncrypted(unsigned sequence, const ConstSlice& iv, const ConstSlice& K) const;

private:
    struct Field {
        int tag;
        int innerTag;
        ByteArray value;
    };

    int _type;
    std::vector<Field> _fields;
};
