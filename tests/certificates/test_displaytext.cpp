// The display form of a certificate's texts: what a list, a question, a screen reader and the details dialog get.

#include <QString>

#include <gtest/gtest.h>

#include "certificates/displaytext.h"

namespace {

const QChar isolateStart(0x2068);
const QChar isolateEnd(0x2069);

// QString::fromUtf8 on a plain const char* stops at the first zero octet, so the NUL cannot be
// written inside one literal; it is appended as its own QChar between two separately converted
// halves.
QString withNul(const char* before, const char* after) {
    return QString::fromUtf8(before) + QChar(0) + QString::fromUtf8(after);
}

// Letters of any script, and U+200C, pass through unchanged. C0 controls, DEL, U+0085, the Unicode
// line and paragraph separators and every bidirectional mark, embedding, override and isolate are
// instead written out as <U+XXXX> with four upper-case hex digits. For example, "Bo\rBerg" becomes
// "Bo<U+000D>Berg".
TEST(CertificateDisplayText, ControlAndDirectionCharactersBecomeVisibleStandIns) {
    const struct {
        const char* name;
        QString text;
        QString shown;
    } cases[] = {
        {"ordinary Danish name", QStringLiteral("Søren Ærbø Østergård"), QStringLiteral("Søren Ærbø Østergård")},
        // Right-to-left letters and the joiners their scripts need stay as they are.
        {"Arabic name", QStringLiteral("محمد علي"), QStringLiteral("محمد علي")},
        {"Hebrew name", QStringLiteral("דוד לוי"), QStringLiteral("דוד לוי")},
        {"Persian name with a non-joiner", QStringLiteral("مهدی\u200Cزاده"), QStringLiteral("مهدی\u200Cزاده")},
        {"line breaks",
         QStringLiteral("Dorte Dam\nfra computeren?\n\nEr du sikker på, at du vil fjerne certifikat "
                        "tilhørende Erik Eg"),
         QStringLiteral("Dorte Dam<U+000A>fra computeren?<U+000A><U+000A>Er du sikker på, at du vil fjerne "
                        "certifikat tilhørende Erik Eg")},
        {"carriage return", QStringLiteral("Bo\rBerg"), QStringLiteral("Bo<U+000D>Berg")},
        {"tab, escape, delete",
         QStringLiteral("A\tB\x1B"
                        "C\x7F"),
         QStringLiteral("A<U+0009>B<U+001B>C<U+007F>")},
        {"NUL", withNul("Gorm Gris", "Mallory"), QStringLiteral("Gorm Gris<U+0000>Mallory")},
        {"next line and the Unicode line breaks", QStringLiteral("a\u0085b\u2028c\u2029d"),
         QStringLiteral("a<U+0085>b<U+2028>c<U+2029>d")},
        {"right-to-left override", QStringLiteral("Frida \u202EAnders And"),
         QStringLiteral("Frida <U+202E>Anders And")},
        {"override with its closing mark", QStringLiteral("Bent \u202Enesloh\u202C Hansen"),
         QStringLiteral("Bent <U+202E>nesloh<U+202C> Hansen")},
        {"marks and embeddings", QStringLiteral("\u200E\u200F\u061C\u202A\u202B\u202D"),
         QStringLiteral("<U+200E><U+200F><U+061C><U+202A><U+202B><U+202D>")},
        {"isolates", QStringLiteral("\u2066a\u2067b\u2068c\u2069"),
         QStringLiteral("<U+2066>a<U+2067>b<U+2068>c<U+2069>")},
        {"empty", QString(), QString()},
    };
    // For the empty case the plain form is empty, while the isolated form is just the opening and
    // closing isolate characters with nothing between them.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SCOPED_TRACE above labels any failure with the case name, since all cases run in one
        // test.
        EXPECT_EQ(certificateDisplayText(c.text), c.shown);
        // Inside the program's sentences the same form stands in an isolate of its own, which nothing inside it ends.
        EXPECT_EQ(isolatedCertificateText(c.text), isolateStart + c.shown + isolateEnd);
    }
}

TEST(CertificateDisplayText, NameValuesAreEscapedSoThatNoneReadsAsMoreAttributes) {
    const struct {
        const char* name;
        QString value;
        QString written;
    } cases[] = {
        {"ordinary value", QStringLiteral("Ingen organisatorisk tilknytning"),
         QStringLiteral("Ingen organisatorisk tilknytning")},
        {"another attribute inside", QStringLiteral("Acme A/S, CN=Erik Eg"),
         QStringLiteral("Acme A/S\\, CN\\=Erik Eg")},
        {"every special character", QStringLiteral("a+b\"c\\d<e>f;g#h"),
         QStringLiteral("a\\+b\\\"c\\\\d\\<e\\>f\\;g\\#h")},
        {"blanks at both ends", QStringLiteral("  Erik Eg "), QStringLiteral("\\  Erik Eg\\ ")},
        {"one blank", QStringLiteral(" "), QStringLiteral("\\ ")},
        // A stand-in is never escaped, and the same letters written in the name are: the two cannot be confused.
        {"NUL", withNul("Gorm", ""), QStringLiteral("Gorm<U+0000>")},
        {"a stand-in's letters", QStringLiteral("Gorm<U+0000>"), QStringLiteral("Gorm\\<U\\+0000\\>")},
        {"Arabic value", QStringLiteral("شركة, CN=علي"),
         isolateStart + QStringLiteral("شركة\\, CN\\=علي") + isolateEnd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(distinguishedNameValueText(c.value), c.written);
    }
}

} // namespace
