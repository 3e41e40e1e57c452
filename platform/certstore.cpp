#include "platform/certstore.h"

#include <algorithm>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QCryptographicHash>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>

#include "platform/folders.h"
#include "platform/userfiles.h"

namespace platform {

namespace internal {

struct KeyProvRecord {
    std::optional<std::wstring> containerName;
    std::optional<std::wstring> provName;
    std::uint32_t provType = 0;
    std::uint32_t flags = 0;
    std::uint32_t keySpec = 0;
};

// An open store: its folder, held open so that every entry is reached through the folder that was checked.
struct StoreState {
    StoreState(const QString& path, bool readOnly)
        : folder(path, readOnly ? UserFolder::Access::Read : UserFolder::Access::Write), readOnly(readOnly) {}

    const UserFolder folder; // not open: a store opened for reading whose folder does not exist, which is empty
    const bool readOnly;
    bool enumArchived = false;
};

struct ContextData {
    QByteArray encoded;
    QString entryName; // lower-case hexadecimal SHA-1 of the DER: the file name in a store
    QByteArray issuer; // the encoded issuer and subject Names, compared when a chain is built
    QByteArray subject;
    bool archived = false;
    std::optional<KeyProvRecord> keyProvInfo;
    std::shared_ptr<StoreState> store; // null: the context belongs to no store
};

} // namespace internal

using internal::ContextData;
using internal::KeyProvRecord;
using internal::StoreState;

CertContext::CertContext(std::unique_ptr<ContextData> data) : _data(std::move(data)) {}
CertContext::~CertContext() = default;

const QByteArray& CertContext::encoded() const {
    return _data->encoded;
}

class CertStore {
public:
    explicit CertStore(std::shared_ptr<StoreState> state) : state(std::move(state)) {}
    const std::shared_ptr<StoreState> state;
};

namespace {

// The one format version this code writes and reads; a file of another version is skipped like a damaged one.
constexpr int entryFormat = 1;
// No certificate entry comes near this; a larger file is not read into memory, and none is written.
constexpr qint64 maximumEntrySize = 1024 * 1024;

// ---- The certificate's outer structure ----

// One DER element: where its contents lie, and the whole element.
struct Element {
    unsigned char tag = 0;
    const unsigned char* begin = nullptr; // the tag
    const unsigned char* content = nullptr;
    std::size_t length = 0;
    const unsigned char* end() const { return content + length; }
};

// Reads the element at p (single-octet tags, definite lengths of up to four octets) and moves p behind it.
bool readElement(const unsigned char*& p, const unsigned char* end, Element& element) {
    if (end - p < 2)
        return false;
    element.begin = p;
    element.tag = *p++;
    if ((element.tag & 0x1F) == 0x1F)
        return false;
    std::size_t length = *p++;
    if (length & 0x80) {
        const std::size_t octets = length & 0x7F;
        if (octets == 0 || octets > 4 || std::size_t(end - p) < octets)
            return false;
        length = 0;
        for (std::size_t i = 0; i < octets; ++i)
            length = (length << 8) | *p++;
    }
    if (std::size_t(end - p) < length)
        return false;
    element.content = p;
    element.length = length;
    p += length;
    return true;
}

bool readElement(const unsigned char*& p, const unsigned char* end, unsigned char tag, Element& element) {
    return readElement(p, end, element) && element.tag == tag;
}

QByteArray wholeElement(const Element& element) {
    return QByteArray(reinterpret_cast<const char*>(element.begin), int(element.end() - element.begin));
}

// Checks that the bytes are one Certificate and nothing after it, as far as a store needs to know, and takes
// the encoded issuer and subject Names from it.
bool readCertificateNames(const QByteArray& der, QByteArray& issuer, QByteArray& subject) {
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    const unsigned char* const end = p + der.size();
    Element certificate, tbs, algorithm, signature;
    if (!readElement(p, end, 0x30, certificate) || p != end)
        return false;
    p = certificate.content;
    if (!readElement(p, certificate.end(), 0x30, tbs) || !readElement(p, certificate.end(), 0x30, algorithm) ||
        !readElement(p, certificate.end(), 0x03, signature) || p != certificate.end())
        return false;

    p = tbs.content;
    Element field, issuerName, validity, subjectName, keyInfo;
    if (p < tbs.end() && *p == 0xA0 && !readElement(p, tbs.end(), 0xA0, field))
        return false;
    if (!readElement(p, tbs.end(), 0x02, field) || !readElement(p, tbs.end(), 0x30, field) ||
        !readElement(p, tbs.end(), 0x30, issuerName) || !readElement(p, tbs.end(), 0x30, validity) ||
        !readElement(p, tbs.end(), 0x30, subjectName) || !readElement(p, tbs.end(), 0x30, keyInfo))
        return false;
    issuer = wholeElement(issuerName);
    subject = wholeElement(subjectName);
    return true;
}

QString sha1Name(const QByteArray& der) {
    return QString::fromLatin1(QCryptographicHash::hash(der, QCryptographicHash::Sha1).toHex());
}

bool isEntryName(const QString& name) {
    // Anchored at the very end: "$" would also let a name with a final line break through.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-f]{40}")));
    return pattern.match(name).hasMatch();
}

std::unique_ptr<ContextData> contextFor(const QByteArray& der) {
    auto data = std::make_unique<ContextData>();
    if (!readCertificateNames(der, data->issuer, data->subject))
        return nullptr;
    data->encoded = der;
    data->entryName = sha1Name(der);
    return data;
}

const CertContext* handOut(std::unique_ptr<ContextData> data) {
    // The caller owns the context until it gives it back through one of the freeing calls.
    return std::make_unique<CertContext>(std::move(data)).release();
}

// ---- Store folders ----

QString resolveFolder(const QString& folder) {
    if (folder == QLatin1String("~") || folder.startsWith(QLatin1String("~/"))) {
        const QString home = homeFolder();
        if (home.isEmpty())
            return QString();
        return QDir::cleanPath(home + folder.mid(1));
    }
    if (!QDir::isAbsolutePath(folder))
        return QString();
    return QDir::cleanPath(folder);
}

QString storeFolder(const CurrentUserStoreFolders& folders, const wchar_t* storeName) {
    if (storeName == nullptr)
        return QString();
    const std::wstring name(storeName);
    if (name == L"MY")
        return folders.my;
    if (name == L"CA")
        return folders.ca;
    if (name == L"ROOT")
        return folders.root;
    return QString();
}

std::optional<std::uint32_t> readWord(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (number < 0 || number > 4294967295.0 || number != double(std::uint32_t(number)))
        return std::nullopt;
    return std::uint32_t(number);
}

// An absent key is a missing string; a present one must be a string without U+0000, since callers read it
// as a terminated string.
bool readText(const QJsonObject& object, const char* key, std::optional<std::wstring>& text) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined())
        return true;
    if (!value.isString() || value.toString().contains(QChar(0)))
        return false;
    text = value.toString().toStdWString();
    return true;
}

