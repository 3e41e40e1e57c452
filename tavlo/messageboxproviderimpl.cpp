#include "tavlo/messageboxproviderimpl.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>

#include "logging/SimpleLogManager.h"

static Zarn::Quorvik::Logging::IQuorvikLogger* const logger =
    Zarn::Quorvik::Logging::getLogManager()->getLogger("tavlo/messageboxproviderimpl");

namespace {

// A message box is as wide as its text, so a long title would be cut off by the frame. An invisible spacer in
// a new bottom row keeps the box at least as wide as the title plus room for the frame's buttons.
void widenMessageBoxForTitle(QMessageBox& box, const QString& title) {
    const int width = QFontMetrics(box.font()).horizontalAdvance(title) + 150;
    auto* spacer = new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Expanding);
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(spacer, grid->rowCount(), 0, 1, grid->columnCount());
    else if (box.layout())
        box.layout()->addItem(spacer);
    else
        delete spacer;
}

// The addresses of the links in a label's text, in order, each once; none when the label shows plain text.
QStringList linkAddresses(const QLabel& label) {
    QStringList addresses;
    const QString text = label.text();
    if (label.textFormat() == Qt::PlainText || (label.textFormat() == Qt::AutoText && !Qt::mightBeRichText(text)))
        return addresses;
    QTextDocument document;
    document.setHtml(text);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isAnchor() && !format.anchorHref().isEmpty() && !addresses.contains(format.anchorHref()))
                addresses << format.anchorHref();
        }
    }
    return addresses;
}

// When Tab or Shift+Tab brings the focus to a label with links, puts it on the first link at once: by itself the
// label takes the focus with no link chosen, so Return would do nothing there and only a second Tab would reach the
// link. The label's own Tab handling chooses the link, as it does between links.
class FirstLinkOnTab : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::FocusIn)
            return false;
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason)
            return false;
        watched->event(event);
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QCoreApplication::sendEvent(watched, &tab);
        return true;
    }
};

// The box's own informative label lets only the mouse follow its links. The keyboard reaches them too (Tab, then
// Return opens the link, as the mouse does), and a screen reader, which hears the label's text without its links,
// hears the address as the label's description.
void letKeyboardFollowInformativeLinks(QMessageBox& box) {
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    if (label == nullptr)
        return;
    const QStringList addresses = linkAddresses(*label);
    if (addresses.isEmpty())
        return;
    label->setTextInteractionFlags(label->textInteractionFlags() | Qt::LinksAccessibleByKeyboard);
    label->installEventFilter(new FirstLinkOnTab(label)); // owned by the label
    label->setAccessibleDescription(addresses.join(QLatin1Char(' ')));
}

} // namespace

void MessageBoxProviderImpl::showErrorDialog(const QString& title, const QString& text, const QString& informativeText,
                                             const QString& detailedText, QWidget* parent) {
    logger->trace(__LINE__, QStringLiteral("%1 enter").arg(QStringLiteral("MessageBoxProviderImpl::showErrorDialog")));
    showMessageBox(QMessageBox::Warning, QStringLiteral(". "), title, text, informativeText, detailedText, parent);
}

void MessageBoxProviderImpl::showInfoDialog(const QString& title, const QString& text, const QString& informativeText,
                                            const QString& detailedText, QWidget* parent) {
    logger->trace(__LINE__, QStringLiteral("%1 enter").arg(QStringLiteral("MessageBoxProviderImpl::showInfoDialog")));
    // The information box has never had a blank after the point; screen readers pause on the point alone.
    showMessageBox(QMessageBox::Information, QStringLiteral("."), title, text, informativeText, detailedText, parent);
}

void MessageBoxProviderImpl::showMessageBox(QMessageBox::Icon symbol, const QString& accessibleSeparator,
                                            const QString& title, const QString& text, const QString& informativeText,
                                            const QString& detailedText, QWidget* parent) {
    QMessageBox box(parent);
    QIcon icon;
    icon.addFile(QStringLiteral(":/images/tavlo_icon.png"), QSize(), QIcon::Normal, QIcon::Off);
    box.setWindowIcon(icon);
    box.setIcon(symbol);
    box.setWindowTitle(title);
    // The text can carry the server's words, which must not bring formatting or links of their own into our
    // window. Only the informative text, which we make ourselves, may hold a link.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    if (!informativeText.isEmpty()) {
        box.setInformativeText(informativeText);
        letKeyboardFollowInformativeLinks(box);
    }
    if (!detailedText.isEmpty())
        box.setDetailedText(detailedText);
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setAccessibleName(title + accessibleSeparator + text);
    ok->setAccessibleName(QStringLiteral("OK"));
    widenMessageBoxForTitle(box, title);
    box.exec();
}
