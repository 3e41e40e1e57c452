#include <atomic>
#include <cerrno>
#include <ctime>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/certstore.h"
#include "tests/support/certificatebuilder.h"
#include "tests/support/certstoreinspection.h"
#include "tests/support/leftovertemporaries.h"
#include "tests/support/ordinaryuser.h"
#include "tests/support/pipewatchdog.h"
#include "tests/support/systemcallfaults.h"
#include "tests/support/testcertificates.h"
#include "tests/support/testenvironment.h"

using namespace platform;
using tavlo::test::CertificateSpec;
using tavlo::test::makeTestCertificate;

namespace {

using Store = tavlo::test::StoreHandle;
using Context = tavlo::test::ContextHandle;
using Entry = tavlo::test::StoredCertificate;
using tavlo::test::contextOf;
using tavlo::test::fileMode;
using tavlo::test::giveToAnotherUser;
using tavlo::test::isArchived;
using tavlo::test::KeyProv;
using tavlo::test::PipeWatchdog;
using tavlo::test::readFile;
using tavlo::test::readKeyProv;
using tavlo::test::setArchived;
using tavlo::test::setKeyProv;

constexpr std::uint32_t readFlags = CERT_SYSTEM_STORE_CURRENT_USER | CERT_STORE_READONLY_FLAG;
constexpr std::uint32_t listFlags = readFlags | CERT_STORE_ENUM_ARCHIVED_FLAG;

// The SHA-1 of the bytes in lower-case hexadecimal, computed by OpenSSL.
QString opensslSha1Hex(const QByteArray& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(bytes.constData(), std::size_t(bytes.size()), digest, &length, EVP_sha1(), nullptr), 1);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

void writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(content), content.size());
}

QByteArray nameOf(const QString& path) {
    return QFile::encodeName(path);
}

void makeLink(const QString& target, const QString& link) {
    ASSERT_EQ(::symlink(nameOf(target).constData(), nameOf(link).constData()), 0) << link.toStdString();
}

void makePipe(const QString& path) {
    ASSERT_EQ(::mkfifo(nameOf(path).constData(), 0600), 0) << path.toStdString();
}

// Whether anything, a dangling link too, stands at the path.
bool present(const QString& path) {
    struct stat status {};
    return ::lstat(nameOf(path).constData(), &status) == 0;
}

bool isLink(const QString& path) {
    struct stat status {};
    return ::lstat(nameOf(path).constData(), &status) == 0 && S_ISLNK(status.st_mode);
}

Entry describe(const CertContext* context) {
    return Entry{context->encoded(), isArchived(context), readKeyProv(context)};
}

const KeyProv tavloKeyProv{std::wstring(L"Tavlo_container"), std::wstring(L"Tavlo CSP")};

class CertStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    Store open(const wchar_t* name, std::uint32_t flags = CERT_SYSTEM_STORE_CURRENT_USER) {
        return Store(CertOpenStore(folders, flags, name));
    }

    // Adds the certificate to the store with the given properties.
    bool add(const wchar_t* name, const QByteArray& der, std::uint32_t disposition, bool archived = false,
             const std::optional<KeyProv>& keyProv = std::nullopt) {
        Store store = open(name);
        Context context = contextOf(der);
        if (!store || !context)
            return false;
        if (archived && !setArchived(context.get()))
            return false;
        if (keyProv && !setKeyProv(context.get(), *keyProv))
            return false;
        return CertAddCertificateContextToStore(store.get(), context.get(), disposition);
    }

    std::vector<Entry> list(const wchar_t* name, std::uint32_t flags = listFlags) {
        std::vector<Entry> entries;
        Store store = open(name, flags);
        EXPECT_TRUE(store);
        const CertContext* context = nullptr;
        while ((context = CertEnumCertificatesInStore(store.get(), context)) != nullptr)
            entries.push_back(describe(context));
        return entries;
    }

    Context find(const wchar_t* name, const QByteArray& der, std::uint32_t flags = CERT_SYSTEM_STORE_CURRENT_USER) {
        Store store = open(name, flags);
        EXPECT_TRUE(store);
        const QByteArray sha1 = QByteArray::fromHex(opensslSha1Hex(der).toLatin1());
        const CryptDataBlob hash{std::uint32_t(sha1.size()), reinterpret_cast<const unsigned char*>(sha1.constData())};
        return Context(CertFindCertificateInStore(store.get(), X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0,
                                                  CERT_FIND_SHA1_HASH, &hash, nullptr));
    }

    QString entryFile(const QString& folder, const QByteArray& der) const {
        return folder + QLatin1Char('/') + opensslSha1Hex(der);
    }

    QTemporaryDir dir;
    CurrentUserStoreFolders folders{dir.path() + QStringLiteral("/stores/user"),
                                    dir.path() + QStringLiteral("/stores/intermediate"),
                                    dir.path() + QStringLiteral("/stores/root")};
    const QByteArray alice = makeTestCertificate(QStringLiteral("Alice"), QStringLiteral("alice@tavlo.example"));
    const QByteArray bob = makeTestCertificate(QStringLiteral("Bøb"), QStringLiteral("bob@tavlo.example"));
};

