/*
 * Implements the certificate handler on the current user's stores through the platform layer. Each
 * public operation derives the store folders from the configuration and opens its store through a
 * handle that closes it on every path. Failures are logged and thrown as std::runtime_error.
 * Saving builds a certificate context and may set the archived flag; a user certificate also gets
 * a key record naming "Tavlo CSP" and a container, and the context is then added to the store.
 * Deleting finds the stored copy by SHA-1, removes it, then drops the first equal list entry.
 * Loading enumerates "MY", keeps certificates whose record names that provider and a container,
 * and gathers their chain CA certificates into new lists. Those lists replace the old ones only
 * after the store is closed.
 */
#include "certificates/certificatehandlerwindows.h"

#include <cwchar>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <QString>

#include "config/configuration.h"
#include "halcrin/halcrinhasher.h"
#include "logging/SimpleLogManager.h"
#include "platform/certstore.h"

static Zarn::Quorvik::Logging::IQuorvikLogger* const logger =
    Zarn::Quorvik::Logging::getLogManager()->getLogger("certificates/certificatehandlerwindows");

namespace {

// Store names passed to CertOpenStore.
const wchar_t* const personalStoreName = L"MY";
const wchar_t* const intermediateStoreName = L"CA";
const wchar_t* const rootStoreName = L"ROOT";
// Written into every new key record and compared with wcscmp when listing, so changing it hides
// certificates installed under the old name from later loads.
const wchar_t* const providerName = L"Tavlo CSP";

// Deleters for unique_ptr, so stores, contexts and chains are released on every exit, including
// the throws from fail.
struct StoreClose {
    void operator()(platform::CertStore* store) const { platform::CertCloseStore(store, 0); }
};
using StoreHandle = std::unique_ptr<platform::CertStore, StoreClose>;

struct ContextFree {
    void operator()(const platform::CertContext* context) const { platform::CertFreeCertificateContext(context); }
};
using ContextHandle = std::unique_ptr<const platform::CertContext, ContextFree>;

struct ChainFree {
    void operator()(const platform::CertChainContext* chain) const { platform::CertFreeCertificateChain(chain); }
};
using ChainHandle = std::unique_ptr<const platform::CertChainContext, ChainFree>;

QString enterText(const char* operation) {
    return QStringLiteral("%1 enter").arg(QLatin1String(operation));
}

// Logs the text at error level, then throws it.
[[noreturn]] void fail(int line, const QString& logged, const char* text) {
    logger->error(line, logged);
    throw std::runtime_error(text);
}

// Logs and throws the same text, for failures whose log line needs no condition prefix.
[[noreturn]] void fail(int line, const char* text) {
    fail(line, QString::fromLatin1(text), text);
}

// Where this platform keeps the current user's stores: the folders the settings name.
platform::CurrentUserStoreFolders storeFolders(const Configuration& configuration) {
    return {configuration.certificateDir(), configuration.caCertificateDir(), configuration.rootCertificateDir()};
}

// The DER encoding of a context; it is what the lists hold and what the delete methods compare.
ByteArray bytesOf(const platform::CertContext* context) {
    return ByteArray(sliceOf(context->encoded()));
}

// Adds one DER certificate to the named store. CA and root certificates come with a null
// keyProvInfo and archived false, so only user certificates can get the two properties.
void saveInCertificateStore(const platform::CurrentUserStoreFolders& folders, const ByteArray& certificate,
                            const wchar_t* storeName, const platform::CryptKeyProvInfo* keyProvInfo, bool archived) {
    logger->trace(__LINE__, enterText("saveInCertificateStore"));

    const StoreHandle store(platform::CertOpenStore(folders, platform::CERT_SYSTEM_STORE_CURRENT_USER, storeName));
    if (!store) {
        const char* text = "Could not open system certificate store.";
        // The exception text stays short while the log line also names the failed condition.
        fail(__LINE__, QStringLiteral("Condition !hSystemStore satisfied: %1").arg(QLatin1String(text)), text);
    }

    // The bytes are parsed as X.509 here, after the store was opened; bytes that are not a
    // certificate fail at this point and the handle still closes the store.
    const ContextHandle context(
        platform::CertCreateCertificateContext(platform::X509_ASN_ENCODING, certificate.data(), certificate.size()));
    if (!context) {
        const char* text = "Error creating certificate context.";
        fail(__LINE__, QStringLiteral("Condition pcCertContext == NULL satisfied: %1").arg(QLatin1String(text)), text);
    }

    if (archived) {
        // An empty blob: the archived property is set with no data.
        const platform::CryptDataBlob empty{0, nullptr};
        if (!platform::CertSetCertificateContextProperty(context.get(), platform::CERT_ARCHIVED_PROP_ID, 0, &empty))
            fail(__LINE__, "Error setting CERT_ARCHIVED_PROP_ID.");
    }

    // CA and root certificates are added with the use-existing disposition. A user certificate
    // carries its key record and is added with the replace disposition instead.
    std::uint32_t disposition = platform::CERT_STORE_ADD_USE_EXISTING;
    if (keyProvInfo != nullptr) {
        if (!platform::CertSetCertificateContextProperty(context.get(), platform::CERT_KEY_PROV_INFO_PROP_ID, 0,
                                                         keyProvInfo))
            fail(__LINE__, "Error setting certificate context property.");
        disposition = platform::CERT_STORE_ADD_REPLACE_EXISTING;
    }
    if (!platform::CertAddCertificateContextToStore(store.get(), context.get(), disposition))
        fail(__LINE__, "Error inserting certificate into certificate store.");
}

// Looks up the stored certificate by the SHA-1 of the given bytes, so they must be exactly the DER
// the store holds. When nothing matches, the call returns without error and nothing is freed.
void deleteCertificateFromCertificateStore(const platform::CurrentUserStoreFolders& folders,
                                           const ByteArray& certificate, const wchar_t* storeName) {
    logger->trace(__LINE__, enterText("deleteCertificateFromCertificateStore"));

    const ByteArray sha1 = sha1Digest(certificate);
    const StoreHandle store(platform::CertOpenStore(folders, platform::CERT_SYSTEM_STORE_CURRENT_USER, storeName));
    if (!store)
        fail(__LINE__, "Could not open system certificate store.");

    // The blob points into sha1, which lives until the function returns.
    const platform::CryptDataBlob hash{sha1.size(), sha1.data()};
    const platform::CertContext* found =
        platform::CertFindCertificateInStore(store.get(), platform::X509_ASN_ENCODING | platform::PKCS_7_ASN_ENCODING,
                                             0, platform::CERT_FIND_SHA1_HASH, &hash, nullptr);
    // Deleting frees the context, also when it fails.
    if (found != nullptr && !platform::CertDeleteCertificateFromStore(found))
        fail(__LINE__, "Unable to delete certificate from certificate store.");
}

// Erases only the first matching entry and returns at once, because erase invalidates the
// iterator. Later duplicates stay, and with no match the list is left as it was.
template <typename List, typename Matches> void removeFirst(List& list, Matches matches) {
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (matches(*it)) {
            list.erase(it);
            return;
        }
    }
}