std::optional<KeyProvRecord> readKeyProvRecord(const QJsonObject& object) {
    KeyProvRecord record;
    const auto provType = readWord(object, "provType");
    const auto flags = readWord(object, "flags");
    const auto keySpec = readWord(object, "keySpec");
    if (!provType || !flags || !keySpec || !readText(object, "containerName", record.containerName) ||
        !readText(object, "provName", record.provName))
        return std::nullopt;
    record.provType = *provType;
    record.flags = *flags;
    record.keySpec = *keySpec;
    return record;
}

// Reads one entry; null when it is missing, damaged, of another format or not the certificate its name says.
std::unique_ptr<ContextData> readEntry(const std::shared_ptr<StoreState>& store, const QString& name) {
    // One byte more than any entry tells a larger file apart.
    const std::optional<QByteArray> bytes = store->folder.readFile(name, maximumEntrySize + 1);
    if (!bytes || bytes->size() > maximumEntrySize)
        return nullptr;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes);
    if (!document.isObject())
        return nullptr;
    const QJsonObject object = document.object();
    const QJsonValue format = object.value(QLatin1String("format"));
    const QJsonValue certificate = object.value(QLatin1String("certificate"));
    const QJsonValue archived = object.value(QLatin1String("archived"));
    if (format.toInt(-1) != entryFormat || !certificate.isString() || !archived.isBool())
        return nullptr;
    const auto decoded =
        QByteArray::fromBase64Encoding(certificate.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return nullptr;
    auto data = contextFor(*decoded);
    if (!data || data->entryName != name)
        return nullptr;
    data->archived = archived.toBool();
    const QJsonValue keyProvInfo = object.value(QLatin1String("keyProvInfo"));
    if (!keyProvInfo.isUndefined()) {
        if (!keyProvInfo.isObject())
            return nullptr;
        data->keyProvInfo = readKeyProvRecord(keyProvInfo.toObject());
        if (!data->keyProvInfo)
            return nullptr;
    }
    data->store = store;
    return data;
}