TEST_F(CertStoreTest, SavesListsFindsAndDeletes) {
    ASSERT_TRUE(add(L"MY", alice, CERT_STORE_ADD_REPLACE_EXISTING, true, tavloKeyProv));
    ASSERT_TRUE(add(L"MY", bob, CERT_STORE_ADD_REPLACE_EXISTING, false, tavloKeyProv));

    // One file per certificate, named by the SHA-1 of its bytes; the folders made private on the way.
    for (const QByteArray& der : {alice, bob}) {
        const QString file = entryFile(folders.my, der);
        ASSERT_TRUE(QFileInfo(file).isFile()) << file.toStdString();
        EXPECT_EQ(fileMode(file), 0600u);
    }
    for (const QString& folder : {folders.my, dir.path() + QStringLiteral("/stores")})
        EXPECT_EQ(fileMode(folder), 0700u);

    std::vector<Entry> entries = list(L"MY");
    ASSERT_EQ(entries.size(), 2u);
    for (const Entry& entry : entries) {
        EXPECT_TRUE(entry.der == alice || entry.der == bob);
        EXPECT_EQ(entry.archived, entry.der == alice);
        EXPECT_EQ(entry.keyProv, tavloKeyProv);
    }
    EXPECT_TRUE(list(L"CA").empty());

    Context found = find(L"MY", alice);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->encoded(), alice);
    EXPECT_TRUE(CertDeleteCertificateFromStore(found.release()));
    EXPECT_FALSE(find(L"MY", alice));
    entries = list(L"MY");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].der, bob);
}

TEST_F(CertStoreTest, ReplaceExistingOverwritesWhileUseExistingKeepsTheEntry) {
    const KeyProv other{std::wstring(L"other"), std::wstring(L"Other CSP")};
    struct Case {
        std::uint32_t disposition;
        bool expectedArchived;
        KeyProv expectedKeyProv;
    };
    const Case cases[] = {{CERT_STORE_ADD_REPLACE_EXISTING, false, other},
                          {CERT_STORE_ADD_USE_EXISTING, true, tavloKeyProv}};
    for (const Case& c : cases) {
        QDir(folders.my).removeRecursively();
        ASSERT_TRUE(add(L"MY", alice, CERT_STORE_ADD_REPLACE_EXISTING, true, tavloKeyProv));
        ASSERT_TRUE(add(L"MY", alice, c.disposition, false, other));
        const std::vector<Entry> entries = list(L"MY");
        ASSERT_EQ(entries.size(), 1u) << c.disposition;
        EXPECT_EQ(entries[0].archived, c.expectedArchived) << c.disposition;
        EXPECT_EQ(entries[0].keyProv, c.expectedKeyProv) << c.disposition;
    }
    EXPECT_FALSE(add(L"MY", alice, 1 /* CERT_STORE_ADD_NEW: not offered */));
}

TEST_F(CertStoreTest, ArchivedCertificatesAreEnumeratedOnlyWhenAskedButAlwaysFound) {
    ASSERT_TRUE(add(L"MY", alice, CERT_STORE_ADD_REPLACE_EXISTING, true, tavloKeyProv));
    ASSERT_TRUE(add(L"MY", bob, CERT_STORE_ADD_REPLACE_EXISTING, false, tavloKeyProv));
    const std::vector<Entry> current = list(L"MY", readFlags);
    ASSERT_EQ(current.size(), 1u);
    EXPECT_EQ(current[0].der, bob);
    EXPECT_EQ(list(L"MY").size(), 2u);
    Context found = find(L"MY", alice);
    ASSERT_TRUE(found);
    EXPECT_TRUE(isArchived(found.get()));
}

TEST_F(CertStoreTest, KeepsTheKeyProviderRecordAsGiven) {
    const KeyProv cases[] = {
        tavloKeyProv,
        {std::nullopt, std::wstring(L"Tavlo CSP")},
        {std::wstring(L"Tavlo_x"), std::nullopt},
        {std::wstring(L"Æbleø \u4e2d"), std::wstring(L""), 24, 7, 1},
    };
    for (const KeyProv& keyProv : cases) {
        ASSERT_TRUE(add(L"MY", alice, CERT_STORE_ADD_REPLACE_EXISTING, false, keyProv));
        const std::vector<Entry> entries = list(L"MY");
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].keyProv, keyProv);
    }

    // The two-call protocol: the size first, then a buffer; a short or misaligned buffer is refused.
    Context context = contextOf(alice);
    EXPECT_FALSE(readKeyProv(context.get()));
    ASSERT_TRUE(setKeyProv(context.get(), tavloKeyProv));
    std::uint32_t size = 0;
    ASSERT_TRUE(CertGetCertificateContextProperty(context.get(), CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size));
    EXPECT_EQ(size, sizeof(CryptKeyProvInfo) + (15 + 1 + 9 + 1) * sizeof(wchar_t));
    std::vector<unsigned char> buffer(size + alignof(CryptKeyProvInfo));
    std::uint32_t shortSize = size - 1;
    EXPECT_FALSE(
        CertGetCertificateContextProperty(context.get(), CERT_KEY_PROV_INFO_PROP_ID, buffer.data(), &shortSize));
    EXPECT_EQ(shortSize, size);
    std::uint32_t misalignedSize = size;
    EXPECT_FALSE(CertGetCertificateContextProperty(context.get(), CERT_KEY_PROV_INFO_PROP_ID, buffer.data() + 1,
                                                   &misalignedSize));

    CryptKeyProvInfo withParameters{};
    withParameters.cProvParam = 1;
    EXPECT_FALSE(CertSetCertificateContextProperty(context.get(), CERT_KEY_PROV_INFO_PROP_ID, 0, &withParameters));
    EXPECT_FALSE(CertSetCertificateContextProperty(context.get(), CERT_ARCHIVED_PROP_ID, 0, &withParameters));
}

TEST_F(CertStoreTest, RefusesBytesThatAreNoCertificate) {
    const QByteArray valid = alice;
    QByteArray indefinite = valid;
    indefinite[1] = char(0x80);
    const QByteArray cases[] = {
        QByteArray(),
        QByteArray("\x30\x00", 2),
        valid.left(valid.size() - 1),
        valid + QByteArray(1, '\0'),
        QByteArray(1, '\x31') + valid.mid(1),
        indefinite,
        QByteArray(40, 'x'),
    };
    for (const QByteArray& bytes : cases)
        EXPECT_FALSE(contextOf(bytes)) << bytes.toHex().left(40).constData();
    EXPECT_FALSE(CertCreateCertificateContext(0, reinterpret_cast<const unsigned char*>(valid.constData()),
                                              std::size_t(valid.size())));
}

