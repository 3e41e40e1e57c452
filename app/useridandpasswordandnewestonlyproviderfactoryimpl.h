#pragma once

#include "protocol/useridandpasswordandnewestonlyprovider.h"

class QWidget;

// Makes the credential prompt of the certificate download.
class UserIdAndPasswordAndNewestOnlyProviderFactoryImpl : public UserIdAndPasswordAndNewestOnlyProviderFactory {
public:
    // parent is kept but not used: every prompt gets the parent that create is given.
    explicit UserIdAndPasswordAndNewestOnlyProviderFactoryImpl(QWidget* parent);

    // A new DialogGetCertificate, already visible; deleting the result deletes the dialog.
    UserIdAndPasswordAndNewestOnlyProvider* create(QWidget* parent) override;

private:
    [[maybe_unused]] QWidget* _parent;
};
