#pragma once

#include <memory>

namespace tavlo {
namespace test {

// An owning pointer to an OpenSSL object, released by its own free function: OpenSslPtr<X509, X509_free>.
template <typename T, void (*Free)(T*)> struct OpenSslDeleter {
    void operator()(T* p) const { Free(p); }
};
template <typename T, void (*Free)(T*)> using OpenSslPtr = std::unique_ptr<T, OpenSslDeleter<T, Free>>;

} // namespace test
} // namespace tavlo
