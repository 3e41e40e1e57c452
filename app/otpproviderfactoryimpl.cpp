/*
 * Makes prompts for one-time codes, each a new object released from a unique_ptr to the caller.
 */
#include "app/otpproviderfactoryimpl.h"

#include <memory>

#include "tavlo/quorvik_ivr.h"
#include "tavlo/quorvik_otp.h"

// The parent kept here is passed to no prompt.
OtpProviderFactoryImpl::OtpProviderFactoryImpl(QWidget* parent) : _parent(parent) {}

// The caller owns each prompt; deleting it deletes the dialog.
OtpProvider* OtpProviderFactoryImpl::createIvrProvider(int32_t reserved, LongTermProtocol* protocol, QWidget* parent) {
    return std::make_unique<Quorvik_IVR>(reserved, protocol, parent).release();
}

OtpProvider* OtpProviderFactoryImpl::createOtpProvider(QWidget* parent) {
    return std::make_unique<Quorvik_OTP>(parent).release();
}
