#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include <QByteArray>
#include <QString>

// The current user's certificate stores and the calls that work on them, shaped like the system certificate
// interface that the store code was written against: open a named store, enumerate it, find by SHA-1, add
// with a disposition, delete, set and read properties, and build a chain.
//
// Each named store is a folder with one file per certificate. A file is named by the lower-case hexadecimal
// SHA-1 of the certificate's DER and holds the DER with the certificate's properties (archived; key-provider
// record). Every change writes one whole file through a temporary file in the same folder and a rename, so a
// crash leaves either the old or the new file; leftover temporaries and damaged files are skipped. Folders are
// created 0700 and files 0600. File names come only from our own hash of the bytes. No entry is written that
// the store would not read back.
//
// The stores may lie where another local user can reach, or an accident can shape them, so they trust only what
// is the user's own. A store folder must be a folder owned by the user (a link to one will do); its mode is the
// user's to choose and is left as it is, which is safe because nothing others put in it counts. An entry is a
// regular file owned by the user: anything else at an entry's name (a link, a named pipe, a device, a folder) or
// a file of another user is no entry, is never opened through a link nor waited on, and a write replaces it by
// renaming its own new file over the name. Opening a store for writing removes the temporaries that killed
// writers left, once they are a minute old.
//
// Only the GUI thread uses the stores; nothing is locked.

namespace platform {

// Encoding types.
constexpr std::uint32_t X509_ASN_ENCODING = 0x1;
constexpr std::uint32_t PKCS_7_ASN_ENCODING = 0x10000;

// Flags of CertOpenStore.
constexpr std::uint32_t CERT_SYSTEM_STORE_CURRENT_USER = 0x10000;
constexpr std::uint32_t CERT_STORE_READONLY_FLAG = 0x8000;
constexpr std::uint32_t CERT_STORE_ENUM_ARCHIVED_FLAG = 0x200;

// Dispositions of CertAddCertificateContextToStore.
constexpr std::uint32_t CERT_STORE_ADD_USE_EXISTING = 2;
constexpr std::uint32_t CERT_STORE_ADD_REPLACE_EXISTING = 3;

// Property identifiers.
constexpr std::uint32_t CERT_KEY_PROV_INFO_PROP_ID = 2;
constexpr std::uint32_t CERT_ARCHIVED_PROP_ID = 19;

// Find type of CertFindCertificateInStore.
constexpr std::uint32_t CERT_FIND_SHA1_HASH = 0x10000;

// Provider type and key spec (which key of the container) of a key-provider record.
constexpr std::uint32_t PROV_RSA_FULL = 1;
constexpr std::uint32_t AT_SIGNATURE = 2;

// Usage match of a chain request.
constexpr std::uint32_t USAGE_MATCH_TYPE_AND = 0;

// Where the current user's stores are kept: one folder per store name. A folder is absolute or starts with
// "~/" for the user's home folder; anything else cannot be opened.
struct CurrentUserStoreFolders {
    QString my;   // "MY": user certificates
    QString ca;   // "CA": intermediate CA certificates
    QString root; // "ROOT": root certificates
};

// A byte string handed to a call: the empty archived property, or the SHA-1 to find.
struct CryptDataBlob {
    std::uint32_t cbData = 0;
    const unsigned char* pbData = nullptr;
};

// The key-provider record of a certificate: which key container of which provider holds its private key.
// CertGetCertificateContextProperty lays it out at the start of the caller's buffer, with the strings it
// points to behind it in the same buffer.
struct CryptKeyProvInfo {
    const wchar_t* pwszContainerName; // may be null
    const wchar_t* pwszProvName;      // may be null
    std::uint32_t dwProvType;
    std::uint32_t dwFlags;
    std::uint32_t cProvParam; // always 0: no provider parameters are kept
    const void* rgProvParam;  // always null
    std::uint32_t dwKeySpec;
};

class CertStore;
namespace internal {
struct ContextData;
} // namespace internal

// One certificate as a call hands it out: its DER and its properties. A context made by
// CertCreateCertificateContext belongs to no store; one from an enumeration, a find or a chain belongs to the
// store it was read from, which stays usable until the last of its contexts is freed. Contexts are made and
// released only through the calls below.
class CertContext {
public:
    const QByteArray& encoded() const;

    explicit CertContext(std::unique_ptr<internal::ContextData> data);
    ~CertContext();
    CertContext(const CertContext&) = delete;
    CertContext& operator=(const CertContext&) = delete;