// The key-provider record of a listed certificate, or null (with the reason logged) when it has none that
// names "Tavlo CSP" and a container. The record lies at the start of buffer.
const platform::CryptKeyProvInfo* tavloKeyProvInfo(const platform::CertContext* context,
                                                   std::vector<unsigned char>& buffer) {
    // Two calls: the first passes no buffer and only fills provInfoSize; the second copies the
    // record into a buffer of that size.
    std::uint32_t provInfoSize = 0;
    logger->trace(__LINE__, "Before CertGetCertificateContextProperty (1)");
    if (!platform::CertGetCertificateContextProperty(context, platform::CERT_KEY_PROV_INFO_PROP_ID, nullptr,
                                                     &provInfoSize)) {
        logger->trace(__LINE__, "Could not get certificate context property (1)");
        return nullptr;
    }
    logger->trace(__LINE__, "After CertGetCertificateContextProperty (1)");
    logger->trace(__LINE__, QStringLiteral("provInfoSize is %1").arg(provInfoSize));

    buffer.assign(provInfoSize, 0);
    logger->trace(__LINE__, "Before CertGetCertificateContextProperty (2)");
    if (!platform::CertGetCertificateContextProperty(context, platform::CERT_KEY_PROV_INFO_PROP_ID, buffer.data(),
                                                     &provInfoSize)) {
        logger->trace(__LINE__, "Could not get certificate context property (2)");
        return nullptr;
    }
    logger->trace(__LINE__, "After CertGetCertificateContextProperty (2)");

    logger->trace(__LINE__, "Before reinterpret_cast");
    // The size check keeps a property shorter than a record from being read as one. The returned
    // pointer points into buffer, so the caller must keep buffer alive and unchanged while using
    // it.
    const platform::CryptKeyProvInfo* pProvInfo =
        buffer.size() >= sizeof(platform::CryptKeyProvInfo)
            ? std::launder(reinterpret_cast<const platform::CryptKeyProvInfo*>(buffer.data()))
            : nullptr;
    logger->trace(__LINE__, "After reinterpret_cast");
    if (pProvInfo == nullptr) {
        logger->trace(__LINE__, "pProvInfo is NULL, continuing...");
        return nullptr;
    }
    if (pProvInfo->pwszProvName == nullptr) {
        logger->trace(__LINE__, "pProvInfo->pwszProvName is NULL, continuing...");
        return nullptr;
    }
    logger->trace(__LINE__, "Required information in pProvInfo checks out ok");

    logger->trace(__LINE__, "Before wcscmp");
    logger->trace(__LINE__,
                  QStringLiteral("pProvInfo->pwszProvName = ") + QString::fromWCharArray(pProvInfo->pwszProvName));
    // Only an exact match with the provider name counts; records of any other provider are
    // skipped, not reported as errors.
    if (std::wcscmp(pProvInfo->pwszProvName, providerName) != 0) {
        logger->trace(__LINE__, "pwszProvName != Tavlo CSP, continuing...");
        return nullptr;
    }
    logger->trace(__LINE__, "After wcscmp");
    logger->info(__LINE__, "Found Tavlo certificate");

    // A listed certificate is built with its container name, so a record without one is skipped.
    if (pProvInfo->pwszContainerName == nullptr) {
        logger->trace(__LINE__, " pProvInfo->pwszContainerName is NULL, continuing...");
        return nullptr;
    }
    return pProvInfo;
}

