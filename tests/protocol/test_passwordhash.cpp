// The password hash: how ids are told apart and normalised, the PIN test and the digest, recomputed from its
// layout with OpenSSL's SHA-256; and the character check of self-chosen user names.

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include "deps/cpp_modules/ByteArray.h"
#include "deps/cpp_modules/exceptions.h"
#include "protocol/passwordhash.h"
#include "protocol/validation.h"
#include "tests/support/logcapture.h"
#include "tests/support/protocolreference.h"

namespace {

// Texts in UTF-8.
struct Case {
    const char* id;
    const char* password;
    char kind;
    const char* normalisedId;
    const char* normalisedPassword;
    const char* trace;
};

std::vector<Case> cases() {
    const char* const fullWidthDigits = "１２３４５６７８９";
    const char* const arabicIndicPin = "١٢٣٤٥٦";
    return {
        // Tavlo numbers: digits with any spaces, tabs and dashes, nine digits in all.
        {"123 456-789", "abc123", 'D', "123456789", "ABC123", "Detected Tavlo+Password"},
        {"123456789", "123456", 'D', "123456789", "123456", "Detected Tavlo+PIN"},
        {"\t-123--456 789-", "123456", 'D', "123456789", "123456", "Detected Tavlo+PIN"},
        {fullWidthDigits, "pw", 'D', fullWidthDigits, "PW", "Detected Tavlo+Password"},
        // CPR numbers: ten significant characters, a dash allowed only right after the sixth.
        {"123456-7890", "Secret", 'C', "1234567890", "SECRET", "Detected CPR+Password"},
        {"1234567890", "000000", 'C', "1234567890", "000000", "Detected CPR+PIN"},
        {" 123456 -\t7890 ", "x", 'C', "1234567890", "X", "Detected CPR+Password"},
        {"123456789A", "x", 'C', "123456789A", "X", "Detected CPR+Password"},
        {"123456789a", "x", 'C', "123456789a", "X", "Detected CPR+Password"},
        {"123456789ø", "x", 'C', "123456789ø", "X", "Detected CPR+Password"},
        // Aliases: everything else, trimmed and upper-cased.
        {"12345-67890", "x", 'A', "12345-67890", "X", "Detected Alias+Password"},
        {"123456--7890", "x", 'A', "123456--7890", "X", "Detected Alias+Password"},
        {"1234567-890", "x", 'A', "1234567-890", "X", "Detected Alias+Password"},
        {"12345678901", "x", 'A', "12345678901", "X", "Detected Alias+Password"},
        {"12345678", "x", 'A', "12345678", "X", "Detected Alias+Password"},
        {"A23456789B", "x", 'A', "A23456789B", "X", "Detected Alias+Password"},
        {" anna.hansen ", "654321", 'A', "ANNA.HANSEN", "654321", "Detected Alias+PIN"},
        {"", "", 'A', "", "", "Detected Alias+Password"},
        // Passwords: a PIN is six digits exactly and kept as typed; anything else is upper-cased unit by unit.
        {"123456789", "12345", 'D', "123456789", "12345", "Detected Tavlo+Password"},
        {"123456789", "1234567", 'D', "123456789", "1234567", "Detected Tavlo+Password"},
        {"123456789", " 12345", 'D', "123456789", " 12345", "Detected Tavlo+Password"},
        {"123456789", "12345a", 'D', "123456789", "12345A", "Detected Tavlo+Password"},
        {"123456789", arabicIndicPin, 'D', "123456789", arabicIndicPin, "Detected Tavlo+PIN"},
        {"123456789", "ß", 'D', "123456789", "ß", "Detected Tavlo+Password"},
        {"123456789", "æøå straße", 'D', "123456789", "ÆØÅ STRAßE", "Detected Tavlo+Password"},
        // A letter outside the basic plane is two code units, each left as it is.
        {"123456789", "x\U0001D4B6y", 'D', "123456789", "X\U0001D4B6Y", "Detected Tavlo+Password"},
    };
}

TEST(PasswordHash, ClassifiesNormalisesAndHashesById) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(std::string(c.id) + " / " + c.password);
        const QString normalisedId = QString::fromUtf8(c.normalisedId);
        const tavlo::test::LogCapture log;
        const PasswordHash hash(QString::fromUtf8(c.id), QString::fromUtf8(c.password));
        EXPECT_EQ(hash.userId(), normalisedId);
        const bool pin = QString::fromLatin1(c.trace).endsWith(QStringLiteral("PIN"));
        EXPECT_EQ(hash.secretKind(), pin ? 2 : 1);
        ASSERT_EQ(hash.hash().size(), 33u);
        EXPECT_EQ(toQByteArray(hash.hash()).toHex(),
                  tavlo::test::reference::passwordHash(c.kind, normalisedId, QString::fromUtf8(c.normalisedPassword))
                      .toHex());
        EXPECT_EQ(log.texts(QStringLiteral("protocol/passwordhash"), QStringLiteral("TRACE")),
                  QStringList{QString::fromLatin1(c.trace)});
    }
}

