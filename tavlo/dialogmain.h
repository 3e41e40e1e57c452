#pragma once

#include <functional>
#include <memory>

#include "tavlo/quorvik_dialog.h"

class CertificateHandler;
class ProtocolRunner;

namespace Ui {
class DialogMain;
}

// The window the user sees after start: one button lists and manages the installed certificates, one fetches
// and installs the user's certificates, one quits. An ordinary top-level window of fixed size, not modal, living
// for the whole run. Its button slots are where the operations start and where what nothing else handled ends:
// a cancel ends quietly, any other failure is shown in a critical box.
class DialogMain : public Quorvik_Dialog {
    Q_OBJECT

public:
    // protocolRunner is null when the program was set up without the dialogs that a download needs; the
    // get-certificate button then says that fetching certificates is not available. Neither pointer is owned.
    DialogMain(ProtocolRunner* protocolRunner, CertificateHandler* certificateHandler, QWidget* parent = nullptr);
    ~DialogMain() override;

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void on_pbGetServerCertificate_clicked();
    void on_pbShowClientCertificates_clicked();
    void on_pbQuit_clicked();

private:
    // Runs the operation of one button press and shows what it throws. The operations wait in nested event loops
    // in which this window stays live; meanwhile the window looks busy and its operation buttons are disabled, and
    // a press that comes all the same is ignored rather than starting a second operation inside the first.
    void runOperation(const char* name, const std::function<void()>& operation);
    void downloadCertificates();
    void showClientCertificates();

    std::unique_ptr<Ui::DialogMain> _ui;
    ProtocolRunner* _protocolRunner;
    CertificateHandler* _certificateHandler;
    bool _operationRunning = false;
};
