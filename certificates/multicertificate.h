#pragma once

#include <QString>

#include "certificates/didocertificate.h"
#include "deps/cpp_modules/ByteArray.h"

// One user certificate as the program passes it around: its DER and a name (the user id it was fetched for,
// or its key container). The bytes are parsed only when asked for.
class MultiCertificate {
public:
    MultiCertificate(const QString& name, const ByteArray& certificate);

    ByteArray certificateBytes() const;
    // SHA-256 of exactly the bytes held, 32 bytes: the identity of the key container and the advice file.
    ByteArray certificateHash() const;
    // A new parse at every call; throws whatever the parse throws.
    DidoCertificate didoCertificate() const;

private:
    ByteArray _certificate;
    QString _name;
};
