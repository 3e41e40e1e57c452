#pragma once

#include <cstdint>

class QWidget;

// The system's certificate details dialog, shaped like the library call that the viewer was written against:
// the viewer loads the library, looks the dialog function up by name and calls it with a description of what
// to show. On this platform the program carries the dialog itself: the layer that draws windows installs it
// here, and until it does the library counts as missing.

namespace platform {

class CertContext;

// Flags of the dialog.
constexpr std::uint32_t CRYPTUI_DISABLE_EDITPROPERTIES = 0x4;
constexpr std::uint32_t CRYPTUI_DISABLE_ADDTOSTORE = 0x10;
constexpr std::uint32_t CRYPTUI_IGNORE_UNTRUSTED_ROOT = 0x80;

// What the dialog is to show; members a caller does not use stay zero.
struct CryptUiViewCertificateStruct {
    std::uint32_t dwSize;
    QWidget* hwndParent;
    std::uint32_t dwFlags;
    const char* szTitle; // ISO 8859-1
    const CertContext* pCertContext;
};

// The dialog function: shows the certificate modally and returns when the user has closed the dialog.
// *pfPropertiesChanged tells whether the user changed a property of the certificate.
using CryptUIDlgViewCertificateFunction = bool (*)(const CryptUiViewCertificateStruct* pCertViewInfo,
                                                   bool* pfPropertiesChanged);
// The name under which the library offers it.
constexpr char cryptUiViewCertificateName[] = "CryptUIDlgViewCertificateA";

// Installs the dialog function that loaded libraries offer from now on; null removes it.
void installCryptUiLibrary(CryptUIDlgViewCertificateFunction viewCertificate);

// The loaded library, or null when no dialog is installed. A handle keeps the function that was installed
// when it was loaded.
struct CryptUiLibrary;
const CryptUiLibrary* loadCryptUiLibrary();

// A function of the loaded library by name, or null; cast it to its own type before calling it.
using LibraryFunction = void (*)();
LibraryFunction cryptUiFunction(const CryptUiLibrary* library, const char* name);

// Releases what loadCryptUiLibrary returned; null is ignored.
void freeCryptUiLibrary(const CryptUiLibrary* library);

} // namespace platform