// A crash between writing the temporary file and renaming it leaves the temporary beside the old entry: the old
// entry stays whole and listed, the leftover is skipped and does not hinder later changes.
TEST_F(CertStoreTest, ALeftoverTemporaryLosesNothing) {
    ASSERT_TRUE(add(L"MY", alice, CERT_STORE_ADD_REPLACE_EXISTING, true, tavloKeyProv));
    const QString entry = entryFile(folders.my, alice);
    const QByteArray before = readFile(entry);
    const QStringList left = tavlo::test::leftByAKilledWrite(
        folders.my, [&] { add(L"MY", alice, CERT_STORE_ADD_REPLACE_EXISTING, false, tavloKeyProv); });
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(readFile(entry), before);
    for (const QString& name : {left.front(), QFileInfo(entry).fileName() + QStringLiteral(".tmp")})
        writeFile(folders.my + QLatin1Char('/') + name, before.left(before.size() / 2));

    std::vector<Entry> entries = list(L"MY");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].der, alice);
    EXPECT_TRUE(entries[0].archived);

    ASSERT_TRUE(add(L"MY", alice, CERT_STORE_ADD_REPLACE_EXISTING, false, tavloKeyProv));
    ASSERT_TRUE(add(L"MY", bob, CERT_STORE_ADD_REPLACE_EXISTING, false, tavloKeyProv));
    entries = list(L"MY");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_FALSE(entries[0].archived);
    EXPECT_FALSE(entries[1].archived);
}

TEST_F(CertStoreTest, SkipsDamagedEntriesAndRewritesThem) {
    ASSERT_TRUE(add(L"MY", alice, CERT_STORE_ADD_REPLACE_EXISTING, false, tavloKeyProv));
    const QString aliceEntry = entryFile(folders.my, alice);
    const QByteArray good = readFile(aliceEntry);

    const auto replace = [&good](const char* from, const char* to) {
        QByteArray text = good;
        EXPECT_TRUE(text.contains(from)) << from;
        return text.replace(from, to);
    };
    const QByteArray certificateText = "\"certificate\": \"" + alice.toBase64() + "\"";
    const QByteArray damaged[] = {
        good.left(good.size() / 2),
        QByteArray(),
        replace("\"format\": 1", "\"format\": 2"),
        replace("\"archived\": false", "\"archived\": 0"),
        replace("\"keySpec\": 2", "\"keySpec\": -2"),
        replace("\"keySpec\": 2", "\"keySpec\": 2.5"),
        replace("\"provName\": \"Tavlo CSP\"", "\"provName\": 7"),
        replace("\"provName\": \"Tavlo CSP\"", "\"provName\": \"Tavlo\\u0000CSP\""),
        replace(certificateText.constData(), "\"certificate\": \"not*base64\""),
        // Another certificate under this one's name.
        replace(certificateText.constData(), ("\"certificate\": \"" + bob.toBase64() + "\"").constData()),
        replace(certificateText.constData(), "\"certificate\": \"MAA=\""),
        QByteArray("[1, 2]"),
        QByteArray(1024 * 1024 + 1, ' '),
    };
    ASSERT_TRUE(add(L"MY", bob, CERT_STORE_ADD_REPLACE_EXISTING, false, tavloKeyProv));
    for (const QByteArray& content : damaged) {
        writeFile(aliceEntry, content);
        const std::vector<Entry> entries = list(L"MY");
        ASSERT_EQ(entries.size(), 1u) << content.left(200).constData();
        EXPECT_EQ(entries[0].der, bob);
        EXPECT_FALSE(find(L"MY", alice));
    }

    // Use-existing treats the damaged entry as none and writes it anew.
    ASSERT_TRUE(add(L"MY", alice, CERT_STORE_ADD_USE_EXISTING, true, tavloKeyProv));
    Context found = find(L"MY", alice);
    ASSERT_TRUE(found);
    EXPECT_TRUE(isArchived(found.get()));
}

// An entry is read up to the bound of 1 MiB and no further, and one past it is skipped however well it is formed:
// here a good entry padded with blanks, which its reader would otherwise take. Whatever stands at an entry's name is
// never read whole into memory.
TEST_F(CertStoreTest, AnEntryPastTheBoundIsSkippedUnread) {
    constexpr qint64 limit = 1024 * 1024;
    ASSERT_TRUE(add(L"MY", alice, CERT_STORE_ADD_REPLACE_EXISTING, true, tavloKeyProv));
    const QString entry = entryFile(folders.my, alice);
    const QByteArray good = readFile(entry);
    struct Case {
        qint64 size;
        bool listed;
    };
    for (const Case& c : {Case{limit, true}, Case{limit + 1, false}, Case{8 * limit, false}}) {
        SCOPED_TRACE(c.size);
        writeFile(entry, good + QByteArray(c.size - good.size(), ' '));
        std::vector<Entry> entries;
        {
            const tavlo::test::BytesRead read(tavlo::test::theFile(entry));
            entries = list(L"MY");
            EXPECT_LE(read.bytes(), limit + 1) << "the entry was read past the bound";
        }
        ASSERT_EQ(entries.size(), c.listed ? 1u : 0u);
        EXPECT_TRUE(!c.listed || (entries[0].der == alice && entries[0].archived));
        EXPECT_EQ(bool(find(L"MY", alice)), c.listed);
    }
}

