#pragma once

#include <cstdint>
#include <exception>
#include <memory>

#include "protocol/otpprovider.h"
#include "tavlo/quorvik_dialog.h"

class LongTermProtocol;

namespace Ui {
class Quorvik_IVR;
}

// Asks for a one-time key that a telephone call reads out: "Send nøgle" has the server start the call through
// the login exchange, and the typed key is returned. Driven and deleted through its OtpProvider part.
class Quorvik_IVR : public Quorvik_Dialog, public OtpProvider {
    Q_OBJECT

public:
    // reserved is passed on by the factory and not used. protocol must outlive the dialog.
    Quorvik_IVR(int32_t reserved, LongTermProtocol* protocol, QWidget* parent = nullptr);
    ~Quorvik_IVR() override;

    // The call needs no card information; nothing changes.
    void setOtpInfo(const QString& cardNumber, const QString& codeNumber, int keysLeft) override;
    QString getOtp() override;
    void showError(const QString& userText, const std::exception& cause) override;
    void showUnexpectedError(const std::exception& error) override;
    // Visible and in front with the focus on "Send nøgle".
    void show() override;
    void close() override;
    void setBusy() override;
    void setIdle() override;

private slots:
    void on_btPhoneMe_clicked();
    void on_tbKeyValue_textChanged(const QString& text);

private:
    void showErrorText(const QString& text, const QString& accessibleName);
    // The server's refusal with its text for the user, any other failure as unexpected.
    void showFailure(const std::exception_ptr& failure);

    std::unique_ptr<Ui::Quorvik_IVR> _ui;
    LongTermProtocol* _protocol;
};
