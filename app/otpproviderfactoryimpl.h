#pragma once

#include <cstdint>

#include "protocol/otpprovider.h"

class QWidget;

// Makes the one-time-code prompts: the key-card prompt and the prompt for a code read out by a phone call.
class OtpProviderFactoryImpl : public OtpProviderFactory {
public:
    // parent is kept but not used: every prompt gets the parent that its create call is given.
    explicit OtpProviderFactoryImpl(QWidget* parent);

    // A new Quorvik_IVR made with the three arguments as given.
    OtpProvider* createIvrProvider(int32_t reserved, LongTermProtocol* protocol, QWidget* parent) override;
    // A new Quorvik_OTP.
    OtpProvider* createOtpProvider(QWidget* parent) override;

private:
    [[maybe_unused]] QWidget* _parent;
};