TEST(PasswordHash, SameInputSameHashOtherKindOtherHash) {
    const PasswordHash first(QStringLiteral("123456789"), QStringLiteral("hemmelig"));
    const PasswordHash second(QStringLiteral("123 456 789"), QStringLiteral("HEMMELIG"));
    EXPECT_TRUE(first.hash() == second.hash());

    // The Tavlo number typed with a letter is an alias.
    const PasswordHash alias(QStringLiteral("12345678x"), QStringLiteral("hemmelig"));
    EXPECT_EQ(alias.hash()[0], 'A');
    EXPECT_EQ(first.hash()[0], 'D');
    EXPECT_FALSE(ConstSlice(alias.hash().data() + 1, 32) == ConstSlice(first.hash().data() + 1, 32));
}

TEST(PasswordHash, AliasMustPassTheCharacterCheck) {
    const tavlo::test::LogCapture log;
    try {
        const PasswordHash hash(QStringLiteral("anna$"), QStringLiteral("x"));
        ADD_FAILURE() << "accepted";
    } catch (const invalidUserName& e) {
        EXPECT_STREQ(e.what(), "Tegnet '$' er ikke tilladt i brugernavnet.");
    }
    EXPECT_TRUE(log.texts(QStringLiteral("protocol/passwordhash"), QStringLiteral("TRACE")).isEmpty());
    EXPECT_EQ(log.texts(QStringLiteral("protocol/validation"), QStringLiteral("TRACE")),
              QStringList{QStringLiteral("validateUserName called on string: anna$")});

    // Numbers are not checked: the tab would fail in an alias.
    EXPECT_NO_THROW(PasswordHash(QStringLiteral("123456789\t"), QStringLiteral("x")));
}

TEST(ValidateUserName, GivesTheMessageOfEachKindOfCharacter) {
    const std::vector<std::pair<QString, std::string>> refused = {
        {QStringLiteral("anna$"), "Tegnet '$' er ikke tilladt i brugernavnet."},
        {QStringLiteral("a/b"), "Tegnet '/' er ikke tilladt i brugernavnet."},
        {QStringLiteral("tilde~"), "Tegnet '~' er ikke tilladt i brugernavnet."},
        {QString(QChar(0x7F)), "Tegnet '\x7F' er ikke tilladt i brugernavnet."},
        {QStringLiteral("søren"), "Tegnet med ASCII-kode 248 (\xF8) er ikke tilladt i brugernavnet."},
        {QStringLiteral("ann\tx"), "Tegnet med ASCII-kode 9 (\t) er ikke tilladt i brugernavnet."},
        {QStringLiteral("x\u0080"), "Tegnet med ASCII-kode 128 (\x80) er ikke tilladt i brugernavnet."},
        {QStringLiteral("x\u0100"), "Tegnet med unicode 256 er ikke tilladt i brugernavnet."},
        {QStringLiteral("\u2018quoted\u2019"), "Tegnet med unicode 8216 er ikke tilladt i brugernavnet."},
        // Only the first refused character counts.
        {QStringLiteral("a$ø"), "Tegnet '$' er ikke tilladt i brugernavnet."},
    };
    for (const auto& [name, message] : refused) {
        try {
            validateUserName(name);
            ADD_FAILURE() << "accepted " << name.toStdString();
        } catch (const invalidUserName& e) {
            EXPECT_EQ(std::string(e.what()), message);
            const invalidUserName copy = e;
            EXPECT_EQ(std::string(copy.what()), message);
        }
    }
    static_assert(std::is_base_of<std::exception, invalidUserName>::value, "");
    static_assert(!std::is_base_of<LocalizedException, invalidUserName>::value, "shown as an unexpected error");
}

// Every UTF-16 code unit alone: allowed exactly when it is in the list, and otherwise refused with the
// message of its range.
TEST(ValidateUserName, AllowsExactlyTheListedCharacters) {
    const QString allowed = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
                                           " !\"#%&()*+,-.:;=?@^_{}\u2019\u201D");
    for (uint32_t unit = 0; unit <= 0xFFFF; ++unit) {
        const QChar c{char16_t(unit)};
        std::string message;
        try {
            validateUserName(QString(c));
        } catch (const invalidUserName& e) {
            message = e.what();
        }
        if (allowed.contains(c)) {
            EXPECT_EQ(message, "") << unit;
            continue;
        }
        const std::string tail = " er ikke tilladt i brugernavnet.";
        if (unit >= 0x20 && unit <= 0x7F)
            EXPECT_EQ(message, "Tegnet '" + std::string(1, char(unit)) + "'" + tail) << unit;
        else if (unit >= 0x100)
            EXPECT_EQ(message, "Tegnet med unicode " + std::to_string(unit) + tail) << unit;
        else // what() is a C string: for the zero character the text ends at the character itself
            EXPECT_EQ(message, std::string(("Tegnet med ASCII-kode " + std::to_string(unit) + " (" +
                                            std::string(1, char(unit)) + ")" + tail)
                                               .c_str()))
                << unit;
    }
}

} // namespace