TEST_F(CertStoreTest, OpensOnlyUsableStoreFolders) {
    writeFile(dir.path() + QStringLiteral("/plain"), QByteArray());
    tavlo::test::ScopedEnvironmentVariable home("HOME", dir.path().toUtf8().constData());

    struct Case {
        QString folder;
        const wchar_t* name;
        std::uint32_t flags;
        bool opens;
    };
    const std::uint32_t write = CERT_SYSTEM_STORE_CURRENT_USER;
    const Case cases[] = {
        {dir.path() + QStringLiteral("/a/b/c"), L"MY", write, true},
        {QStringLiteral("~/home-store"), L"MY", write, true},
        {QStringLiteral("~"), L"MY", readFlags, true},
        {dir.path() + QStringLiteral("/missing"), L"MY", readFlags, true}, // empty, not created
        {dir.path() + QStringLiteral("/a/b/c"), L"TRUST", write, false},
        {dir.path() + QStringLiteral("/a/b/c"), L"my", write, false},
        {dir.path() + QStringLiteral("/a/b/c"), nullptr, write, false},
        {dir.path() + QStringLiteral("/a/b/c"), L"MY", CERT_STORE_READONLY_FLAG, false},
        {QStringLiteral("relative/store"), L"MY", write, false},
        {QStringLiteral("~other/store"), L"MY", write, false},
        {QString(), L"MY", write, false},
        {dir.path() + QStringLiteral("/plain"), L"MY", write, false},
        {dir.path() + QStringLiteral("/plain"), L"MY", readFlags, false},
        {dir.path() + QStringLiteral("/plain/below"), L"MY", write, false},
    };
    for (const Case& c : cases) {
        folders.my = c.folder;
        Store store = open(c.name, c.flags);
        EXPECT_EQ(bool(store), c.opens) << c.folder.toStdString();
    }
    EXPECT_TRUE(QFileInfo(dir.path() + QStringLiteral("/home-store")).isDir());
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/missing")));

    // Without a usable home folder "~" leads nowhere: HOME unset, or no UTF-8 text (a Latin-1 "ø" here, the folder
    // being there), which would else name a new folder with U+FFFD in place of the letter. A home folder beyond ASCII
    // in UTF-8 serves.
    const QByteArray under = QFile::encodeName(dir.path());
    ASSERT_EQ(::mkdir((under + "/s\xf8ren").constData(), 0700), 0);
    struct Home {
        QByteArray home; // null: unset
        QString store;   // made; empty: none
    };
    const Home homes[] = {
        {QByteArray(), QString()},
        {under + "/s\xf8ren", QString()},
        {under + "/s\xc3\xb8ren \xc3\xa6"
                 "ble",
         dir.path() + QStringLiteral("/s\u00f8ren \u00e6ble/home-store")},
    };
    folders.my = QStringLiteral("~/home-store");
    for (const Home& h : homes) {
        SCOPED_TRACE(h.home.toStdString());
        tavlo::test::ScopedEnvironmentVariable homeVariable("HOME", h.home.isNull() ? nullptr : h.home.constData());
        EXPECT_EQ(bool(open(L"MY")), !h.store.isEmpty());
        EXPECT_TRUE(h.store.isEmpty() || QFileInfo(h.store).isDir());
    }
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/s\ufffdren")));
    EXPECT_EQ(::access((under + "/s\xf8ren/home-store").constData(), F_OK), -1);
}

// A store folder that the user may not write to is refused for changes but can still be listed; one that the user
// may not read or enter is refused for both. The super-user passes every permission check, so this runs as an
// ordinary user.
TEST_F(CertStoreTest, FolderPermissionsAreRespected) {
    struct Case {
        const char* what;
        mode_t mode;
        bool opensForReading;
        bool opensForWriting;
    };
    const Case cases[] = {
        {"0500, no writing", 0500, true, false},
        {"0300, no reading", 0300, false, false},
        {"0600, no entering", 0600, false, false},
    };
    tavlo::test::runAsOrdinaryUser([&](const QString& own) {
        folders.my = own + QStringLiteral("/stores/user");
        ASSERT_TRUE(add(L"MY", alice, CERT_STORE_ADD_REPLACE_EXISTING, false, tavloKeyProv));
        for (const Case& c : cases) {
            ASSERT_EQ(::chmod(nameOf(folders.my).constData(), c.mode), 0);
            EXPECT_EQ(bool(open(L"MY", listFlags)), c.opensForReading) << c.what;
            EXPECT_EQ(bool(open(L"MY")), c.opensForWriting) << c.what;
            if (c.opensForReading) {
                EXPECT_EQ(list(L"MY").size(), 1u) << c.what;
            }
        }
        ASSERT_EQ(::chmod(nameOf(folders.my).constData(), 0700), 0);
        EXPECT_EQ(list(L"MY").size(), 1u);
    });
}

TEST_F(CertStoreTest, AReadOnlyStoreRefusesChanges) {
    ASSERT_TRUE(add(L"MY", alice, CERT_STORE_ADD_REPLACE_EXISTING, false, tavloKeyProv));
    Store store = open(L"MY", readFlags);
    ASSERT_TRUE(store);
    Context context = contextOf(bob);
    EXPECT_FALSE(CertAddCertificateContextToStore(store.get(), context.get(), CERT_STORE_ADD_REPLACE_EXISTING));
    Context found = find(L"MY", alice, readFlags);
    ASSERT_TRUE(found);
    EXPECT_FALSE(setKeyProv(found.get(), KeyProv{std::wstring(L"x"), std::wstring(L"y")}));
    EXPECT_EQ(readKeyProv(found.get()), tavloKeyProv);
    EXPECT_FALSE(CertDeleteCertificateFromStore(found.release()));
    EXPECT_EQ(list(L"MY").size(), 1u);

    // A context of no store cannot be deleted from one.
    EXPECT_FALSE(CertDeleteCertificateFromStore(context.release()));
}

TEST_F(CertStoreTest, PropertiesSetOnAStoredCertificateAreWrittenAtOnce) {
    ASSERT_TRUE(add(L"MY", alice, CERT_STORE_ADD_REPLACE_EXISTING, false, tavloKeyProv));
    Context found = find(L"MY", alice);
    ASSERT_TRUE(found);
    ASSERT_TRUE(setArchived(found.get()));
    const std::vector<Entry> entries = list(L"MY");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].archived);
}

