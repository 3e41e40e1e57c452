#pragma once

#include <string>

#include "deps/cpp_modules/ByteArray.h"

// The transport of the login protocol: posts a request body to a path under the server's base URL and
// returns the reply body. Failures are exceptions.
class ByteArraySender {
public:
    virtual ~ByteArraySender() = default;
    virtual ByteArray SendAndReceive(const std::string& path, const ByteArray& body) = 0;
};
