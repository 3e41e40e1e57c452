#pragma once

#include <QString>

#include "deps/cpp_modules/ByteArray.h"

// What the login makes of the user's id and password: the normalised id, the 33-byte password hash (the
// id-kind byte, then a SHA-256 digest) and the kind of secret, 1 for a password and 2 for a six-digit PIN.
//
// The id is a nine-digit Tavlo number (kind 'D'), a ten-character CPR number (kind 'C') or a self-chosen
// alias (kind 'A'), which must pass validateUserName.
class PasswordHash {
public:
    // Raises invalidUserName for an alias with a character that is not allowed.
    PasswordHash(const QString& userId, const QString& password);

    const QString& userId() const { return _userId; }
    const ByteArray& hash() const { return _hash; }
    int secretKind() const { return _secretKind; }

private:
    QString _userId;
    ByteArray _hash;
    int _secretKind;
};
