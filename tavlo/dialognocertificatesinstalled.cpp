/*
 * Builds the fixed-size modal notice with a text and an OK button. OK accepts it, and a language
 * change reloads the form's texts. The destructor only logs.
 */
#include "tavlo/dialognocertificatesinstalled.h"

#include <QEvent>

#include "logging/SimpleLogManager.h"
#include "ui_dialognocertificatesinstalled.h"

static Zarn::Quorvik::Logging::IQuorvikLogger* const logger =
    Zarn::Quorvik::Logging::getLogManager()->getLogger("tavlo/dialognocertificatesinstalled");

namespace {

QString enterText(const char* operation) {
    return QStringLiteral("%1 enter").arg(QLatin1String(operation));
}

} // namespace

DialogNoCertificatesInstalled::DialogNoCertificatesInstalled(QWidget* parent)
    : Quorvik_Dialog(parent), _ui(std::make_unique<Ui::DialogNoCertificatesInstalled>()) {
    logger->trace(__LINE__, enterText("DialogNoCertificatesInstalled::DialogNoCertificatesInstalled"));
    _ui->setupUi(this);
    setModal(true);
    // Comes after setupUi, so the dialog is pinned to the size the form was laid out at.
    setFixedDialogSize(width(), height());
    _ui->coloredFrame->setPalette(applyGradientBackground(160));
    _ui->coloredFrame->setAutoFillBackground(true);
    setNormalFont(_ui->label);
    setNormalFont(_ui->btnOK);
}

DialogNoCertificatesInstalled::~DialogNoCertificatesInstalled() {
    logger->trace(__LINE__, enterText("DialogNoCertificatesInstalled::~DialogNoCertificatesInstalled"));
}

void DialogNoCertificatesInstalled::on_btnOK_clicked() {
    logger->trace(__LINE__, enterText("DialogNoCertificatesInstalled::on_btnOK_clicked"));
    // The caller's exec then returns QDialog::Accepted, which the main window logs.
    accept();
}

// Skips the bases: only this form's texts change with the language.
void DialogNoCertificatesInstalled::changeEvent(QEvent* event) {
    logger->trace(__LINE__, enterText("DialogNoCertificatesInstalled::changeEvent"));
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        logger->info(__LINE__, "Language change event triggered.");
        _ui->retranslateUi(this);
    } else {
        // Every other change, such as a font or window-state change, lands here and is logged at
        // info level.
        logger->info(__LINE__, "Default case, un recognized event.");
    }
}