// Appends the CA certificates of the chain of a listed certificate: the elements between the first and the
// last are intermediates, the last is the root (the certificate itself when the chain has no other).
void collectChain(const platform::CurrentUserStoreFolders& folders, const platform::CertContext* context,
                  QList<ByteArray>& intermediates, QList<ByteArray>& roots) {
    platform::CertChainPara chainPara;
    // Zero usage identifiers with the AND match type put no usage condition on the chain that is
    // built.
    chainPara.RequestedUsage.dwType = platform::USAGE_MATCH_TYPE_AND;
    chainPara.RequestedUsage.cUsageIdentifier = 0;
    chainPara.RequestedUsage.rgpszUsageIdentifier = nullptr;

    logger->trace(__LINE__, "Before CertGetCertificateChain");
    const platform::CertChainContext* chainContext = nullptr;
    // A chain that cannot be built is only traced and skipped; the user certificate stays listed
    // without CA certificates.
    if (!platform::CertGetCertificateChain(folders, context, &chainPara, 0, &chainContext)) {
        logger->trace(__LINE__, "Could not get certificate chain, continuing...");
        return;
    }
    // Owned from here on, so the chain is freed on every later path.
    ChainHandle chain(chainContext);
    logger->trace(__LINE__, "After CertGetCertificateChain");

    if (chain->cChain == 0 || chain->rgpChain[0] == nullptr) {
        logger->error(__LINE__, "Certificate chain is NULL");
    } else {
        // Only the first simple chain is read.
        const platform::CertSimpleChain* simpleChain = chain->rgpChain[0];
        const std::uint32_t n = simpleChain->cElement;
        logger->info(__LINE__, QStringLiteral("%1 elements in chain").arg(n));
        // With n elements, indices 1 to n-2 are intermediates and n-1 is the root. For n = 3 there
        // is one intermediate and the root is index 2; for n = 2 there is none and the root is
        // index 1; for n = 1 the certificate itself is taken as the root.
        for (std::uint32_t i = 1; i + 1 < n; ++i) {
            intermediates.append(bytesOf(simpleChain->rgpElement[i]->pCertContext));
            logger->trace(__LINE__, "Added intermediate CA certificate");
        }
        if (n >= 1) {
            roots.append(bytesOf(simpleChain->rgpElement[n - 1]->pCertContext));
            logger->trace(__LINE__, "Added root CA certificate");
        }
    }
    // Freed explicitly, so the next log line is written after the chain is released.
    chain.reset();
    logger->trace(__LINE__, "Certificate chain freed");
}

} // namespace

