/*
 * Turns a user id and password into the login's normalised id, a hash made of the id kind followed
 * by a SHA-256 digest, and the kind of secret. The id is tested in a fixed order: first as a Tavlo
 * number, then as a CPR number, and otherwise it is an alias. Each kind is normalised its own way.
 * The password counts as a PIN only when it is exactly six digits. The digest covers the kind
 * byte, the id's length and UTF-8 bytes, and the password's length and UTF-16LE bytes.
 */
#include "protocol/passwordhash.h"

#include <QByteArray>

#include "halcrin/halcrinhasher.h"
#include "logging/SimpleLogManager.h"
#include "protocol/validation.h"

static Zarn::Quorvik::Logging::IQuorvikLogger* const logger =
    Zarn::Quorvik::Logging::getLogManager()->getLogger("protocol/passwordhash");

namespace {

enum class IdKind : char { Tavlo = 'D', Cpr = 'C', Alias = 'A' };

const int secretPassword = 1;
const int secretPin = 2;

bool isBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Digits, spaces, tabs and dashes, with exactly nine digits.
bool isTavloNumber(const QString& id) {
    int digits = 0;
    for (const QChar c : id) {
        if (c.isDigit())
            ++digits;
        else if (!isBlank(c) && c != QLatin1Char('-'))
            return false;
    }
    // Blanks and dashes anywhere are ignored, so "123 456-789" passes. A ten-digit CPR number
    // fails here and is tested next.
    return digits == 9;
}

// Spaces and tabs aside, nine digits and a tenth digit, letter or number, with at most one dash and only
// directly after the sixth.
bool isCprNumber(const QString& id) {
    int significant = 0;
    bool dash = false;
    for (const QChar c : id) {
        if (isBlank(c))
            continue;
        if (c == QLatin1Char('-')) {
            // A single dash is accepted only after six counted characters, as in "010203-1234".
            // The form without a dash, "0102031234", passes too.
            if (dash || significant != 6)
                return false;
            dash = true;
            continue;
        }
        if (significant == 10)
            return false;
        // The first nine significant characters must be digits, and the tenth may be any letter or
        // number.
        const bool fits = significant < 9 ? c.isDigit() : c.isLetterOrNumber();
        if (!fits)
            return false;
        ++significant;
    }
    return significant == 10;
}

QString keepOnly(const QString& id, bool (QChar::*keep)() const) {
    QString kept;
    for (const QChar c : id) {
        if ((c.*keep)())
            kept.append(c);
    }
    return kept;
}

bool isPin(const QString& password) {
    if (password.size() != 6)
        return false;
    for (const QChar c : password) {
        if (!c.isDigit())
            return false;
    }
    return true;
}

// UTF-16LE of the password, each code unit upper-cased by itself unless it is a PIN, so that the length in
// code units stays what was typed. Written straight into a buffer that wipes itself.
ByteArray passwordBytes(const QString& password, bool pin) {
    ByteArray bytes(static_cast<size_t>(password.size()) * 2);
    for (qsizetype i = 0; i < password.size(); ++i) {
        // A PIN's digits are hashed as typed. A password is upper-cased one code unit at a time,
        // so "abc" and "ABC" hash alike.
        const char16_t unit = pin ? password[i].unicode() : password[i].toUpper().unicode();
        bytes[uint32_t(i) * 2] = byte(unit);
        bytes[uint32_t(i) * 2 + 1] = byte(unit >> 8);
    }
    return bytes;
}

const char* detected(IdKind kind, bool pin) {
    switch (kind) {
    case IdKind::Tavlo:
        return pin ? "Detected Tavlo+PIN" : "Detected Tavlo+Password";
    case IdKind::Cpr:
        return pin ? "Detected CPR+PIN" : "Detected CPR+Password";
    case IdKind::Alias:
        break;
    }
    return pin ? "Detected Alias+PIN" : "Detected Alias+Password";
}

} // namespace

PasswordHash::PasswordHash(const QString& userId, const QString& password) {
    IdKind kind = IdKind::Alias;
    // The test order matters: "123456789" becomes a Tavlo number, never an alias.
    if (isTavloNumber(userId)) {
        kind = IdKind::Tavlo;
        _userId = keepOnly(userId, &QChar::isDigit);
    } else if (isCprNumber(userId)) {
        kind = IdKind::Cpr;
        _userId = keepOnly(userId, &QChar::isLetterOrNumber);
    } else {
        validateUserName(userId);
        // The alias is validated as given and only then trimmed and upper-cased.
        _userId = userId.trimmed().toUpper();
    }
    const bool pin = isPin(password);
    logger->trace(__LINE__, detected(kind, pin));

    const ByteArray passwordUtf16 = passwordBytes(password, pin);
    const QByteArray idUtf8 = _userId.toUtf8();
    Sha256 hasher;
    hasher.updateByte(byte(kind));
    // Both lengths count UTF-16 code units, even though the id's bytes are UTF-8. For the
    // password, this count is half of passwordUtf16's size.
    hasher.updateInt32LittleEndian(int32_t(_userId.size()));
    hasher.update(sliceOf(idUtf8));
    hasher.updateInt32LittleEndian(int32_t(password.size()));
    hasher.update(passwordUtf16);
    // The result is 33 bytes: the kind byte, then the 32-byte digest.
    _hash.append(byte(kind));
    _hash.append(hasher.final());
    _secretKind = pin ? secretPin : secretPassword;
}
