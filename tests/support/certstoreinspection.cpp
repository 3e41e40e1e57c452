/*
 * Test helpers over the platform certificate-store layer: they make store-less contexts from DER,
 * write and read the key-provider and archived properties, list everything a current-user store
 * holds, and read a file's mode bits or content. The reading helpers report unexpected shapes
 * through gtest EXPECT checks and still return what they found, so a test sees the failure and the
 * data together.
 */
#include "tests/support/certstoreinspection.h"

#include <new>

#include <QFile>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tavlo {
namespace test {

ContextHandle contextOf(const QByteArray& der) {
    return ContextHandle(platform::CertCreateCertificateContext(
        platform::X509_ASN_ENCODING | platform::PKCS_7_ASN_ENCODING,
        reinterpret_cast<const unsigned char*>(der.constData()), std::size_t(der.size())));
}

bool setKeyProv(const platform::CertContext* context, const KeyProv& keyProv) {
    platform::CryptKeyProvInfo info{};
    // An absent optional becomes a null pointer; the pointers point into keyProv's strings.
    info.pwszContainerName = keyProv.container ? keyProv.container->c_str() : nullptr;
    info.pwszProvName = keyProv.provider ? keyProv.provider->c_str() : nullptr;
    info.dwProvType = keyProv.provType;
    info.dwFlags = keyProv.flags;
    info.dwKeySpec = keyProv.keySpec;
    return platform::CertSetCertificateContextProperty(context, platform::CERT_KEY_PROV_INFO_PROP_ID, 0, &info);
}

std::optional<KeyProv> readKeyProv(const platform::CertContext* context) {
    std::uint32_t size = 0;
    // The first call asks only for the size; a false result means the certificate has no such
    // property, which gives nullopt rather than a test failure.
    if (!platform::CertGetCertificateContextProperty(context, platform::CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size))
        return std::nullopt;
    std::vector<unsigned char> buffer(size);
    EXPECT_TRUE(platform::CertGetCertificateContextProperty(context, platform::CERT_KEY_PROV_INFO_PROP_ID,
                                                            buffer.data(), &size));
    EXPECT_GE(buffer.size(), sizeof(platform::CryptKeyProvInfo));
    // The record lies at the start of the buffer, and its strings are copied into owned wstrings
    // before the buffer goes away.
    const auto* info = std::launder(reinterpret_cast<const platform::CryptKeyProvInfo*>(buffer.data()));
    KeyProv keyProv;
    if (info->pwszContainerName != nullptr)
        keyProv.container = std::wstring(info->pwszContainerName);
    if (info->pwszProvName != nullptr)
        keyProv.provider = std::wstring(info->pwszProvName);
    keyProv.provType = info->dwProvType;
    keyProv.flags = info->dwFlags;
    keyProv.keySpec = info->dwKeySpec;
    // KeyProv cannot carry provider parameters, so a record that has any is flagged here instead
    // of comparing as equal.
    EXPECT_EQ(info->cProvParam, 0u);
    EXPECT_EQ(info->rgProvParam, nullptr);
    return keyProv;
}

bool setArchived(const platform::CertContext* context) {
    // The property is set with an empty blob; only its presence marks the certificate as archived.
    const platform::CryptDataBlob empty{};
    return platform::CertSetCertificateContextProperty(context, platform::CERT_ARCHIVED_PROP_ID, 0, &empty);
}

bool isArchived(const platform::CertContext* context) {
    // size starts at 1, so a present property passes the check below only if the call reports size
    // 0.
    std::uint32_t size = 1;
    const bool archived =
        platform::CertGetCertificateContextProperty(context, platform::CERT_ARCHIVED_PROP_ID, nullptr, &size);
    EXPECT_TRUE(!archived || size == 0);
    return archived;
}

std::vector<StoredCertificate> storedCertificates(const platform::CurrentUserStoreFolders& folders,
                                                  const wchar_t* storeName) {
    std::vector<StoredCertificate> entries;
    const StoreHandle store(platform::CertOpenStore(folders,
                                                    platform::CERT_SYSTEM_STORE_CURRENT_USER |
                                                        platform::CERT_STORE_READONLY_FLAG |
                                                        platform::CERT_STORE_ENUM_ARCHIVED_FLAG,
                                                    storeName));
    EXPECT_TRUE(store);
    const platform::CertContext* context = nullptr;
    while ((context = platform::CertEnumCertificatesInStore(store.get(), context)) != nullptr)
        entries.push_back(StoredCertificate{context->encoded(), isArchived(context), readKeyProv(context)});
    return entries;
}

unsigned fileMode(const QString& path) {
    struct stat status {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    // The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the file-type
    // bits, so a folder with mode 0700 reads 0700.
    return status.st_mode & 07777;
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

} // namespace test
} // namespace tavlo
