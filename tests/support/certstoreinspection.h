#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QString>

#include "platform/certstore.h"

namespace tavlo {
namespace test {

// Owning handles for the certificate-store calls.
struct StoreCloser {
    void operator()(platform::CertStore* store) const { platform::CertCloseStore(store, 0); }
};
using StoreHandle = std::unique_ptr<platform::CertStore, StoreCloser>;
struct ContextFreer {
    void operator()(const platform::CertContext* context) const { platform::CertFreeCertificateContext(context); }
};
using ContextHandle = std::unique_ptr<const platform::CertContext, ContextFreer>;

// A context of no store for the bytes; null when they are no certificate.
ContextHandle contextOf(const QByteArray& der);

// A key-provider record as plain values.
struct KeyProv {
    std::optional<std::wstring> container;
    std::optional<std::wstring> provider;
    std::uint32_t provType = platform::PROV_RSA_FULL;
    std::uint32_t flags = 0;
    std::uint32_t keySpec = platform::AT_SIGNATURE;

    bool operator==(const KeyProv& o) const {
        return container == o.container && provider == o.provider && provType == o.provType && flags == o.flags &&
               keySpec == o.keySpec;
    }
};

bool setKeyProv(const platform::CertContext* context, const KeyProv& keyProv);
// Read through the two calls that the program makes: the size, then the record.
std::optional<KeyProv> readKeyProv(const platform::CertContext* context);
bool setArchived(const platform::CertContext* context);
bool isArchived(const platform::CertContext* context);

// What a store holds for one certificate.
struct StoredCertificate {
    QByteArray der;
    bool archived = false;
    std::optional<KeyProv> keyProv;
};

// Everything the named store holds, archived certificates included, in the store's order.
std::vector<StoredCertificate> storedCertificates(const platform::CurrentUserStoreFolders& folders,
                                                  const wchar_t* storeName);

// The permission bits of a file or folder (of a link's target).
unsigned fileMode(const QString& path);

// The whole content of a file.
QByteArray readFile(const QString& path);

} // namespace test
} // namespace tavlo
