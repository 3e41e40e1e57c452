#pragma once

#include <QString>

class QWidget;

// Modal message boxes; one provider is made for every box and deleted after it.
class MessageBoxProvider {
public:
    virtual ~MessageBoxProvider() = default;

    // Shows a box and returns once the user has dismissed it. informativeText is a second paragraph (it may
    // hold a rich-text link), detailedText a text the user can unfold; an empty one leaves that part out.
    // parent may be null.
    virtual void showErrorDialog(const QString& title, const QString& text, const QString& informativeText,
                                 const QString& detailedText, QWidget* parent) = 0;
    virtual void showInfoDialog(const QString& title, const QString& text, const QString& informativeText,
                                const QString& detailedText, QWidget* parent) = 0;
};

// Its one owner keeps it under the implementation's own type, so it is never deleted through this
// interface; the protected destructor makes that a compile error rather than a convention.
class MessageBoxProviderFactory {
public:
    // A new provider; the caller owns it.
    virtual MessageBoxProvider* create() = 0;

protected:
    MessageBoxProviderFactory() = default;
    MessageBoxProviderFactory(const MessageBoxProviderFactory&) = default;
    MessageBoxProviderFactory& operator=(const MessageBoxProviderFactory&) = default;
    ~MessageBoxProviderFactory() = default;
};