// A write that cannot reach the disk (here: a full disk) reports failure and leaves the entry as it was, through
// both calls that rewrite an entry; no temporary file stays behind.
TEST_F(CertStoreTest, AWriteThatFailsKeepsTheOldEntry) {
    ASSERT_TRUE(add(L"MY", alice, CERT_STORE_ADD_REPLACE_EXISTING, false, tavloKeyProv));
    const QString entry = entryFile(folders.my, alice);
    const QByteArray before = readFile(entry);
    Context found = find(L"MY", alice);
    ASSERT_TRUE(found);
    {
        tavlo::test::FileSizeLimit full;
        if (!full.active())
            GTEST_SKIP() << "the file-size limit cannot be set here";
        EXPECT_FALSE(add(L"MY", alice, CERT_STORE_ADD_REPLACE_EXISTING, true));
        EXPECT_FALSE(setArchived(found.get()));
    }
    EXPECT_FALSE(isArchived(found.get()));
    EXPECT_EQ(readFile(entry), before);
    EXPECT_EQ(QDir(folders.my).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(entry).fileName()});
    const std::vector<Entry> entries = list(L"MY");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_FALSE(entries[0].archived);
    EXPECT_EQ(entries[0].keyProv, tavloKeyProv);
}

// The writer against its reader at the reader's limit of 1 MiB: a certificate whose base64 text almost fills an
// entry, with a container name that makes the entry exactly that size, is written and reads back whole; one
// character more is refused, leaving no entry and no temporary.
TEST_F(CertStoreTest, StoresOnlyEntriesItReadsBack) {
    constexpr qint64 limit = 1024 * 1024;
    CertificateSpec spec;
    spec.issuer = {tavlo::test::utf8Attribute("CN", QStringLiteral("Udsteder"))};
    spec.subject = {tavlo::test::utf8Attribute("CN", QStringLiteral("Stor"))};
    spec.subject.push_back(tavlo::test::utf8Attribute("1.3.6.1.4.1.55555.1", QString()));
    const int bare = tavlo::test::makeCertificate(spec).size();
    // Its base64 text leaves a few kilobytes of the entry to the properties.
    spec.subject.back().value = QString((limit - 4096) / 4 * 3 - bare, QLatin1Char('x'));
    const QByteArray big = tavlo::test::makeCertificate(spec);
    const QString entry = entryFile(folders.my, big);
    const auto keyProvOfLength = [](int length) {
        return KeyProv{std::wstring(std::size_t(length), L'c'), std::wstring(L"Tavlo CSP")};
    };

    ASSERT_TRUE(add(L"MY", big, CERT_STORE_ADD_REPLACE_EXISTING, true, keyProvOfLength(1)));
    const qint64 shortest = QFileInfo(entry).size();
    ASSERT_LT(shortest, limit);
    const int fitting = int(1 + limit - shortest);

    ASSERT_TRUE(add(L"MY", big, CERT_STORE_ADD_REPLACE_EXISTING, true, keyProvOfLength(fitting)));
    EXPECT_EQ(QFileInfo(entry).size(), limit);
    std::vector<Entry> entries = list(L"MY");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].der, big);
    EXPECT_TRUE(entries[0].archived);
    EXPECT_EQ(entries[0].keyProv, keyProvOfLength(fitting));

    ASSERT_TRUE(QFile::remove(entry));
    EXPECT_FALSE(add(L"MY", big, CERT_STORE_ADD_REPLACE_EXISTING, true, keyProvOfLength(fitting + 1)));
    EXPECT_EQ(QDir(folders.my).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList());
    EXPECT_TRUE(list(L"MY").empty());

    // A certificate larger than any entry is not taken in at all. OpenSSL takes no name of 1 MiB, so the size is
    // shared between the subject and the issuer.
    spec.subject.back().value = QString(int(limit * 3 / 5), QLatin1Char('x'));
    spec.issuer.push_back(spec.subject.back());
    const QByteArray huge = tavlo::test::makeCertificate(spec);
    ASSERT_GT(huge.size(), limit);
    EXPECT_FALSE(contextOf(huge));
}

TEST_F(CertStoreTest, AStoreStaysUsableWhileItsContextsLive) {
    ASSERT_TRUE(add(L"MY", alice, CERT_STORE_ADD_REPLACE_EXISTING, false, tavloKeyProv));
    Store store = open(L"MY");
    const CertContext* first = CertEnumCertificatesInStore(store.get(), nullptr);
    ASSERT_NE(first, nullptr);
    store.reset();
    EXPECT_EQ(first->encoded(), alice);
    EXPECT_TRUE(CertDeleteCertificateFromStore(first));
    EXPECT_TRUE(list(L"MY").empty());
}

