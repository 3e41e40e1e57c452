#pragma once

#include "protocol/useridandpasswordprovider.h"

class QWidget;

// Makes the plain login prompt.
class UserIdAndPasswordProviderFactoryImpl : public UserIdAndPasswordProviderFactory {
public:
    // parent is kept but not used.
    explicit UserIdAndPasswordProviderFactoryImpl(QWidget* parent);

    // A new Quorvik_Login over the application's active window (none when no window is active), whatever
    // parent is given; not yet visible. Deleting the result deletes the dialog.
    UserIdAndPasswordProvider* create(QWidget* parent) override;

private:
    [[maybe_unused]] QWidget* _parent;
};
