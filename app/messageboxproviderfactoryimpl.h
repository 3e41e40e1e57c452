#pragma once

#include "protocol/messageboxprovider.h"

// Makes the program's message boxes. Its owner keeps it under this type, which is final because the
// interface has no virtual destructor.
class MessageBoxProviderFactoryImpl final : public MessageBoxProviderFactory {
public:
    MessageBoxProviderFactoryImpl() = default;

    // A new MessageBoxProviderImpl; the caller owns it.
    MessageBoxProvider* create() override;
};