// Anything may stand at an entry's name, put there by accident or by another local user: only a regular file is
// an entry. A link is neither read nor written through, a named pipe is never waited on, and an add replaces
// whatever stands at the name as a name.
TEST_F(CertStoreTest, AnEntryIsARegularFileOrNothing) {
    // A good record of alice's outside the store, as a link's target.
    const QString outside = dir.path() + QStringLiteral("/outside");
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(add(L"MY", alice, CERT_STORE_ADD_REPLACE_EXISTING, true, tavloKeyProv));
    const QString record = outside + QStringLiteral("/record");
    ASSERT_TRUE(QFile::rename(entryFile(folders.my, alice), record));
    const QByteArray recordBytes = readFile(record);
    const QString dangling = outside + QStringLiteral("/created");

    struct Case {
        const char* what;
        std::function<void(const QString&)> plant;
        bool replaced; // whether an add can put an entry in its place
    };
    const Case cases[] = {
        {"link to a record", [&record](const QString& entry) { makeLink(record, entry); }, true},
        {"dangling link", [&dangling](const QString& entry) { makeLink(dangling, entry); }, true},
        {"named pipe", [](const QString& entry) { makePipe(entry); }, true},
        {"folder", [](const QString& entry) { ASSERT_TRUE(QDir().mkdir(entry)); }, false},
    };
    const QString entry = entryFile(folders.my, alice);
    for (const Case& c : cases) {
        QDir(folders.my).removeRecursively();
        ASSERT_TRUE(add(L"MY", bob, CERT_STORE_ADD_REPLACE_EXISTING));
        c.plant(entry);
        PipeWatchdog watchdog(entry);

        std::vector<Entry> entries = list(L"MY");
        ASSERT_EQ(entries.size(), 1u) << c.what;
        EXPECT_EQ(entries[0].der, bob) << c.what;
        EXPECT_FALSE(find(L"MY", alice)) << c.what;

        // What stands at the name is no entry, so even use-existing writes one.
        EXPECT_EQ(add(L"MY", alice, CERT_STORE_ADD_USE_EXISTING, false, tavloKeyProv), c.replaced) << c.what;
        if (c.replaced) {
            EXPECT_FALSE(isLink(entry)) << c.what;
            EXPECT_TRUE(QFileInfo(entry).isFile()) << c.what;
            EXPECT_EQ(fileMode(entry), 0600u) << c.what;
            entries = list(L"MY");
            ASSERT_EQ(entries.size(), 2u) << c.what;
            for (const Entry& listed : entries)
                EXPECT_FALSE(listed.archived) << c.what;
        }
        EXPECT_EQ(readFile(record), recordBytes) << c.what;
        EXPECT_FALSE(present(dangling)) << c.what;
        // No temporary stays behind, not even from the add that failed.
        for (const QString& name :
             QDir(folders.my).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
            EXPECT_FALSE(name.contains(QLatin1Char('.'))) << c.what << ": " << name.toStdString();
        EXPECT_FALSE(watchdog.fired()) << c.what << ": the store waited on a named pipe";
    }
}

// What stands at an entry's name may change between the store's look at it and its opening of it, by another
// program's doing: a named pipe put there at that moment is not waited on, a link put there is not followed, and a
// file given to another user then is not read.
TEST_F(CertStoreTest, AnEntryChangedAfterTheLookIsNotUsed) {
    const QString entry = entryFile(folders.my, alice);
    const QString record = dir.path() + QStringLiteral("/record");
    struct Case {
        const char* what;
        std::function<bool()> change; // false: the change cannot be made here
    };
    const Case cases[] = {
        {"a named pipe", [&] { return QFile::remove(entry) && ::mkfifo(nameOf(entry).constData(), 0600) == 0; }},
        {"a link to a record of the certificate",
         [&] { return QFile::remove(entry) && ::symlink(nameOf(record).constData(), nameOf(entry).constData()) == 0; }},
        {"a file given to another user", [&] { return giveToAnotherUser(entry); }},
    };
    ASSERT_TRUE(add(L"MY", bob, CERT_STORE_ADD_REPLACE_EXISTING, false, tavloKeyProv));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(entry);
        ASSERT_TRUE(add(L"MY", alice, CERT_STORE_ADD_REPLACE_EXISTING, false, tavloKeyProv));
        QFile::remove(record);
        ASSERT_TRUE(QFile::copy(entry, record));
        bool changed = false;
        const PipeWatchdog watchdog(entry);
        std::vector<Entry> entries;
        {
            const tavlo::test::BeforeSystemCall change(tavlo::test::SystemCall::OpenAt, tavlo::test::theFile(entry),
                                                       [&] { changed = c.change(); });
            entries = list(L"MY");
            EXPECT_TRUE(change.ran());
        }
        if (!changed) {
            std::cout << "skipped here: " << c.what << std::endl;
            continue;
        }
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].der, bob);
        EXPECT_FALSE(watchdog.fired()) << "the store waited on a named pipe";
    }
}

// Deleting removes the store's own regular file by its name only: an entry swapped for a link after it was found
// is no entry, and neither the link nor what it points to is touched.
TEST_F(CertStoreTest, DeletingRemovesOnlyTheStoresOwnFile) {
    ASSERT_TRUE(add(L"MY", alice, CERT_STORE_ADD_REPLACE_EXISTING, false, tavloKeyProv));
    Context found = find(L"MY", alice);
    ASSERT_TRUE(found);
    const QString entry = entryFile(folders.my, alice);
    const QString record = dir.path() + QStringLiteral("/record");
    ASSERT_TRUE(QFile::rename(entry, record));
    makeLink(record, entry);
    const QByteArray recordBytes = readFile(record);

    EXPECT_TRUE(CertDeleteCertificateFromStore(found.release()));
    EXPECT_TRUE(isLink(entry));
    EXPECT_EQ(readFile(record), recordBytes);
}

// A removal that cannot look at the entry it is to remove (an I/O error) is reported failed and leaves the file; an
// entry that someone else removed after it was found counts as removed.
TEST_F(CertStoreTest, ARemovalThatCannotLookAtTheEntryIsReportedFailed) {
    const QString entry = entryFile(folders.my, alice);
    for (const bool gone : {false, true}) {
        SCOPED_TRACE(gone ? "removed by someone else" : "an I/O error");
        ASSERT_TRUE(add(L"MY", alice, CERT_STORE_ADD_REPLACE_EXISTING, false, tavloKeyProv));
        Context found = find(L"MY", alice);
        ASSERT_TRUE(found);
        if (gone) {
            ASSERT_TRUE(QFile::remove(entry));
            EXPECT_TRUE(CertDeleteCertificateFromStore(found.release()));
            continue;
        }
        const tavlo::test::SystemCallFault failing(tavlo::test::SystemCall::FStatAt, EIO, tavlo::test::theFile(entry));
        EXPECT_FALSE(CertDeleteCertificateFromStore(found.release()));
        EXPECT_EQ(failing.hits(), 1);
        EXPECT_TRUE(QFileInfo(entry).isFile());
    }
}

