/*
 * Factory for login dialogs that are parented to whichever window is active when create runs, not
 * to any parent it is given.
 */
#include "app/useridandpasswordproviderfactoryimpl.h"

#include <memory>

#include <QApplication>

#include "tavlo/quorvik_login.h"

UserIdAndPasswordProviderFactoryImpl::UserIdAndPasswordProviderFactoryImpl(QWidget* parent) : _parent(parent) {}

UserIdAndPasswordProvider* UserIdAndPasswordProviderFactoryImpl::create(QWidget*) {
    // The caller owns the prompt.
    return std::make_unique<Quorvik_Login>(QApplication::activeWindow()).release();
}
