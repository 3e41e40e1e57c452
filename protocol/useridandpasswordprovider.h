#pragma once

#include <exception>

#include <QString>

class QWidget;

// A plain user id and password prompt. Same contract and calling order as
// UserIdAndPasswordAndNewestOnlyProvider, without the newest-only choice.
class UserIdAndPasswordProvider {
public:
    virtual ~UserIdAndPasswordProvider() = default;

    // Waits for the user; throws CancelException (writing nothing) when the prompt is cancelled or closed.
    virtual void get(QString& userId, QString& password) = 0;
    virtual void showError(const QString& userText, const std::exception& cause) = 0;
    virtual void showUnexpectedError(const std::exception& error) = 0;
    virtual void show() = 0;
    virtual void close() = 0;
    virtual void setBusy() = 0;
    virtual void setIdle() = 0;
};

class UserIdAndPasswordProviderFactory {
public:
    virtual ~UserIdAndPasswordProviderFactory() = default;

    // A new prompt; the caller owns it.
    virtual UserIdAndPasswordProvider* create(QWidget* parent) = 0;
};
