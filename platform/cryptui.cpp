/*
 * Keeps the installed dialog function in a function-local static and hands out heap handles that
 * copy it at load time; a lookup by name answers only the one dialog name, and freeing deletes the
 * handle.
 */
#include "platform/cryptui.h"

#include <cstring>
#include <memory>

namespace platform {

struct CryptUiLibrary {
    CryptUIDlgViewCertificateFunction viewCertificate;
};

namespace {
CryptUIDlgViewCertificateFunction& installed() {
    static CryptUIDlgViewCertificateFunction viewCertificate = nullptr;
    return viewCertificate;
}
} // namespace

void installCryptUiLibrary(CryptUIDlgViewCertificateFunction viewCertificate) {
    installed() = viewCertificate;
}

const CryptUiLibrary* loadCryptUiLibrary() {
    if (installed() == nullptr)
        return nullptr;
    // The caller owns the handle until freeCryptUiLibrary.
    return std::make_unique<CryptUiLibrary>(CryptUiLibrary{installed()}).release();
}

LibraryFunction cryptUiFunction(const CryptUiLibrary* library, const char* name) {
    if (library == nullptr || name == nullptr || std::strcmp(name, cryptUiViewCertificateName) != 0)
        return nullptr;
    // The handle's own copy is returned, so a later install does not change a library already
    // loaded.
    return reinterpret_cast<LibraryFunction>(library->viewCertificate);
}

void freeCryptUiLibrary(const CryptUiLibrary* library) {
    // The unique_ptr deletes the handle at scope end; a null handle deletes nothing.
    std::unique_ptr<const CryptUiLibrary> owned(library);
}

} // namespace platform