    internal::ContextData& data() const { return *_data; }

private:
    std::unique_ptr<internal::ContextData> _data;
};

// A certificate chain from the certificate up to the last issuer found.
struct CertChainElement {
    const CertContext* pCertContext;
};
struct CertSimpleChain {
    std::uint32_t cElement;
    const CertChainElement* const* rgpElement;
};
struct CertChainContext {
    std::uint32_t cChain;
    const CertSimpleChain* const* rgpChain;
};

struct CertUsageMatch {
    std::uint32_t dwType = USAGE_MATCH_TYPE_AND;
    std::uint32_t cUsageIdentifier = 0;
    const char* const* rgpszUsageIdentifier = nullptr;
};
struct CertChainPara {
    std::uint32_t cbSize = sizeof(CertChainPara);
    CertUsageMatch RequestedUsage;
};

// Opens the current user's store of that name ("MY", "CA" or "ROOT") in its folder. flags must hold
// CERT_SYSTEM_STORE_CURRENT_USER and may add CERT_STORE_READONLY_FLAG and CERT_STORE_ENUM_ARCHIVED_FLAG.
// A writable open creates a missing folder (0700, with any missing parents, also while another program creates
// them) and removes old leftover temporaries; a read-only open of a missing folder gives an empty store. Null
// when the name is unknown, the folder is unusable, cannot be created or is not the user's.
CertStore* CertOpenStore(const CurrentUserStoreFolders& folders, std::uint32_t flags, const wchar_t* storeName);

// Releases the handle. The store itself goes when its last context is freed too.
bool CertCloseStore(CertStore* store, std::uint32_t flags);

// A context of no store for DER bytes; null when the bytes are not one certificate and nothing after it.
// encodingType must include X509_ASN_ENCODING.
const CertContext* CertCreateCertificateContext(std::uint32_t encodingType, const unsigned char* pbCertEncoded,
                                                std::size_t cbCertEncoded);

// Frees a context (null is ignored).
bool CertFreeCertificateContext(const CertContext* context);

// Sets the key-provider record (propId CERT_KEY_PROV_INFO_PROP_ID). Only records without provider parameters
// are kept. A context of a store writes the change to its file at once.
bool CertSetCertificateContextProperty(const CertContext* context, std::uint32_t propId, std::uint32_t flags,
                                       const CryptKeyProvInfo* pvData);

// Sets the archived property (propId CERT_ARCHIVED_PROP_ID); its value is always empty.
bool CertSetCertificateContextProperty(const CertContext* context, std::uint32_t propId, std::uint32_t flags,
                                       const CryptDataBlob* pvData);

// Reads a property. With pvData null, *pcbData gets the size that the property needs. With a buffer, the
// property is laid out in it when *pcbData is large enough (false otherwise, *pcbData then telling the size
// needed); a CERT_KEY_PROV_INFO_PROP_ID buffer must be aligned for CryptKeyProvInfo. False when the
// context does not have the property. The archived property has size 0.
bool CertGetCertificateContextProperty(const CertContext* context, std::uint32_t propId, void* pvData,
                                       std::uint32_t* pcbData);

// Adds the context's certificate with its properties. CERT_STORE_ADD_REPLACE_EXISTING overwrites an entry of
// the same certificate, properties and all; CERT_STORE_ADD_USE_EXISTING keeps such an entry as it is. An
// unreadable entry of the same certificate counts as none. False for a read-only store, when the file
// cannot be written, or when the entry would be larger than the store reads (1 MiB; a certificate of some
// 780 KB or more, its base64 text being a third larger), which leaves whatever stood at its name.
bool CertAddCertificateContextToStore(CertStore* store, const CertContext* context, std::uint32_t addDisposition);

// The store's next certificate after previous (the first with previous null), in file-name order; frees
// previous. Archived certificates only when the store was opened with CERT_STORE_ENUM_ARCHIVED_FLAG.
// Null at the end.
const CertContext* CertEnumCertificatesInStore(CertStore* store, const CertContext* previous);

// The certificate whose SHA-1 is the blob (findType CERT_FIND_SHA1_HASH), archived or not; null when the
// store has none. The search starts after previous, which is freed.
const CertContext* CertFindCertificateInStore(CertStore* store, std::uint32_t encodingType, std::uint32_t findFlags,
                                              std::uint32_t findType, const CryptDataBlob* findPara,
                                              const CertContext* previous);

// Removes the context's certificate from its store and frees the context, also on failure. Whatever stands at the
// entry's name and is no entry is left alone, the certificate counting as gone. False for a context of no store,
// a read-only store, or a file that cannot be removed.
bool CertDeleteCertificateFromStore(const CertContext* context);

// Builds the chain of one certificate from the current user's stores in folders: from the certificate,
// repeatedly the certificate whose subject Name is the encoded issuer Name of the last one (looked for in
// "CA", "ROOT" and "MY", in this order), until a self-issued certificate, an issuer that no store holds or a
// certificate already in the chain. The signatures, validity and trust are not checked. Only the usage
// match AND without identifiers is understood.
bool CertGetCertificateChain(const CurrentUserStoreFolders& folders, const CertContext* context,
                             const CertChainPara* chainPara, std::uint32_t flags,
                             const CertChainContext** ppChainContext);

void CertFreeCertificateChain(const CertChainContext* chainContext);

} // namespace platform