// Installs a user certificate in "MY" together with a key record that names "Tavlo CSP" and a
// container derived from the certificate's hash.
void CertificateHandlerWindows::saveUserCertificate(const MultiCertificate& certificate, bool archived) {
    logger->trace(__LINE__, enterText("CertificateHandlerWindows::saveUserCertificate"));

    // Reading the certificate as a user certificate refuses one that the program cannot use before the
    // store is touched.
    certificate.didoCertificate();

    // The name depends only on the certificate hash, so saving the same certificate again yields
    // the same container name; loadClientCertificates reads this name back from the record.
    const QString containerName =
        QStringLiteral("Tavlo_%1").arg(QString::fromStdString(base64Encode(certificate.certificateHash())));
    logger->info(__LINE__, QStringLiteral("Container name: %1").arg(containerName));

    // keyProvInfo keeps only a pointer into container, which therefore has to live until
    // saveInCertificateStore returns.
    const std::wstring container = containerName.toStdWString();
    platform::CryptKeyProvInfo keyProvInfo{};
    keyProvInfo.pwszContainerName = container.c_str();
    keyProvInfo.pwszProvName = providerName;
    keyProvInfo.dwProvType = platform::PROV_RSA_FULL;
    keyProvInfo.dwFlags = 0;
    keyProvInfo.cProvParam = 0;
    keyProvInfo.rgProvParam = nullptr;
    keyProvInfo.dwKeySpec = platform::AT_SIGNATURE;
    saveInCertificateStore(storeFolders(*_configuration), certificate.certificateBytes(), personalStoreName,
                           &keyProvInfo, archived);
}

// CA and root certificates carry no key record and are never marked archived.
void CertificateHandlerWindows::saveIntermediateCaCertificate(const ByteArray& certificate) {
    saveInCertificateStore(storeFolders(*_configuration), certificate, intermediateStoreName, nullptr, false);
}

void CertificateHandlerWindows::saveRootCaCertificate(const ByteArray& certificate) {
    saveInCertificateStore(storeFolders(*_configuration), certificate, rootStoreName, nullptr, false);
}

void CertificateHandlerWindows::deleteUserCertificate(const MultiCertificate& certificate) {
    logger->trace(__LINE__, enterText("CertificateHandlerWindows::deleteUserCertificate"));
    const ByteArray bytes = certificate.certificateBytes();
    // The store is changed first, and the list entry is removed only if that succeeded; entries
    // are matched by their DER bytes.
    deleteCertificateFromCertificateStore(storeFolders(*_configuration), bytes, personalStoreName);
    removeFirst(_userCertificates,
                [&bytes](const MultiCertificate& entry) { return entry.certificateBytes() == bytes; });
}

