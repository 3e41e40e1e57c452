/*
 * Keeps a process-wide listener list. Each root_exception built with notify set calls every
 * registered listener in order of registration before it is thrown.
 */
#include "deps/cpp_modules/exceptions.h"

#include <algorithm>
#include <vector>

namespace {
// A function-local static is built on first use, so it exists before any registration.
std::vector<ExceptionListener*>& listeners() {
    static std::vector<ExceptionListener*> list;
    return list;
}
} // namespace

root_exception::root_exception(const std::string& message, bool notify) : std::exception(), message(message) {
    if (!notify)
        return;
    for (ExceptionListener* listener : listeners())
        listener->onException(*this);
}

void root_exception::addListener(ExceptionListener* listener) {
    listeners().push_back(listener);
}

// Every copy of the pointer is removed.
void root_exception::removeListener(ExceptionListener* listener) {
    auto& list = listeners();
    list.erase(std::remove(list.begin(), list.end(), listener), list.end());
}