// Writes the entry of a certificate with its properties as a whole new file renamed over the entry's name, so
// that a crash leaves the old or the new entry whole. The rename replaces whatever stands at the name as a name;
// a link there is never written through, which is why this does not use QSaveFile, which writes to the file a
// link points to.
bool writeEntry(const StoreState& store, const ContextData& data) {
    QJsonObject object;
    object.insert(QLatin1String("format"), entryFormat);
    object.insert(QLatin1String("certificate"), QString::fromLatin1(data.encoded.toBase64()));
    object.insert(QLatin1String("archived"), data.archived);
    if (data.keyProvInfo) {
        const KeyProvRecord& record = *data.keyProvInfo;
        QJsonObject info;
        if (record.containerName)
            info.insert(QLatin1String("containerName"), QString::fromStdWString(*record.containerName));
        if (record.provName)
            info.insert(QLatin1String("provName"), QString::fromStdWString(*record.provName));
        info.insert(QLatin1String("provType"), qint64(record.provType));
        info.insert(QLatin1String("flags"), qint64(record.flags));
        info.insert(QLatin1String("keySpec"), qint64(record.keySpec));
        object.insert(QLatin1String("keyProvInfo"), info);
    }
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);
    // The reader skips a larger entry, which would leave a certificate stored that no one sees or can remove.
    // The base64 text makes an entry a third larger than its certificate, so a certificate near the size that a
    // context accepts is refused here, before any file is made.
    if (bytes.size() > maximumEntrySize)
        return false;

    return store.folder.writeFile(data.entryName, bytes).outcome == FileWrite::Written;
}

// The entry names of a store in file-name order; temporaries and foreign files do not match the pattern.
QStringList entryNames(const StoreState& store) {
    QStringList names;
    for (const QString& name : store.folder.names()) {
        if (isEntryName(name))
            names.append(name);
    }
    names.sort();
    return names;
}

// The state of a store on an absolute folder, or null when the folder cannot be used. Only a store opened for
// writing creates its folder; reading needs none yet, since a store that was never written to is empty.
std::shared_ptr<StoreState> openFolderState(const QString& folder, bool readOnly) {
    if (!readOnly && !makeUserFolder(folder))
        return nullptr;
    auto state = std::make_shared<StoreState>(folder, readOnly);
    if (!state->folder.isOpen() && !(readOnly && state->folder.isMissing()))
        return nullptr;
    return state;
}

} // namespace

CertStore* CertOpenStore(const CurrentUserStoreFolders& folders, std::uint32_t flags, const wchar_t* storeName) {
    if (!(flags & CERT_SYSTEM_STORE_CURRENT_USER))
        return nullptr;
    const QString folder = resolveFolder(storeFolder(folders, storeName));
    if (folder.isEmpty())
        return nullptr;
    const bool readOnly = (flags & CERT_STORE_READONLY_FLAG) != 0;
    std::shared_ptr<StoreState> state = openFolderState(folder, readOnly);
    if (!state)
        return nullptr;
    state->enumArchived = (flags & CERT_STORE_ENUM_ARCHIVED_FLAG) != 0;
    if (!readOnly)
        state->folder.removeLeftoverTemporaries(isEntryName);
    // The caller owns the handle until CertCloseStore.
    return std::make_unique<CertStore>(std::move(state)).release();
}

bool CertCloseStore(CertStore* store, std::uint32_t /*flags*/) {
    std::unique_ptr<CertStore> owned(store);
    return true;
}

const CertContext* CertCreateCertificateContext(std::uint32_t encodingType, const unsigned char* pbCertEncoded,
                                                std::size_t cbCertEncoded) {
    if (!(encodingType & X509_ASN_ENCODING) || pbCertEncoded == nullptr || cbCertEncoded == 0 ||
        cbCertEncoded > std::size_t(maximumEntrySize))
        return nullptr;
    auto data = contextFor(QByteArray(reinterpret_cast<const char*>(pbCertEncoded), int(cbCertEncoded)));
    return data ? handOut(std::move(data)) : nullptr;
}

bool CertFreeCertificateContext(const CertContext* context) {
    std::unique_ptr<const CertContext> owned(context);
    return true;
}

namespace {
// A context of a store keeps its entry in step with its properties.
bool storeProperties(const ContextData& data) {
    if (!data.store)
        return true;
    return !data.store->readOnly && writeEntry(*data.store, data);
}
} // namespace

