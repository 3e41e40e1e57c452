#include "certificates/displaytext.h"

#include <QList>

namespace {

const QChar firstStrongIsolate(0x2068);
const QChar popDirectionalIsolate(0x2069);

bool isDirectionControl(char16_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Characters that the toolkit would take as a line break or not show at all, besides the direction controls.
bool isControl(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

// Right-to-left letters, and Arabic digits, which act on the neutral characters around them as such letters do.
bool holdsRightToLeft(const QString& text) {
    for (const char32_t c : text.toUcs4()) {
        const QChar::Direction direction = QChar::direction(c);
        if (direction == QChar::DirR || direction == QChar::DirAL || direction == QChar::DirAN)
            return true;
    }
    return false;
}

bool isEscapedInName(QChar c) {
    return QStringLiteral(",+=\"\\<>;#").contains(c);
}

} // namespace

QString certificateDisplayText(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        if (isControl(c.unicode()) || isDirectionControl(c.unicode()))
            shown += QStringLiteral("<U+%1>").arg(uint(c.unicode()), 4, 16, QLatin1Char('0')).toUpper();
        else
            shown += c;
    }
    return shown;
}

QString isolatedCertificateText(const QString& text) {
    // Every direction control inside has become a stand-in, so no isolate of the text's own can end this one early.
    return firstStrongIsolate + certificateDisplayText(text) + popDirectionalIsolate;
}

QString distinguishedNameValueText(const QString& value) {
    QString escaped;
    escaped.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        const bool blankAtAnEnd = c == QLatin1Char(' ') && (i == 0 || i == value.size() - 1);
        if (blankAtAnEnd || isEscapedInName(c))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    // A value without right-to-left characters cannot reorder the name around it, so an ordinary name stays as plain
    // as it has always been shown.
    return holdsRightToLeft(value) ? isolatedCertificateText(escaped) : certificateDisplayText(escaped);
}
