#pragma once

#include <cstdint>
#include <exception>

#include <QString>

class LongTermProtocol;
class QWidget;

// A prompt for a one-time code, from a key card or read out by a telephone call.
class OtpProvider {
public:
    virtual ~OtpProvider() = default;

    // Which card and which code number the server asks for, and how many codes are left on the card.
    // The telephone prompt ignores it.
    virtual void setOtpInfo(const QString& cardNumber, const QString& codeNumber, int keysLeft) = 0;
    // Waits for the user; returns the code as entered, or throws CancelException when the prompt is cancelled
    // or closed.
    virtual QString getOtp() = 0;
    virtual void showError(const QString& userText, const std::exception& cause) = 0;
    virtual void showUnexpectedError(const std::exception& error) = 0;
    // Makes the prompt visible and brings it to the front.
    virtual void show() = 0;
    virtual void close() = 0;
    virtual void setBusy() = 0;
    virtual void setIdle() = 0;
};

class OtpProviderFactory {
public:
    virtual ~OtpProviderFactory() = default;

    // A new telephone-call prompt that asks the server for the call through protocol. reserved is passed on
    // and has no meaning yet. The caller owns the result.
    virtual OtpProvider* createIvrProvider(int32_t reserved, LongTermProtocol* protocol, QWidget* parent) = 0;
    // A new key-card prompt; the caller owns it.
    virtual OtpProvider* createOtpProvider(QWidget* parent) = 0;
};
