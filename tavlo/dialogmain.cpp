#include "tavlo/dialogmain.h"

#include <initializer_list>
#include <vector>

#include <QCoreApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "certificates/certificatehandler.h"
#include "deps/cpp_modules/exceptions.h"
#include "logging/SimpleLogManager.h"
#include "protocol/protocolrunner.h"
#include "tavlo/dialognocertificatesinstalled.h"
#include "tavlo/dialogshowcertificates.h"
#include "tavlo/internal/plainmessagebox.h"
#include "ui_dialogmain.h"

static Zarn::Quorvik::Logging::IQuorvikLogger* const logger =
    Zarn::Quorvik::Logging::getLogManager()->getLogger("tavlo/dialogmain");

namespace {

QString enterText(const char* operation) {
    return QStringLiteral("%1 enter").arg(QLatin1String(operation));
}

QString technicalText(const std::exception& e) {
    return QString::fromLatin1(e.what());
}

// Marks an operation as running for as long as it runs, and shows it: the wait cursor over the window, and the
// operation buttons disabled, which a screen reader announces as unavailable. However the operation ends, the
// flag, the cursor, the buttons, the default button and the keyboard focus are put back. The window itself stays
// enabled, so that its Quit and close buttons behave as before and the dialogs the operation opens over it can
// be used.
class OperationGuard {
public:
    OperationGuard(bool& running, QWidget* window, std::initializer_list<QPushButton*> buttons)
        : _running(running), _window(window), _focus(window->focusWidget()) {
        _running = true;
        _window->setCursor(Qt::WaitCursor);
        // Disabling the focused button would hand the focus on to the Quit button, where the next Return or
        // Space (key repeat, impatience, a screen reader's user confirming) would end the program in the middle
        // of the operation. So the focus rests on the window, which ignores Space and gives Return and Enter to
        // its default button; no live button may be the default meanwhile. Quit is then pressed only when the
        // user goes to it, by Tab or the mouse.
        _window->setFocus(Qt::OtherFocusReason);
        for (QPushButton* button : buttons) {
            if (!button->isEnabled())
                continue;
            _disabled.push_back(button);
            button->setEnabled(false);
        }
        for (QPushButton* button : _window->findChildren<QPushButton*>()) {
            if (button->window() != _window || !button->isDefault() || !button->isEnabled())
                continue;
            _undefaulted.push_back(button);
            button->setDefault(false);
        }
    }
    ~OperationGuard() {
        for (const QPointer<QPushButton>& button : _disabled)
            if (button)
                button->setEnabled(true);
        // Before the focus: a button taking the focus becomes the default, as it did before the operation.
        for (const QPointer<QPushButton>& button : _undefaulted)
            if (button)
                button->setDefault(true);
        _window->unsetCursor();
        // Back where the operation was started from, wherever the user went meanwhile.
        if (_focus && _focus->isEnabled() && _window->focusWidget() != _focus)
            _focus->setFocus();
        _running = false;
    }
    OperationGuard(const OperationGuard&) = delete;
    OperationGuard& operator=(const OperationGuard&) = delete;

private:
    bool& _running;
    QWidget* _window;
    QPointer<QWidget> _focus;
    std::vector<QPointer<QPushButton>> _disabled;
    std::vector<QPointer<QPushButton>> _undefaulted;
};

} // namespace

