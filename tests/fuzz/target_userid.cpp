// A user id and a password as typed: the id's classification (Tavlo number, CPR number or alias) and the
// alias check, through PasswordHash as the login uses them, and validateUserName by itself.
#include <cstring>
#include <string>

#include <QString>

#include "protocol/passwordhash.h"
#include "protocol/validation.h"
#include "tests/fuzz/fuzztargets.h"

namespace tavlo {
namespace fuzz {

namespace {

bool passes(const QString& userId) {
    try {
        validateUserName(userId);
        return true;
    } catch (const invalidUserName&) {
        return false;
    }
}

void classify(const QString& userId, const QString& password) {
    const bool valid = passes(userId);
    try {
        const PasswordHash hash(userId, password);
        TAVLO_FUZZ_CHECK(hash.hash().size() == 33);
        TAVLO_FUZZ_CHECK(hash.secretKind() == 1 || hash.secretKind() == 2);
        switch (hash.hash()[0]) {
        case 'D':
            TAVLO_FUZZ_CHECK(hash.userId().size() == 9);
            break;
        case 'C':
            TAVLO_FUZZ_CHECK(hash.userId().size() == 10);
            break;
        case 'A':
            TAVLO_FUZZ_CHECK(valid);
            break;
        default:
            TAVLO_FUZZ_CHECK(false);
        }
    } catch (const invalidUserName&) {
        // Only an alias is checked, and then by the same rule.
        TAVLO_FUZZ_CHECK(!valid);
    }
}

} // namespace

// The input is the id and the password, split at the first zero byte. Both are tried as UTF-8 (as pasted
// text arrives) and the id also as raw UTF-16, which reaches unpaired surrogates and every code unit.
void fuzzUserId(const uint8_t* data, size_t size) {
    if (size > INT32_MAX)
        return;
    const char* text = reinterpret_cast<const char*>(data);
    size_t split = 0;
    while (split < size && data[split] != 0)
        ++split;
    const QString password =
        split < size ? QString::fromUtf8(text + split + 1, qsizetype(size - split - 1)) : QString();
    classify(QString::fromUtf8(text, qsizetype(split)), password);
    std::u16string units(split / 2, u'\0');
    if (!units.empty())
        std::memcpy(&units[0], data, units.size() * 2);
    classify(QString::fromStdU16String(units), password);
}

} // namespace fuzz
} // namespace tavlo