bool CertSetCertificateContextProperty(const CertContext* context, std::uint32_t propId, std::uint32_t flags,
                                       const CryptKeyProvInfo* pvData) {
    if (context == nullptr || propId != CERT_KEY_PROV_INFO_PROP_ID || flags != 0 || pvData == nullptr ||
        pvData->cProvParam != 0)
        return false;
    KeyProvRecord record;
    if (pvData->pwszContainerName != nullptr)
        record.containerName = std::wstring(pvData->pwszContainerName);
    if (pvData->pwszProvName != nullptr)
        record.provName = std::wstring(pvData->pwszProvName);
    record.provType = pvData->dwProvType;
    record.flags = pvData->dwFlags;
    record.keySpec = pvData->dwKeySpec;

    ContextData& data = context->data();
    std::optional<KeyProvRecord> previous = std::move(data.keyProvInfo);
    data.keyProvInfo = std::move(record);
    if (!storeProperties(data)) {
        data.keyProvInfo = std::move(previous);
        return false;
    }
    return true;
}

bool CertSetCertificateContextProperty(const CertContext* context, std::uint32_t propId, std::uint32_t flags,
                                       const CryptDataBlob* pvData) {
    if (context == nullptr || propId != CERT_ARCHIVED_PROP_ID || flags != 0 || pvData == nullptr)
        return false;
    ContextData& data = context->data();
    const bool previous = data.archived;
    data.archived = true;
    if (!storeProperties(data)) {
        data.archived = previous;
        return false;
    }
    return true;
}

bool CertGetCertificateContextProperty(const CertContext* context, std::uint32_t propId, void* pvData,
                                       std::uint32_t* pcbData) {
    if (context == nullptr || pcbData == nullptr)
        return false;
    const ContextData& data = context->data();
    if (propId == CERT_ARCHIVED_PROP_ID) {
        if (!data.archived)
            return false;
        *pcbData = 0;
        return true;
    }
    if (propId != CERT_KEY_PROV_INFO_PROP_ID || !data.keyProvInfo)
        return false;

    // The record, then the container name and the provider name, each terminated, where present.
    const KeyProvRecord& record = *data.keyProvInfo;
    const auto textSize = [](const std::optional<std::wstring>& text) {
        return text ? (text->size() + 1) * sizeof(wchar_t) : 0;
    };
    static_assert(sizeof(CryptKeyProvInfo) % alignof(wchar_t) == 0, "the strings follow the record aligned");
    const std::size_t needed = sizeof(CryptKeyProvInfo) + textSize(record.containerName) + textSize(record.provName);
    if (pvData == nullptr) {
        *pcbData = std::uint32_t(needed);
        return true;
    }
    if (*pcbData < needed || reinterpret_cast<std::uintptr_t>(pvData) % alignof(CryptKeyProvInfo) != 0) {
        *pcbData = std::uint32_t(needed);
        return false;
    }
    auto* bytes = static_cast<unsigned char*>(pvData);
    auto* strings = reinterpret_cast<wchar_t*>(bytes + sizeof(CryptKeyProvInfo));
    const auto place = [&strings](const std::optional<std::wstring>& text) -> const wchar_t* {
        if (!text)
            return nullptr;
        wchar_t* const start = strings;
        strings = std::copy(text->begin(), text->end(), strings);
        *strings++ = L'\0';
        return start;
    };
    const wchar_t* containerName = place(record.containerName);
    const wchar_t* provName = place(record.provName);
    new (pvData) CryptKeyProvInfo{containerName, provName, record.provType, record.flags, 0, nullptr, record.keySpec};
    *pcbData = std::uint32_t(needed);
    return true;
}

bool CertAddCertificateContextToStore(CertStore* store, const CertContext* context, std::uint32_t addDisposition) {
    if (store == nullptr || context == nullptr || store->state->readOnly)
        return false;
    const ContextData& data = context->data();
    if (addDisposition == CERT_STORE_ADD_USE_EXISTING) {
        if (readEntry(store->state, data.entryName))
            return true;
    } else if (addDisposition != CERT_STORE_ADD_REPLACE_EXISTING) {
        return false;
    }
    return writeEntry(*store->state, data);
}

const CertContext* CertEnumCertificatesInStore(CertStore* store, const CertContext* previous) {
    const QString after = previous != nullptr ? previous->data().entryName : QString();
    CertFreeCertificateContext(previous);
    if (store == nullptr)
        return nullptr;
    const std::shared_ptr<StoreState>& state = store->state;
    for (const QString& name : entryNames(*state)) {
        if (!after.isEmpty() && name <= after)
            continue;
        std::unique_ptr<ContextData> data = readEntry(state, name);
        if (data && (!data->archived || state->enumArchived))
            return handOut(std::move(data));
    }
    return nullptr;
}

