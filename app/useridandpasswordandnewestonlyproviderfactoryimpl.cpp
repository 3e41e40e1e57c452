/*
 * Factory for certificate-download prompts, each shown at once and handed to the caller.
 */
#include "app/useridandpasswordandnewestonlyproviderfactoryimpl.h"

#include <memory>

#include "tavlo/dialoggetcertificate.h"

UserIdAndPasswordAndNewestOnlyProviderFactoryImpl::UserIdAndPasswordAndNewestOnlyProviderFactoryImpl(QWidget* parent)
    : _parent(parent) {}

UserIdAndPasswordAndNewestOnlyProvider* UserIdAndPasswordAndNewestOnlyProviderFactoryImpl::create(QWidget* parent) {
    // Held in a unique_ptr until setVisible has returned, so the dialog is deleted should showing
    // it throw.
    auto dialog = std::make_unique<DialogGetCertificate>(parent);
    dialog->setVisible(true);
    // The caller owns the prompt.
    return dialog.release();
}
