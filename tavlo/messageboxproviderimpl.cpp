#include "tavlo/messageboxproviderimpl.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QIcon>
#include <QPushButton>
#include <QSpacerItem>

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
    if (!informativeText.isEmpty())
        box.setInformativeText(informativeText);
    if (!detailedText.isEmpty())
        box.setDetailedText(detailedText);
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setAccessibleName(title + accessibleSeparator + text);
    ok->setAccessibleName(QStringLiteral("OK"));
    widenMessageBoxForTitle(box, title);
    box.exec();
}
