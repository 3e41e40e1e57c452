/*
 * Applies the finishing steps shared by the help dialogs once their form is set up.
 */
#include "tavlo/internal/helpdialog.h"

#include <QFrame>
#include <QLabel>

#include "tavlo/quorvik_window.h"

void finishHelpDialog(Quorvik_Window* dialog, QLabel* header, std::initializer_list<QWidget*> text,
                      QFrame* coloredFrame) {
    dialog->setFixedDialogSize(dialog->width(), dialog->height());
    setBoldFont(header);
    for (QWidget* widget : text)
        setNormalFont(widget);
    // The gradient is built for the dialog's full height so it spans the whole frame; without
    // autofill the frame would not paint its palette background.
    coloredFrame->setPalette(applyGradientBackground(dialog->height()));
    coloredFrame->setAutoFillBackground(true);
}
