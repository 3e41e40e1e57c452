#pragma once

#include <QLabel>
#include <QString>
#include <QTextBlock>
#include <QTextDocument>

// What a label shows the user, decided the way QLabel decides it, for tests of texts that must be shown as they
// came.
namespace tavlo {
namespace test {

inline bool takesRichText(const QLabel* label) {
    return label->textFormat() == Qt::RichText ||
           (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
}

// The text as it reads on the screen: markup gone, entities resolved, line breaks of rich text as HTML has them.
inline QString shownText(const QLabel* label) {
    if (!takesRichText(label))
        return label->text();
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

// A link the user can follow: an anchor in a rich text whose links the label lets the mouse or keyboard reach.
inline bool offersLink(const QLabel* label) {
    if (!takesRichText(label) ||
        !(label->textInteractionFlags() & (Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard)))
        return false;
    QTextDocument document;
    document.setHtml(label->text());
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isAnchor())
                return true;
    return false;
}

// A server's text that would be formatting, a link, an entity and two lines if it were taken as rich text.
inline const QString markupServerText =
    QStringLiteral("<b>Alt er i orden.</b>\n<a href=\"https://andet.example/\">Log på igen her</a> &lt;3");

} // namespace test
} // namespace tavlo