const CertContext* CertFindCertificateInStore(CertStore* store, std::uint32_t encodingType, std::uint32_t /*findFlags*/,
                                              std::uint32_t findType, const CryptDataBlob* findPara,
                                              const CertContext* previous) {
    // A store holds one entry per SHA-1, so a search that has found it once is over.
    const bool searchedBefore = previous != nullptr;
    CertFreeCertificateContext(previous);
    if (store == nullptr || searchedBefore || !(encodingType & X509_ASN_ENCODING) || findType != CERT_FIND_SHA1_HASH ||
        findPara == nullptr || findPara->cbData != 20 || findPara->pbData == nullptr)
        return nullptr;
    const QString name =
        QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(findPara->pbData), int(findPara->cbData)).toHex());
    std::unique_ptr<ContextData> data = readEntry(store->state, name);
    return data ? handOut(std::move(data)) : nullptr;
}

bool CertDeleteCertificateFromStore(const CertContext* context) {
    std::unique_ptr<const CertContext> owned(context);
    if (context == nullptr || !context->data().store || context->data().store->readOnly)
        return false;
    // Only the store's own file goes. Whatever else has come to stand at the name is no entry, so the certificate
    // is gone already; it stays as it is.
    return context->data().store->folder.removeFile(context->data().entryName);
}

namespace {

// The chain context with everything it points to.
struct ChainHolder : CertChainContext {
    std::vector<std::unique_ptr<const CertContext>> contexts;
    std::vector<CertChainElement> elements;
    std::vector<const CertChainElement*> elementPointers;
    CertSimpleChain simpleChain{};
    const CertSimpleChain* simpleChainPointer = nullptr;
};

// The first certificate of the store whose subject is the issuer Name, skipping those already in the chain.
std::unique_ptr<ContextData> findIssuer(const QString& folder, const QByteArray& issuer,
                                        const std::set<QString>& inChain) {
    const QString resolved = resolveFolder(folder);
    if (resolved.isEmpty())
        return nullptr;
    // A folder the user does not own gives nothing.
    const std::shared_ptr<StoreState> state = openFolderState(resolved, true);
    if (!state)
        return nullptr;
    for (const QString& name : entryNames(*state)) {
        if (inChain.count(name) != 0)
            continue;
        std::unique_ptr<ContextData> data = readEntry(state, name);
        if (data && !data->archived && data->subject == issuer)
            return data;
    }
    return nullptr;
}

} // namespace

bool CertGetCertificateChain(const CurrentUserStoreFolders& folders, const CertContext* context,
                             const CertChainPara* chainPara, std::uint32_t /*flags*/,
                             const CertChainContext** ppChainContext) {
    if (ppChainContext != nullptr)
        *ppChainContext = nullptr;
    if (context == nullptr || chainPara == nullptr || ppChainContext == nullptr ||
        chainPara->cbSize != sizeof(CertChainPara) || chainPara->RequestedUsage.dwType != USAGE_MATCH_TYPE_AND ||
        chainPara->RequestedUsage.cUsageIdentifier != 0)
        return false;

    auto chain = std::make_unique<ChainHolder>();
    auto first = std::make_unique<ContextData>(context->data());
    std::set<QString> inChain{first->entryName};
    chain->contexts.push_back(std::make_unique<const CertContext>(std::move(first)));
    for (;;) {
        const ContextData& last = chain->contexts.back()->data();
        if (last.issuer == last.subject)
            break;
        std::unique_ptr<ContextData> issuer;
        for (const QString* folder : {&folders.ca, &folders.root, &folders.my}) {
            issuer = findIssuer(*folder, last.issuer, inChain);
            if (issuer)
                break;
        }
        if (!issuer)
            break;
        inChain.insert(issuer->entryName);
        chain->contexts.push_back(std::make_unique<const CertContext>(std::move(issuer)));
    }

    for (const auto& element : chain->contexts)
        chain->elements.push_back(CertChainElement{element.get()});
    for (const CertChainElement& element : chain->elements)
        chain->elementPointers.push_back(&element);
    chain->simpleChain = CertSimpleChain{std::uint32_t(chain->elementPointers.size()), chain->elementPointers.data()};
    chain->simpleChainPointer = &chain->simpleChain;
    chain->cChain = 1;
    chain->rgpChain = &chain->simpleChainPointer;
    // The caller owns the chain until CertFreeCertificateChain.
    *ppChainContext = chain.release();
    return true;
}

void CertFreeCertificateChain(const CertChainContext* chainContext) {
    std::unique_ptr<const ChainHolder> owned(static_cast<const ChainHolder*>(chainContext));
}

} // namespace platform