// A folder the user shares with a group, or has opened to everyone, stays as the user set it up, reached straight
// or through a link and whatever opens the store: listing, opening for writing, saving. Whatever others may have
// put there is still no entry: a link to a record of the user's and a named pipe, each named as an entry.
TEST_F(CertStoreTest, AnExistingStoreFolderKeepsItsMode) {
    ASSERT_TRUE(add(L"MY", alice, CERT_STORE_ADD_REPLACE_EXISTING, false, tavloKeyProv));
    const QString record = dir.path() + QStringLiteral("/record");
    ASSERT_TRUE(QFile::rename(entryFile(folders.my, alice), record));
    const QString real = folders.my;
    const QString link = dir.path() + QStringLiteral("/linked");
    makeLink(real, link);
    makeLink(record, entryFile(real, alice));
    const QString pipe =
        entryFile(real, makeTestCertificate(QStringLiteral("Carol"), QStringLiteral("carol@tavlo.example")));
    makePipe(pipe);
    PipeWatchdog watchdog(pipe);

    for (const unsigned mode : {02775u, 0777u}) {
        ASSERT_EQ(::chmod(nameOf(real).constData(), mode), 0);
        // The set-group-ID bit stays only for a member of the folder's group; whatever the folder has now is the user's
        // choice.
        const unsigned chosen = fileMode(real);
        for (const QString& folder : {real, link}) {
            const std::string what = folder.toStdString() + " " + std::to_string(mode);
            folders.my = folder;
            const std::vector<Entry> entries = list(L"MY");
            EXPECT_EQ(fileMode(real), chosen) << what << ": listing";
            EXPECT_TRUE(entries.empty()) << what;
            EXPECT_FALSE(find(L"MY", alice, readFlags)) << what;
            EXPECT_TRUE(open(L"MY")) << what;
            EXPECT_EQ(fileMode(real), chosen) << what << ": opening for writing";
            ASSERT_TRUE(add(L"MY", bob, CERT_STORE_ADD_REPLACE_EXISTING, false, tavloKeyProv)) << what;
            EXPECT_EQ(fileMode(real), chosen) << what << ": saving";
            ASSERT_TRUE(CertDeleteCertificateFromStore(find(L"MY", bob).release())) << what;
        }
    }
    EXPECT_TRUE(isLink(entryFile(real, alice)));
    EXPECT_FALSE(watchdog.fired()) << "the store waited on a named pipe";
}

// An entry that another user owns in the user's own store folder is not the user's, and is skipped.
TEST_F(CertStoreTest, AnEntryOfAnotherUserIsSkipped) {
    ASSERT_TRUE(add(L"MY", alice, CERT_STORE_ADD_REPLACE_EXISTING, false, tavloKeyProv));
    ASSERT_TRUE(add(L"MY", bob, CERT_STORE_ADD_REPLACE_EXISTING, false, tavloKeyProv));
    if (!giveToAnotherUser(entryFile(folders.my, alice)))
        GTEST_SKIP() << "only the super-user can give a file to another user";
    const std::vector<Entry> entries = list(L"MY");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].der, bob);
    EXPECT_FALSE(find(L"MY", alice));
}

// A store folder that another user owns is refused, straight or through a link, for reading and for writing.
TEST_F(CertStoreTest, AStoreFolderOfAnotherUserIsRefused) {
    // The super-user gives a folder away; anyone else finds the root folder owned by another user already.
    QString foreign = dir.path() + QStringLiteral("/foreign");
    ASSERT_TRUE(QDir().mkpath(foreign));
    if (!giveToAnotherUser(foreign)) {
        foreign = QDir::rootPath();
        struct stat status {};
        if (::stat(nameOf(foreign).constData(), &status) != 0 || status.st_uid == ::geteuid())
            GTEST_SKIP() << "no folder of another user to be had here";
    }
    const QString link = dir.path() + QStringLiteral("/link");
    makeLink(foreign, link);
    for (const QString& folder : {foreign, link}) {
        folders.my = folder;
        EXPECT_FALSE(open(L"MY")) << folder.toStdString();
        EXPECT_FALSE(open(L"MY", readFlags)) << folder.toStdString();
    }
}

// People move a folder and leave a link in its place: a store folder that is a link to a folder of the user's own
// works as the folder would.
TEST_F(CertStoreTest, AStoreFolderMayBeALinkToAFolderOfTheUser) {
    const QString real = dir.path() + QStringLiteral("/moved");
    ASSERT_TRUE(QDir().mkpath(real));
    folders.my = dir.path() + QStringLiteral("/linked");
    makeLink(real, folders.my);
    ASSERT_TRUE(add(L"MY", alice, CERT_STORE_ADD_REPLACE_EXISTING, false, tavloKeyProv));
    EXPECT_TRUE(QFileInfo(entryFile(real, alice)).isFile());
    EXPECT_EQ(list(L"MY").size(), 1u);
    EXPECT_TRUE(isLink(folders.my));
}

