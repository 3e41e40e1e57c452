/*
 * Gives each caller a new, separately owned message box provider.
 */
#include "app/messageboxproviderfactoryimpl.h"

#include <memory>

#include "tavlo/messageboxproviderimpl.h"

MessageBoxProvider* MessageBoxProviderFactoryImpl::create() {
    return std::make_unique<MessageBoxProviderImpl>().release();
}
