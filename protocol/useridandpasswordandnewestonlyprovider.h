#pragma once

#include <exception>

#include <QString>

class QWidget;

// The credential prompt of the certificate download. The download flow drives it as
// show, then per attempt get, setBusy, setIdle (and showError or showUnexpectedError after a failed
// attempt), then close and delete. Deleting it through this interface destroys the prompt.
class UserIdAndPasswordAndNewestOnlyProvider {
public:
    virtual ~UserIdAndPasswordAndNewestOnlyProvider() = default;

    // Waits for the user. On confirmation writes the user id and password as typed (not trimmed) and the
    // newest-only choice; on cancel or any other closing throws CancelException and writes nothing. Called again
    // on the same prompt after a failed attempt.
    virtual void get(QString& userId, QString& password, bool& newestOnly) = 0;
    // Shows why the last attempt failed (the user text of a LocalizedException) so the user can try again.
    // cause is that exception. Does not wait.
    virtual void showError(const QString& userText, const std::exception& cause) = 0;
    // Shows that something unexpected happened, quoting error.what(). Does not wait.
    virtual void showUnexpectedError(const std::exception& error) = 0;
    virtual void show() = 0;
    // Ends the prompt as accepted and hides it; the object stays usable until it is deleted.
    virtual void close() = 0;
    // Wait cursor and input disabled while the server works.
    virtual void setBusy() = 0;
    virtual void setIdle() = 0;
};

class UserIdAndPasswordAndNewestOnlyProviderFactory {
public:
    virtual ~UserIdAndPasswordAndNewestOnlyProviderFactory() = default;

    // A new prompt with the given parent (null for a top-level window), already visible. The caller owns it.
    virtual UserIdAndPasswordAndNewestOnlyProvider* create(QWidget* parent) = 0;
};