// Two programs that start on absent store folders create them at the same time: whichever creates a folder
// first, both open the store.
TEST_F(CertStoreTest, StoresCreatedAtTheSameTimeOpenForEveryone) {
    constexpr int rounds = 20;
    constexpr int openers = 4;
    int refused = 0;
    for (int round = 0; round < rounds; ++round) {
        CurrentUserStoreFolders raced = folders;
        raced.my = dir.path() + QStringLiteral("/race%1/a/b/c/d").arg(round);
        std::atomic<int> waiting{openers};
        std::atomic<int> opened{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < openers; ++i) {
            threads.emplace_back([&] {
                // All start together, to meet in the creation of the folders.
                --waiting;
                while (waiting.load() > 0)
                    std::this_thread::yield();
                if (Store(CertOpenStore(raced, CERT_SYSTEM_STORE_CURRENT_USER, L"MY")))
                    ++opened;
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        refused += openers - opened.load();
    }
    EXPECT_EQ(refused, 0);
}

// A program killed during a write leaves its temporary beside the entry. Opening the store for writing removes
// such a leftover once it is a minute old, another entry's too; a younger one, which a running writer may still
// be filling, stays, and so does everything else, however old and however like a temporary its name is: a
// person's copy of an entry is theirs.
TEST_F(CertStoreTest, OpeningForWritingRemovesOnlyOldLeftoverTemporaries) {
    ASSERT_TRUE(add(L"MY", bob, CERT_STORE_ADD_REPLACE_EXISTING, false, tavloKeyProv));
    const QString entry = entryFile(folders.my, alice);
    const tavlo::test::LeftoverTable table(folders.my, QFileInfo(entry).fileName(),
                                           QFileInfo(entryFile(folders.my, bob)).fileName(),
                                           [&] { add(L"MY", alice, CERT_STORE_ADD_REPLACE_EXISTING); });
    ASSERT_TRUE(table.isValid());

    ASSERT_TRUE(open(L"MY", readFlags));
    {
        SCOPED_TRACE("a store opened for reading changes nothing");
        table.expectUntouched();
    }
    ASSERT_TRUE(open(L"MY"));
    table.expectSwept();
    const std::vector<Entry> entries = list(L"MY");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].der, bob);
}
} // namespace

namespace {

using tavlo::test::CertificateSpec;
using tavlo::test::TestChain;
using tavlo::test::TestKey;
using tavlo::test::utf8Attribute;

class CertificateChainTest : public CertStoreTest {
protected:
    // The DER of the chain's elements, from the certificate up.
    std::optional<std::vector<QByteArray>> chainOf(const QByteArray& der, CertChainPara para = CertChainPara()) {
        Context context = contextOf(der);
        EXPECT_TRUE(context);
        const CertChainContext* chain = nullptr;
        if (!CertGetCertificateChain(folders, context.get(), &para, 0, &chain)) {
            EXPECT_EQ(chain, nullptr);
            return std::nullopt;
        }
        std::vector<QByteArray> elements;
        EXPECT_EQ(chain->cChain, 1u);
        const CertSimpleChain* simple = chain->rgpChain[0];
        for (std::uint32_t i = 0; i < simple->cElement; ++i)
            elements.push_back(simple->rgpElement[i]->pCertContext->encoded());
        CertFreeCertificateChain(chain);
        return elements;
    }

    const TestChain standard = tavlo::test::standardChain();
};

TEST_F(CertificateChainTest, FollowsIssuerNamesThroughTheStores) {
    using Chain = std::vector<QByteArray>;
    const QByteArray& user = standard.user;
    const QByteArray& intermediate = standard.intermediate;
    const QByteArray& root = standard.root;
    struct Case {
        const char* what;
        std::vector<std::pair<const wchar_t*, QByteArray>> installed;
        Chain expected;
    };
    const Case cases[] = {
        {"whole chain", {{L"CA", intermediate}, {L"ROOT", root}}, {user, intermediate, root}},
        {"no root", {{L"CA", intermediate}}, {user, intermediate}},
        {"nothing installed", {}, {user}},
        {"issuer in the personal store", {{L"MY", intermediate}, {L"ROOT", root}}, {user, intermediate, root}},
        {"root among the intermediates", {{L"CA", intermediate}, {L"CA", root}}, {user, intermediate, root}},
        {"unrelated certificates only", {{L"CA", alice}, {L"ROOT", bob}}, {user}},
    };
    for (const Case& c : cases) {
        for (const QString& folder : {folders.my, folders.ca, folders.root})
            QDir(folder).removeRecursively();
        for (const auto& [store, der] : c.installed)
            ASSERT_TRUE(add(store, der, CERT_STORE_ADD_USE_EXISTING)) << c.what;
        EXPECT_EQ(chainOf(user), c.expected) << c.what;
    }
    EXPECT_EQ(chainOf(root), Chain{root});
}

TEST_F(CertificateChainTest, EndsAtACertificateAlreadyInTheChain) {
    // Two CAs that name each other as issuer.
    CertificateSpec first = standard.intermediateSpec;
    first.subject = {utf8Attribute("CN", QStringLiteral("A"))};
    first.issuer = {utf8Attribute("CN", QStringLiteral("B"))};
    CertificateSpec second = first;
    second.subject = first.issuer;
    second.issuer = first.subject;
    second.key = TestKey::Other;
    const QByteArray a = tavlo::test::makeCertificate(first);
    const QByteArray b = tavlo::test::makeCertificate(second);
    ASSERT_TRUE(add(L"CA", a, CERT_STORE_ADD_USE_EXISTING));
    ASSERT_TRUE(add(L"CA", b, CERT_STORE_ADD_USE_EXISTING));
    EXPECT_EQ(chainOf(a), (std::vector<QByteArray>{a, b}));
}

TEST_F(CertificateChainTest, UnderstandsOnlyTheAndMatchWithoutUsages) {
    const char* usage = "1.3.6.1.5.5.7.3.4";
    CertChainPara wrongSize;
    wrongSize.cbSize = 16;
    CertChainPara orMatch;
    orMatch.RequestedUsage.dwType = 1;
    CertChainPara withUsage;
    withUsage.RequestedUsage.cUsageIdentifier = 1;
    withUsage.RequestedUsage.rgpszUsageIdentifier = &usage;
    for (const CertChainPara& para : {wrongSize, orMatch, withUsage})
        EXPECT_FALSE(chainOf(standard.user, para));
    EXPECT_TRUE(chainOf(standard.user));
}

} // namespace
