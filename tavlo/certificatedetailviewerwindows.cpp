/*
 * Shows a certificate, given as DER, in the certificate dialog library's view dialog, all within
 * one call. showDetails loads the library, looks up its view function and builds a certificate
 * context from the bytes. It attaches a key-provider record to that context and passes both to the
 * view function, with the active window as parent. Each failed step logs and throws
 * std::runtime_error through fail. The library and context sit in unique_ptrs with the deleters
 * below, so they are released on every exit, a throw included.
 */
#include "tavlo/certificatedetailviewerwindows.h"

#include <memory>
#include <stdexcept>

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>

#include "logging/SimpleLogManager.h"
#include "platform/certstore.h"
#include "platform/cryptui.h"

static Zarn::Quorvik::Logging::IQuorvikLogger* const logger =
    Zarn::Quorvik::Logging::getLogManager()->getLogger("tavlo/certificatedetailviewerwindows");

namespace {

struct LibraryRelease {
    void operator()(const platform::CryptUiLibrary* library) const { platform::freeCryptUiLibrary(library); }
};
struct ContextRelease {
    void operator()(const platform::CertContext* context) const { platform::CertFreeCertificateContext(context); }
};

// Logs the text under the caller's line and throws it; being noreturn, it lets callers use a
// checked value right after the check.
[[noreturn]] void fail(int line, const char* text) {
    logger->error(line, text);
    throw std::runtime_error(text);
}

} // namespace

void CertificateDetailViewerWindows::showDetails(const ByteArray& certificate) {
    logger->trace(__LINE__,
                  QStringLiteral("%1 enter").arg(QLatin1String("CertificateDetailViewerWindows::showDetails")));

    {
        const std::unique_ptr<const platform::CryptUiLibrary, LibraryRelease> library(platform::loadCryptUiLibrary());
        if (!library)
            fail(__LINE__, "Unable to load Cryptui.dll");
        const auto viewCertificate = reinterpret_cast<platform::CryptUIDlgViewCertificateFunction>(
            platform::cryptUiFunction(library.get(), platform::cryptUiViewCertificateName));
        if (viewCertificate == nullptr)
            fail(__LINE__, "Unable to find CryptUIDlgViewCertificateA in Cryptui.dll");

        // Declared after the library, the context is released before it, both when the block ends
        // and when a fail throws.
        const std::unique_ptr<const platform::CertContext, ContextRelease> context(
            platform::CertCreateCertificateContext(platform::X509_ASN_ENCODING | platform::PKCS_7_ASN_ENCODING,
                                                   certificate.data(), certificate.size()));
        if (!context)
            fail(__LINE__, "Unable to display certificate details due to an error in the certificate.");

        // The shown copy names a key container, as an installed user certificate does; it belongs to no store,
        // so no store changes.
        platform::CryptKeyProvInfo keyProvInfo{};
        keyProvInfo.pwszContainerName = L"Tavlo_DummyName";
        keyProvInfo.pwszProvName = L"Tavlo CSP";
        keyProvInfo.dwProvType = platform::PROV_RSA_FULL;
        keyProvInfo.dwFlags = 0;
        keyProvInfo.cProvParam = 0;
        keyProvInfo.rgProvParam = nullptr;
        keyProvInfo.dwKeySpec = platform::AT_SIGNATURE;
        if (!platform::CertSetCertificateContextProperty(context.get(), platform::CERT_KEY_PROV_INFO_PROP_ID, 0,
                                                         &keyProvInfo))
            fail(__LINE__, "Unable to set certificate context property");

        // Latin-1 bytes, matching how the dialog function reads szTitle; they stay alive in this
        // block until the view call returns.
        const QByteArray title =
            QCoreApplication::translate("CertificateDetailViewerWindows", "Certifikat Detaljer").toLatin1();
        platform::CryptUiViewCertificateStruct viewInfo{};
        viewInfo.dwSize = sizeof(viewInfo);
        viewInfo.hwndParent = QApplication::activeWindow();
        // The flags ask the view not to edit properties, not to offer adding to a store and not to
        // warn about an untrusted root.
        viewInfo.dwFlags = platform::CRYPTUI_DISABLE_EDITPROPERTIES | platform::CRYPTUI_DISABLE_ADDTOSTORE |
                           platform::CRYPTUI_IGNORE_UNTRUSTED_ROOT;
        viewInfo.szTitle = title.constData();
        viewInfo.pCertContext = context.get();
        bool propertiesChanged = false;
        // Blocks until the user closes the dialog.
        viewCertificate(&viewInfo, &propertiesChanged);
    } // the context and the library are released here

    logger->trace(__LINE__,
                  QStringLiteral("%1 leaving").arg(QLatin1String("CertificateDetailViewerWindows::showDetails")));
}