void CertificateHandlerWindows::deleteIntermediateCaCertificate(const ByteArray& certificate) {
    logger->trace(__LINE__, enterText("CertificateHandlerWindows::deleteIntermediateCaCertificate"));
    deleteCertificateFromCertificateStore(storeFolders(*_configuration), certificate, intermediateStoreName);
    removeFirst(_intermediateCertificates, [&certificate](const ByteArray& entry) { return entry == certificate; });
}

void CertificateHandlerWindows::deleteRootCaCertificate(const ByteArray& certificate) {
    logger->trace(__LINE__, enterText("CertificateHandlerWindows::deleteRootCaCertificate"));
    deleteCertificateFromCertificateStore(storeFolders(*_configuration), certificate, rootStoreName);
    removeFirst(_rootCertificates, [&certificate](const ByteArray& entry) { return entry == certificate; });
}

void CertificateHandlerWindows::loadClientCertificates() {
    logger->trace(__LINE__, enterText("CertificateHandlerWindows::loadClientCertificates"));
    // Results are gathered in locals and assigned only at the end, so a throw anywhere in the loop
    // keeps the previous lists.
    QList<MultiCertificate> users;
    QList<ByteArray> intermediates;
    QList<ByteArray> roots;
    const platform::CurrentUserStoreFolders folders = storeFolders(*_configuration);

    logger->info(__LINE__, "Trying to open certificate store");
    {
        // Opened read-only and with archived certificates included in the enumeration, so
        // certificates saved with archived set are listed as well.
        const StoreHandle store(platform::CertOpenStore(folders,
                                                        platform::CERT_SYSTEM_STORE_CURRENT_USER |
                                                            platform::CERT_STORE_READONLY_FLAG |
                                                            platform::CERT_STORE_ENUM_ARCHIVED_FLAG,
                                                        personalStoreName));
        if (!store)
            fail(__LINE__, "Could not open Personal system certificate store.");
        logger->info(__LINE__, "Certificate store opened successfully");

        // The enumeration frees each context when it hands out the next; the handle frees the one in hand
        // should anything throw.
        ContextHandle context;
        int number = 0;
        // When the enumeration returns null it has already freed the previous context and the
        // handle is empty, so nothing is freed twice.
        while (const platform::CertContext* next =
                   platform::CertEnumCertificatesInStore(store.get(), context.release())) {
            context.reset(next);
            logger->info(__LINE__, QStringLiteral("Found certificate in certificate store (%1)").arg(++number));

            // A fresh buffer for each certificate; pProvInfo points into it and is used only
            // within this iteration.
            std::vector<unsigned char> buffer;
            const platform::CryptKeyProvInfo* pProvInfo = tavloKeyProvInfo(context.get(), buffer);
            if (pProvInfo == nullptr)
                continue;
            const QString containerName = QString::fromWCharArray(pProvInfo->pwszContainerName);
            logger->info(__LINE__, QStringLiteral("Container name = %1").arg(containerName));

            ByteArray der = bytesOf(context.get());
            users.append(MultiCertificate(containerName, der));
            // Each listed certificate adds the CA certificates of its own chain, so a CA shared by
            // two user certificates is appended twice.
            collectChain(folders, context.get(), intermediates, roots);
        }
    }
    logger->info(__LINE__, "Closed certificate store");

    logger->trace(__LINE__, "About to update state");
    // Reached only after the store scope has closed, and only when no step threw.
    _userCertificates = users;
    _intermediateCertificates = intermediates;
    _rootCertificates = roots;
    logger->trace(__LINE__,
                  QStringLiteral("%1 exit").arg(QLatin1String("CertificateHandlerWindows::loadClientCertificates")));
}
