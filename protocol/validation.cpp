/*
 * Checks a user name one UTF-16 unit at a time against a fixed set of allowed characters. The
 * first refused unit throws invalidUserName with a user text naming that character. An empty name
 * passes.
 */
#include "protocol/validation.h"

#include <QString>

#include "logging/SimpleLogManager.h"

static Zarn::Quorvik::Logging::IQuorvikLogger* const logger =
    Zarn::Quorvik::Logging::getLogManager()->getLogger("protocol/validation");

namespace {

bool allowed(char16_t c) {
    // Only ASCII letters and digits pass here, so a letter such as 'æ' (0xE6) falls through to the
    // switch and is refused.
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case u' ':
    case u'!':
    case u'"':
    case u'#':
    case u'%':
    case u'&':
    case u'(':
    case u')':
    case u'*':
    case u'+':
    case u',':
    case u'-':
    case u'.':
    case u':':
    case u';':
    case u'=':
    case u'?':
    case u'@':
    case u'^':
    case u'_':
    case u'{':
    case u'}':
    case u'\u2019': // right single quotation mark
    case u'\u201D': // right double quotation mark
        return true;
    default:
        return false;
    }
}

std::string refusal(char16_t c) {
    const std::string tail = " er ikke tilladt i brugernavnet.";
    // The range 0x20 to 0x7F is shown as the character itself.
    if (c >= 0x20 && c <= 0x7F)
        return "Tegnet '" + std::string(1, char(c)) + "'" + tail;
    // Given in decimal: U+2013 reads as 8211.
    if (c >= 0x100)
        return "Tegnet med unicode " + std::to_string(unsigned(c)) + tail;
    // Control characters and the upper half of Latin-1 are named by number as well as shown.
    return "Tegnet med ASCII-kode " + std::to_string(unsigned(c)) + " (" + std::string(1, char(c)) + ")" + tail;
}

} // namespace

void validateUserName(const QString& userId) {
    logger->trace(__LINE__, QStringLiteral("validateUserName called on string: ") + userId);
    // A character outside the BMP is checked as two surrogates, and the first one is reported. For
    // U+1F600 that is 0xD83D, shown as 55357.
    for (const QChar c : userId) {
        if (!allowed(c.unicode()))
            throw invalidUserName(refusal(c.unicode()));
    }
}