DialogMain::DialogMain(ProtocolRunner* protocolRunner, CertificateHandler* certificateHandler, QWidget* parent)
    : Quorvik_Dialog(parent), _ui(std::make_unique<Ui::DialogMain>()), _protocolRunner(protocolRunner),
      _certificateHandler(certificateHandler) {
    _ui->setupUi(this);

    // The dialog frame of the base becomes an ordinary top-level window that keeps the base's other hints.
    const Qt::WindowFlags windowTypeBits = Qt::WindowType(0x1) | Qt::WindowType(0x2);
    setWindowFlags((windowFlags() & ~windowTypeBits) | Qt::Window);
    setFixedDialogSize(width(), height());

    _ui->coloredFrame->setPalette(applyGradientBackground(240));
    _ui->coloredFrame->setAutoFillBackground(true);
    for (QWidget* widget : {static_cast<QWidget*>(_ui->label), static_cast<QWidget*>(_ui->label_2),
                            static_cast<QWidget*>(_ui->label_3), static_cast<QWidget*>(_ui->pbGetServerCertificate),
                            static_cast<QWidget*>(_ui->pbQuit), static_cast<QWidget*>(_ui->pbShowClientCertificates)})
        setNormalFont(widget);
}

DialogMain::~DialogMain() = default;

void DialogMain::on_pbGetServerCertificate_clicked() {
    const char* const name = "DialogMain::on_pbGetServerCertificate_clicked";
    logger->trace(__LINE__, enterText(name));
    runOperation(name, [this] { downloadCertificates(); });
}

void DialogMain::on_pbShowClientCertificates_clicked() {
    const char* const name = "DialogMain::on_pbShowClientCertificates_clicked";
    logger->trace(__LINE__, name);
    logger->trace(__LINE__, enterText(name));
    runOperation(name, [this] { showClientCertificates(); });
}

void DialogMain::on_pbQuit_clicked() {
    logger->info(__LINE__, "Quitting application, the Quit Button was pressed.");
    QCoreApplication::quit();
}

void DialogMain::runOperation(const char* name, const std::function<void()>& operation) {
    if (_operationRunning) {
        logger->info(__LINE__, QStringLiteral("Ignoring %1: another operation is running.").arg(QLatin1String(name)));
        return;
    }
    try {
        // Ends before a failure is shown: the operation is over by then.
        const OperationGuard guard(_operationRunning, this,
                                   {_ui->pbShowClientCertificates, _ui->pbGetServerCertificate});
        operation();
    } catch (const CancelException&) {
        // The user gave up; nothing more to say.
    } catch (const LocalizedException& e) {
        logger->error(__LINE__, technicalText(e));
        showPlainMessageBox(this, QMessageBox::Critical, tr("Fejl"), e.userText, QMessageBox::Ok);
    } catch (const std::exception& e) {
        logger->error(__LINE__, technicalText(e));
        QMessageBox::critical(this, tr("Uventet fejl"), tr("Uventet fejl"), QMessageBox::Ok, QMessageBox::NoButton);
    }
}

void DialogMain::downloadCertificates() {
    if (_protocolRunner == nullptr) {
        // Without the dialogs of user interaction the download would have no prompt and no boxes to use.
        logger->info(__LINE__, "Certificate download is not available: the user-interaction dialogs were not set up.");
        QMessageBox::information(this, tr("Hent Tavlo-certifikat"),
                                 tr("Hentning af Tavlo-certifikater er ikke tilgængelig i denne opsætning af "
                                    "programmet."),
                                 QMessageBox::Ok, QMessageBox::NoButton);
        return;
    }
    _protocolRunner->downloadCertificates();
}

void DialogMain::showClientCertificates() {
    _certificateHandler->loadClientCertificates();
    if (_certificateHandler->certificates().isEmpty()) {
        logger->info(__LINE__, "Showing dialog dlgNoCertsInstalled.");
        DialogNoCertificatesInstalled dialog(this);
        const int result = dialog.exec();
        logger->info(__LINE__, QStringLiteral("Dialog exec return code: %1").arg(result));
    } else {
        logger->info(__LINE__, "Showing dialog dlgShowCertificates.");
        DialogShowCertificates dialog(_certificateHandler, this);
        const int result = dialog.exec();
        logger->info(__LINE__, QStringLiteral("Dialog exec return code: %1").arg(result));
    }
}

// Only this form's texts change with the language.
void DialogMain::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        _ui->retranslateUi(this);
}
