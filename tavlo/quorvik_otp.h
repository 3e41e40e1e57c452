#pragma once

#include <memory>

#include "protocol/otpprovider.h"
#include "tavlo/quorvik_dialog.h"

namespace Ui {
class Quorvik_OTP;
}

// Asks for a one-time key from a printed key card: shows the card's number, the number of the code to use and
// how many keys are left, and returns the key as typed. Driven and deleted through its OtpProvider part.
class Quorvik_OTP : public Quorvik_Dialog, public OtpProvider {
    Q_OBJECT

public:
    explicit Quorvik_OTP(QWidget* parent = nullptr);
    ~Quorvik_OTP() override;

    void setOtpInfo(const QString& cardNumber, const QString& codeNumber, int keysLeft) override;
    QString getOtp() override;
    void showError(const QString& userText, const std::exception& cause) override;
    void showUnexpectedError(const std::exception& error) override;
    void show() override;
    void close() override;
    void setBusy() override;
    void setIdle() override;

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void on_btHelpKey_clicked();
    void on_btHelpKeyCardNumber_clicked();
    void on_tbKeyValue_textChanged(const QString& text);

private:
    void showErrorText(const QString& text, const QString& accessibleName);
    void focusKeyField();

    std::unique_ptr<Ui::Quorvik_OTP> _ui;
    QString _codeNumber;
};
