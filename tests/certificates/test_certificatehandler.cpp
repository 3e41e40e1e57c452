/*
 * Tests for a certificate handler that keeps user, intermediate and root certificates in three
 * store folders through the platform store calls, and builds its lists from those stores. A
 * fixture points the handler's configuration at three subfolders of a fresh temporary folder. A
 * test-side reader lists what each store holds, so every check compares the handler's lists with
 * the stores' own contents. Saves and deletes write to the stores, while only
 * loadClientCertificates fills the user list and the two CA lists, which InspectableHandler
 * exposes. Injected system-call errors, planted links, changed folder modes and foreign ownership
 * check that failures surface as a std::runtime_error plus a logged error, and what the folders
 * hold afterwards.
 */
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "certificates/certificatehandler.h"
#include "certificates/certificatehandlerwindows.h"
#include "config/fileconfiguration.h"
#include "platform/certstore.h"
#include "tests/support/certificatebuilder.h"
#include "tests/support/certstoreinspection.h"
#include "tests/support/logcapture.h"
#include "tests/support/systemcallfaults.h"
#include "tests/support/testenvironment.h"

using namespace tavlo::test;

namespace {

// Logger category under which the handler's TRACE and error lines are captured and filtered in
// these tests.
const QString handlerLogger = QStringLiteral("certificates/certificatehandlerwindows");

ByteArray bytes(const QByteArray& der) {
    return ByteArray(sliceOf(der));
}

QByteArray qbytes(const ByteArray& der) {
    return toQByteArray(der);
}

// Lower-case hex SHA-1 of the DER, 40 characters; the tests use it as the file name of a
// certificate's entry inside a store folder.
QString sha1Name(const QByteArray& der) {
    return QString::fromLatin1(QCryptographicHash::hash(der, QCryptographicHash::Sha1).toHex());
}

// What `openssl dgst -sha256 -binary | base64` prints for the bytes, computed with OpenSSL's library.
QString opensslSha256Base64(const QByteArray& der) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // EVP_Digest returns 1 on success and sets length to the digest size, which is 32 bytes for
    // SHA-256.
    EXPECT_EQ(EVP_Digest(der.constData(), std::size_t(der.size()), digest, &length, EVP_sha256(), nullptr), 1);
    unsigned char text[64] = {};
    // Base64 of 32 bytes is 44 characters: ten full groups of three bytes give 40, and the last
    // two bytes give four more ending in one '='. EVP_EncodeBlock returns that count without the
    // terminating NUL, so 64 bytes is room enough.
    const int written = EVP_EncodeBlock(text, digest, int(length));
    return QString::fromLatin1(reinterpret_cast<const char*>(text), written);
}

// The settings with the three store folders chosen by the test.
class StoreConfiguration : public FileConfiguration {
public:
    // The getters return the public fields below, which SetUp fills, so a test can move a store
    // elsewhere mid-run just by assigning a field.
    QString certificateDir() const override { return my; }
    QString caCertificateDir() const override { return ca; }
    QString rootCertificateDir() const override { return root; }

    QString my;
    QString ca;
    QString root;
};

// Exposes the handler's CA lists, which only its own operations read.
class InspectableHandler : public CertificateHandlerWindows {
public:
    using CertificateHandlerWindows::CertificateHandlerWindows;
    // Each DER entry is turned into a QByteArray so the lists compare with plain QList equality
    // against the chain's bytes.
    QList<QByteArray> intermediates() const { return toQ(_intermediateCertificates); }
    QList<QByteArray> roots() const { return toQ(_rootCertificates); }

private:
    static QList<QByteArray> toQ(const QList<ByteArray>& list) {
        QList<QByteArray> out;
        for (const ByteArray& der : list)
            out << qbytes(der);
        return out;
    }
};

using Store = StoreHandle;
using Context = ContextHandle;
using Stored = StoredCertificate;

// Each test gets its own QTemporaryDir. SetUp only computes the three folder paths and does not
// create them, so a folder appears on disk only once some store operation opens it.
class CertificateHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        configuration.my = dir.filePath(QStringLiteral("my"));
        configuration.ca = dir.filePath(QStringLiteral("ca"));
        configuration.root = dir.filePath(QStringLiteral("root"));
    }

    // The order my, ca, root matches the stores named "MY", "CA" and "ROOT" in the platform calls.
    platform::CurrentUserStoreFolders folders() const {
        return {configuration.my, configuration.ca, configuration.root};
    }

    // Reads a store's entries through the platform layer directly, independent of anything the
    // handler keeps in memory.
    std::vector<Stored> stored(const wchar_t* name) const { return storedCertificates(folders(), name); }

    // Puts a certificate into "MY" with a key-provider record of the test's choice, as another program might.
    void storeWithKeyProv(const QByteArray& der, const std::optional<KeyProv>& keyProv) {
        // Opens "MY" apart from the handler, so the entry carries exactly the key-provider
        // property the test chose, or none when keyProv is empty.
        Store store(platform::CertOpenStore(folders(), platform::CERT_SYSTEM_STORE_CURRENT_USER, L"MY"));
        ASSERT_TRUE(store);
        Context context = contextOf(der);
        ASSERT_TRUE(context);
        if (keyProv) {
            ASSERT_TRUE(setKeyProv(context.get(), *keyProv));
        }
        // Replace-existing lets a later case overwrite an entry for the same certificate.
        ASSERT_TRUE(platform::CertAddCertificateContextToStore(store.get(), context.get(),
                                                               platform::CERT_STORE_ADD_REPLACE_EXISTING));
    }

    // A user certificate under the standard intermediate, told apart by its serial number and name.
    QByteArray userCertificate(uint64_t serial) const {
        // Only serial and subject change, so each serial yields distinct DER and hence a distinct
        // SHA-1 entry name, still issued under the standard intermediate.
        CertificateSpec spec = chain.userSpec;
        spec.serial = serial;
        spec.subject = {utf8Attribute("CN", QStringLiteral("Bruger %1").arg(serial))};
        return makeCertificate(spec);
    }

    // Saves root, then intermediate, then the user certificate under the name "bruger"; archived
    // applies only to the user entry.
    void installStandardChain(InspectableHandler& handler, bool archived = false) {
        handler.saveRootCaCertificate(bytes(chain.root));
        handler.saveIntermediateCaCertificate(bytes(chain.intermediate));
        handler.saveUserCertificate(MultiCertificate(QStringLiteral("bruger"), bytes(chain.user)), archived);
    }

    QTemporaryDir dir;
    StoreConfiguration configuration;
    // Its user, intermediate and root DER are the reference bytes that stores and lists are
    // compared against.
    const TestChain chain = standardChain();
};

TEST_F(CertificateHandlerTest, SavesListsAndDeletesAChain) {
    InspectableHandler handler(&configuration);
    installStandardChain(handler);
    EXPECT_TRUE(handler.certificates().isEmpty()) << "saving leaves the lists alone";

    // The user certificate carries the key-provider record of its container; the CA certificates carry none.
    const std::vector<Stored> my = stored(L"MY");
    ASSERT_EQ(my.size(), 1u);
    EXPECT_EQ(my[0].der, chain.user);
    EXPECT_FALSE(my[0].archived);
    ASSERT_TRUE(my[0].keyProv);
    // The container name is "Tavlo_" plus the base64 SHA-256 of the user DER: 6 + 44 = 50
    // characters, the last being the single padding '='.
    const QString container = QStringLiteral("Tavlo_") + opensslSha256Base64(chain.user);
    EXPECT_EQ(container.size(), 50);
    EXPECT_TRUE(container.endsWith(QLatin1Char('=')));
    const KeyProv expected{container.toStdWString(), std::wstring(L"Tavlo CSP"), platform::PROV_RSA_FULL, 0,
                           platform::AT_SIGNATURE};
    EXPECT_EQ(*my[0].keyProv, expected);
    // Each CA store must hold one entry with the expected DER and no key-provider property.
    for (const auto& [name, der] : {std::pair{L"CA", chain.intermediate}, std::pair{L"ROOT", chain.root}}) {
        const std::vector<Stored> entries = stored(name);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].der, der);
        EXPECT_FALSE(entries[0].keyProv);
    }

    // Loading reads "MY" and fills the user list, plus one intermediate and one root for the
    // listed chain.
    handler.loadClientCertificates();
    ASSERT_EQ(handler.certificates().size(), 1);
    EXPECT_EQ(qbytes(handler.certificates()[0].certificateBytes()), chain.user);
    EXPECT_EQ(handler.intermediates(), QList<QByteArray>{chain.intermediate});
    EXPECT_EQ(handler.roots(), QList<QByteArray>{chain.root});

    const MultiCertificate listed = handler.certificates()[0];
    // Deleting updates the handler's user list at once, without another load, and removes the
    // entry from "MY".
    handler.deleteUserCertificate(listed);
    EXPECT_TRUE(handler.certificates().isEmpty());
    EXPECT_TRUE(stored(L"MY").empty());
    handler.deleteIntermediateCaCertificate(bytes(chain.intermediate));
    handler.deleteRootCaCertificate(bytes(chain.root));
    EXPECT_TRUE(handler.intermediates().isEmpty());
    EXPECT_TRUE(handler.roots().isEmpty());
    EXPECT_TRUE(stored(L"CA").empty());
    EXPECT_TRUE(stored(L"ROOT").empty());

    // A reload after everything was deleted finds nothing, which shows the store files are really
    // gone.
    handler.loadClientCertificates();
    EXPECT_TRUE(handler.certificates().isEmpty());
}

TEST_F(CertificateHandlerTest, FactoryGivesAnEmptyHandlerOnTheSettingsFolders) {
    LogCapture log;
    FileConfiguration settings;
    // The factory returns the Windows-style handler and logs one INFO line. It is given the
    // settings' own defaults rather than the fixture's temporary folders.
    std::unique_ptr<CertificateHandler> handler(createCertificateHandler(&settings));
    ASSERT_TRUE(dynamic_cast<CertificateHandlerWindows*>(handler.get()));
    EXPECT_EQ(log.texts(QStringLiteral("certificates/certificatehandler"), QStringLiteral("INFO")),
              QStringList{QStringLiteral("On Windows: Creating Certificate Handler")});
    EXPECT_TRUE(handler->certificates().isEmpty());

    // The settings' defaults lie under the home folder.
    handler->saveUserCertificate(MultiCertificate(QStringLiteral("bruger"), bytes(chain.user)), false);
    handler->saveRootCaCertificate(bytes(chain.root));
    // Each save adds one file to its folder under the real home folder. For that reason the last
    // line removes the whole ~/.tavlo tree again.
    const QString home = QDir::homePath();
    EXPECT_EQ(QDir(home + QStringLiteral("/.tavlo/user_certificates")).entryList(QDir::Files).size(), 1);
    EXPECT_EQ(QDir(home + QStringLiteral("/.tavlo/root_certificates")).entryList(QDir::Files).size(), 1);
    handler->loadClientCertificates();
    EXPECT_EQ(handler->certificates().size(), 1);
    QDir(home + QStringLiteral("/.tavlo")).removeRecursively();
}

TEST_F(CertificateHandlerTest, ReplacesUserCertificatesAndKeepsExistingCaCertificates) {
    InspectableHandler handler(&configuration);
    // Saving again replaces the user certificate, archived state and all.
    for (const bool archived : {true, false, true}) {
        handler.saveUserCertificate(MultiCertificate(QStringLiteral("bruger"), bytes(chain.user)), archived);
        // After each save "MY" still holds a single entry, whose archived flag is that of the
        // latest save: true, false, true.
        const std::vector<Stored> my = stored(L"MY");
        ASSERT_EQ(my.size(), 1u);
        EXPECT_EQ(my[0].archived, archived);
    }

    // A root that "ROOT" already holds stays as it is: here it carries a property that a new save would not.
    {
        // The root is added outside the handler with the archived property set, so a replacing
        // save would show as the flag being lost.
        Store store(platform::CertOpenStore(folders(), platform::CERT_SYSTEM_STORE_CURRENT_USER, L"ROOT"));
        Context context = contextOf(chain.root);
        ASSERT_TRUE(setArchived(context.get()));
        ASSERT_TRUE(platform::CertAddCertificateContextToStore(store.get(), context.get(),
                                                               platform::CERT_STORE_ADD_REPLACE_EXISTING));
    }
    // The handler's root save and two intermediate saves leave existing entries as they are: the
    // root stays archived, and "CA" ends with one entry, not two.
    handler.saveRootCaCertificate(bytes(chain.root));
    handler.saveIntermediateCaCertificate(bytes(chain.intermediate));
    handler.saveIntermediateCaCertificate(bytes(chain.intermediate));
    const std::vector<Stored> root = stored(L"ROOT");
    ASSERT_EQ(root.size(), 1u);
    EXPECT_TRUE(root[0].archived);
    EXPECT_EQ(stored(L"CA").size(), 1u);
}

TEST_F(CertificateHandlerTest, ListsOnlyCertificatesOfTheProviderWithAContainer) {
    // Each case pairs a key-provider record with whether the certificate should be listed, and the
    // exact TRACE line expected when it is not.
    struct Case {
        std::optional<KeyProv> keyProv;
        bool listed;
        QString reason; // the trace line that tells why it was skipped
    };
    // From the cases: listing needs the provider name to equal "Tavlo CSP" exactly, case included,
    // and both names to be present. The container name need not start with "Tavlo_", and the two
    // listed cases use different numbers in the other fields. The container-missing text begins
    // with a space, and contains() matches whole lines.
    const Case cases[] = {
        {KeyProv{std::wstring(L"Tavlo_a"), std::wstring(L"Tavlo CSP"), 1, 0, 2}, true, QString()},
        {KeyProv{std::wstring(L"not the Tavlo_ form"), std::wstring(L"Tavlo CSP"), 24, 0, 1}, true, QString()},
        {std::nullopt, false, QStringLiteral("Could not get certificate context property (1)")},
        {KeyProv{std::wstring(L"Tavlo_b"), std::wstring(L"Other CSP"), 1, 0, 2}, false,
         QStringLiteral("pwszProvName != Tavlo CSP, continuing...")},
        {KeyProv{std::wstring(L"Tavlo_c"), std::wstring(L"tavlo csp"), 1, 0, 2}, false,
         QStringLiteral("pwszProvName != Tavlo CSP, continuing...")},
        {KeyProv{std::wstring(L"Tavlo_d"), std::nullopt, 1, 0, 2}, false,
         QStringLiteral("pProvInfo->pwszProvName is NULL, continuing...")},
        {KeyProv{std::nullopt, std::wstring(L"Tavlo CSP"), 1, 0, 2}, false,
         QStringLiteral(" pProvInfo->pwszContainerName is NULL, continuing...")},
    };
    std::uint64_t serial = 100;
    for (const Case& c : cases) {
        // Each case starts with an empty "MY" and a new serial, 101 to 107, which the failure
        // messages print to tell the cases apart.
        QDir(configuration.my).removeRecursively();
        const QByteArray der = userCertificate(++serial);
        storeWithKeyProv(der, c.keyProv);
        LogCapture log;
        // A fresh handler per case keeps lists from an earlier case out of this one.
        InspectableHandler handler(&configuration);
        handler.loadClientCertificates();
        ASSERT_EQ(handler.certificates().size(), c.listed ? 1 : 0) << serial;
        if (c.listed) {
            EXPECT_EQ(qbytes(handler.certificates()[0].certificateBytes()), der);
            // The intermediate and root were never installed: the chain ends at the user certificate.
            EXPECT_TRUE(handler.intermediates().isEmpty());
            // With no CA certificates stored, the listed user certificate is itself recorded as
            // the chain's root.
            EXPECT_EQ(handler.roots(), QList<QByteArray>{der});
        } else {
            EXPECT_TRUE(log.texts(handlerLogger, QStringLiteral("TRACE")).contains(c.reason)) << serial;
            // A skipped certificate adds nothing to the CA lists either.
            EXPECT_TRUE(handler.roots().isEmpty());
        }
    }
}

TEST_F(CertificateHandlerTest, CollectsTheCaCertificatesOfEveryListedChain) {
    InspectableHandler handler(&configuration);
    installStandardChain(handler, true); // archived user certificates are listed too
    const QByteArray second = userCertificate(7);
    handler.saveUserCertificate(MultiCertificate(QStringLiteral("bruger"), bytes(second)), false);
    // A third certificate with an empty issuer, signed with the user key and given serial 99,
    // forms a chain of one.
    CertificateSpec selfSignedSpec = chain.userSpec;
    selfSignedSpec.serial = 99;
    selfSignedSpec.issuer.clear();
    selfSignedSpec.issuerKey = TestKey::User;
    const QByteArray selfSigned = makeCertificate(selfSignedSpec);
    handler.saveUserCertificate(MultiCertificate(QStringLiteral("bruger"), bytes(selfSigned)), false);

    handler.loadClientCertificates();
    ASSERT_EQ(handler.certificates().size(), 3);
    // One entry per listed certificate, in the store's order, the same intermediate and root repeated.
    QList<QByteArray> expectedIntermediates;
    QList<QByteArray> expectedRoots;
    // The self-signed certificate adds only itself to the roots, and the other two each add the
    // intermediate and the root. Here that makes two intermediates and three roots.
    for (const MultiCertificate& listed : handler.certificates()) {
        const QByteArray der = qbytes(listed.certificateBytes());
        if (der == selfSigned) {
            expectedRoots << selfSigned;
        } else {
            EXPECT_TRUE(der == chain.user || der == second);
            expectedIntermediates << chain.intermediate;
            expectedRoots << chain.root;
        }
    }
    EXPECT_EQ(handler.intermediates(), expectedIntermediates);
    EXPECT_EQ(handler.roots(), expectedRoots);
}

TEST_F(CertificateHandlerTest, RefusesAnUnreadableUserCertificateBeforeTheStore) {
    CertificateSpec ecSpec = chain.userSpec;
    ecSpec.key = TestKey::Ec;
    // The three inputs are a certificate with an elliptic-curve key, bytes that are no DER at all,
    // and the user certificate with its last three bytes cut off.
    const QByteArray cases[] = {makeCertificate(ecSpec), QByteArray("not a certificate"),
                                chain.user.left(chain.user.size() - 3)};
    InspectableHandler handler(&configuration);
    for (const QByteArray& der : cases) {
        EXPECT_ANY_THROW(handler.saveUserCertificate(MultiCertificate(QStringLiteral("bruger"), bytes(der)), false));
        // The "my" folder does not exist yet, so its absence shows each certificate was rejected
        // before the store was opened.
        EXPECT_FALSE(QFileInfo::exists(configuration.my)) << "the store was opened";
    }
}

TEST_F(CertificateHandlerTest, StoreFailuresAreLoggedAndThrown) {
    // An empty regular file; later all three folder settings point at it so that every store open
    // fails.
    QFile plain(dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();

    InspectableHandler handler(&configuration);
    // The chain is installed and loaded first, so the list checks at the end have entries that
    // must survive.
    installStandardChain(handler);
    handler.loadClientCertificates();
    const MultiCertificate listed = handler.certificates()[0];

    LogCapture log;
    // Runs action and requires a std::runtime_error whose text is exactly text. It then compares
    // the latest error line logged under handlerLogger with logged.
    const auto expectFailure = [&log](const std::function<void()>& action, const char* text, const char* logged) {
        try {
            action();
            ADD_FAILURE() << "no exception: " << text;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), text);
        }
        const QStringList errors = log.errors(handlerLogger);
        ASSERT_FALSE(errors.isEmpty()) << text;
        EXPECT_EQ(errors.last(), QString::fromLatin1(logged));
    };

    // Bytes that are no certificate fail when the context is built, and the logged line carries
    // the failing condition as a prefix. ROOT still holds its one root afterwards.
    expectFailure([&] { handler.saveRootCaCertificate(bytes(QByteArray("no certificate"))); },
                  "Error creating certificate context.",
                  "Condition pcCertContext == NULL satisfied: Error creating certificate context.");
    EXPECT_TRUE(stored(L"ROOT").size() == 1u);

    // A folder where the store would write the certificate's file (named by its SHA-1) makes the add fail,
    // under either disposition; nothing is stored.
    const char* insertText = "Error inserting certificate into certificate store.";
    // Serial 9 gives a fresh entry name. A directory of that name in both "my" and "ca" stands
    // where the entry file would be written.
    const QByteArray blocked = userCertificate(9);
    const QString blockedEntry =
        QString::fromLatin1(QCryptographicHash::hash(blocked, QCryptographicHash::Sha1).toHex());
    for (const QString& folder : {configuration.my, configuration.ca})
        ASSERT_TRUE(QDir(folder).mkpath(blockedEntry));
    expectFailure(
        [&] { handler.saveUserCertificate(MultiCertificate(QStringLiteral("bruger"), bytes(blocked)), true); },
        insertText, insertText);
    expectFailure([&] { handler.saveIntermediateCaCertificate(bytes(blocked)); }, insertText, insertText);
    // Both stores still hold only the entries from installStandardChain.
    EXPECT_EQ(stored(L"MY").size(), 1u);
    EXPECT_EQ(stored(L"CA").size(), 1u);

    // With every folder set to a regular file, each operation fails to open its store. Saves log
    // the message with a "Condition !hSystemStore satisfied:" prefix, deletes log the bare
    // message, and loading uses its own text naming the Personal store.
    configuration.my = configuration.ca = configuration.root = dir.filePath(QStringLiteral("plain"));
    const char* openText = "Could not open system certificate store.";
    const std::string openLogged = std::string("Condition !hSystemStore satisfied: ") + openText;
    expectFailure([&] { handler.saveUserCertificate(listed, false); }, openText, openLogged.c_str());
    expectFailure([&] { handler.saveIntermediateCaCertificate(bytes(chain.intermediate)); }, openText,
                  openLogged.c_str());
    expectFailure([&] { handler.saveRootCaCertificate(bytes(chain.root)); }, openText, openLogged.c_str());
    expectFailure([&] { handler.deleteUserCertificate(listed); }, openText, openText);
    expectFailure([&] { handler.deleteIntermediateCaCertificate(bytes(chain.intermediate)); }, openText, openText);
    expectFailure([&] { handler.deleteRootCaCertificate(bytes(chain.root)); }, openText, openText);
    expectFailure([&] { handler.loadClientCertificates(); }, "Could not open Personal system certificate store.",
                  "Could not open Personal system certificate store.");

    // Failed operations leave the lists as they were.
    ASSERT_EQ(handler.certificates().size(), 1);
    EXPECT_EQ(qbytes(handler.certificates()[0].certificateBytes()), chain.user);
    EXPECT_EQ(handler.intermediates(), QList<QByteArray>{chain.intermediate});
    EXPECT_EQ(handler.roots(), QList<QByteArray>{chain.root});
}

// A save that the system fails at any step of writing the entry reports the store's error and leaves the entry as
// it was, with nothing beside it; a failure after the new entry has been renamed into place loses nothing either.
TEST_F(CertificateHandlerTest, AWriteThatFailsAtAnyStepKeepsTheOldEntry) {
    InspectableHandler handler(&configuration);
    const MultiCertificate user(QStringLiteral("bruger"), bytes(chain.user));
    const QString entry = configuration.my + QLatin1Char('/') + sha1Name(chain.user);
    const char* insertText = "Error inserting certificate into certificate store.";
    // Each fault names the system call to fail, its errno, whether it targets the folder or a
    // temporary inside it, and whether the failure must fail the save.
    for (const WritePathFault& fault : writePathFaults()) {
        SCOPED_TRACE(fault.what);
        // Each round first writes a plain, non-archived entry, so 'before' holds known content and
        // a successful archived save shows as a change.
        handler.saveUserCertificate(user, false);
        const QByteArray before = readFile(entry);

        LogCapture log;
        std::string error;
        int hits = 0;
        {
            // The fault exists only inside this block and its hits are read there, so the later
            // reads and listings run without it.
            const SystemCallFault failing(fault.call, fault.error,
                                          fault.onFolder ? theFolder(configuration.my) : temporaryIn(configuration.my));
            try {
                handler.saveUserCertificate(user, true);
            } catch (const std::runtime_error& e) {
                error = e.what();
            }
            hits = failing.hits();
        }
        EXPECT_GT(hits, 0) << "the store never called " << nameOf(fault.call);
        const std::vector<Stored> entries = stored(L"MY");
        ASSERT_EQ(entries.size(), 1u);
        // A failed write must leave the file byte for byte as it was and not archived, with
        // exactly one error logged.
        if (fault.failsTheWrite) {
            EXPECT_EQ(error, insertText);
            EXPECT_EQ(log.errors(handlerLogger), QStringList{QString::fromLatin1(insertText)});
            EXPECT_EQ(QString::fromUtf8(readFile(entry)), QString::fromUtf8(before));
            EXPECT_FALSE(entries[0].archived);
        } else {
            EXPECT_EQ(error, "");
            EXPECT_TRUE(entries[0].archived);
        }
        // Hidden and system entries are listed too, so a leftover temporary of any name would
        // show.
        EXPECT_EQ(
            QDir(configuration.my).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList{sha1Name(chain.user)})
            << "a temporary was left behind";
    }
}

// A removal that the system refuses (a failing disk, an immutable file, a file system mounted read-only) is reported
// with the store's error, and the certificate stays in its store and in the handler's list; a file that is gone
// already counts as removed. The same for each of the three stores.
TEST_F(CertificateHandlerTest, ARemovalThatFailsIsReportedAndKeepsTheCertificate) {
    InspectableHandler handler(&configuration);
    const MultiCertificate user(QStringLiteral("bruger"), bytes(chain.user));
    struct StoreCase {
        const wchar_t* name;
        QString folder;
        QByteArray der;
        std::function<void()> remove;
        std::function<int()> listed;
    };
    // Each case names a store, its folder, the reference DER, how the handler deletes that
    // certificate, and how many entries the matching handler list holds.
    const StoreCase stores[] = {
        {L"MY", configuration.my, chain.user, [&] { handler.deleteUserCertificate(user); },
         [&] { return int(handler.certificates().size()); }},
        {L"CA", configuration.ca, chain.intermediate,
         [&] { handler.deleteIntermediateCaCertificate(bytes(chain.intermediate)); },
         [&] { return int(handler.intermediates().size()); }},
        {L"ROOT", configuration.root, chain.root, [&] { handler.deleteRootCaCertificate(bytes(chain.root)); },
         [&] { return int(handler.roots().size()); }},
    };
    const char* deleteText = "Unable to delete certificate from certificate store.";
    // EIO, EPERM and EROFS must count as failures; only ENOENT, the file already being gone,
    // counts as a removal.
    for (const int unlinkError : {EIO, EPERM, EROFS, ENOENT}) {
        const bool removed = unlinkError == ENOENT;
        for (const StoreCase& store : stores) {
            SCOPED_TRACE(std::string(std::strerror(unlinkError)) + " in " +
                         QString::fromWCharArray(store.name).toStdString());
            // Each round reinstalls and reloads. The assert on 1 across rounds also shows that a
            // load rebuilds the lists rather than appending to them.
            installStandardChain(handler);
            handler.loadClientCertificates();
            ASSERT_EQ(store.listed(), 1);

            LogCapture log;
            std::string error;
            {
                // Only unlinkat on that entry's file fails, and exactly one call is expected, so
                // the handler tries the removal once.
                const SystemCallFault failing(SystemCall::UnlinkAt, unlinkError,
                                              theFile(store.folder + QLatin1Char('/') + sha1Name(store.der)));
                try {
                    store.remove();
                } catch (const std::runtime_error& e) {
                    error = e.what();
                }
                EXPECT_EQ(failing.hits(), 1);
            }
            EXPECT_EQ(error, removed ? "" : deleteText);
            EXPECT_EQ(log.errors(handlerLogger),
                      removed ? QStringList() : QStringList{QString::fromLatin1(deleteText)});
            EXPECT_EQ(store.listed(), removed ? 0 : 1);
            // The file was never really unlinked, so the store keeps its entry even where the
            // handler reports success, and the next round starts from it.
            EXPECT_EQ(stored(store.name).size(), 1u) << "the file stands, whatever the system said";
        }
    }
}

TEST_F(CertificateHandlerTest, DeletingWhatTheStoreNoLongerHoldsStillUpdatesTheList) {
    InspectableHandler handler(&configuration);
    installStandardChain(handler);
    const QByteArray second = userCertificate(8);
    handler.saveUserCertificate(MultiCertificate(QStringLiteral("bruger"), bytes(second)), false);
    handler.loadClientCertificates();
    // Two chains under the same intermediate give two equal intermediate entries.
    ASSERT_EQ(handler.intermediates().size(), 2);

    // Removing the folders empties the stores without the handler knowing.
    QDir(configuration.my).removeRecursively();
    QDir(configuration.ca).removeRecursively();
    // The name differs from "bruger", yet the entry with these bytes leaves the list. A store that
    // no longer holds the entry does not stop the list update.
    handler.deleteUserCertificate(MultiCertificate(QStringLiteral("other name"), bytes(chain.user)));
    ASSERT_EQ(handler.certificates().size(), 1);
    EXPECT_EQ(qbytes(handler.certificates()[0].certificateBytes()), second);
    // One of the two equal entries goes.
    handler.deleteIntermediateCaCertificate(bytes(chain.intermediate));
    EXPECT_EQ(handler.intermediates(), QList<QByteArray>{chain.intermediate});
    // A certificate that is in no list changes nothing.
    handler.deleteRootCaCertificate(bytes(chain.user));
    EXPECT_EQ(handler.roots().size(), 2);
}

// Another local user who can write to the folder where the stores lie plants links named like the entries the
// program is about to write: one at a file of the person's own, one dangling. The certificates are stored in the
// stores, and neither file outside them is written or made.
TEST_F(CertificateHandlerTest, PlantedLinksAreReplacedNeverWrittenThrough) {
    // own holds text that is compared afterwards, and made must never come to exist.
    const QString own = dir.filePath(QStringLiteral("own.txt"));
    {
        QFile file(own);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the person's own text");
    }
    const QString made = dir.filePath(QStringLiteral("made.txt"));
    const QString userEntry = configuration.my + QLatin1Char('/') + sha1Name(chain.user);
    const QString intermediateEntry = configuration.ca + QLatin1Char('/') + sha1Name(chain.intermediate);
    // The user entry's path is linked to the existing file and the intermediate's path to the
    // missing one. The folders are made first because SetUp does not create them.
    for (const auto& [target, link] : {std::pair{own, userEntry}, std::pair{made, intermediateEntry}}) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(link).path()));
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    }

    InspectableHandler handler(&configuration);
    installStandardChain(handler);
    EXPECT_EQ(readFile(own), QByteArray("the person's own text"));
    EXPECT_FALSE(QFileInfo::exists(made));
    for (const QString& entry : {userEntry, intermediateEntry}) {
        // Each entry ends up a regular file in place of the link.
        EXPECT_FALSE(QFileInfo(entry).isSymLink()) << entry.toStdString();
        EXPECT_TRUE(QFileInfo(entry).isFile()) << entry.toStdString();
    }
    // The stored entries still load as one user certificate with its intermediate.
    handler.loadClientCertificates();
    ASSERT_EQ(handler.certificates().size(), 1);
    EXPECT_EQ(handler.intermediates(), QList<QByteArray>{chain.intermediate});
}

// A store folder that the user shares with a group, named in the settings through a link, stays as the user set it
// up, whichever operation opens it: listing too.
TEST_F(CertificateHandlerTest, AnExistingStoreFolderKeepsItsMode) {
    InspectableHandler handler(&configuration);
    installStandardChain(handler);
    // One case per folder, each with an operation that opens that store: listing for "my", saving
    // for "ca", deleting for "root".
    const std::pair<QString*, std::function<void()>> cases[] = {
        {&configuration.my, [&] { handler.loadClientCertificates(); }},
        {&configuration.ca, [&] { handler.saveIntermediateCaCertificate(bytes(userCertificate(7))); }},
        {&configuration.root, [&] { handler.deleteRootCaCertificate(bytes(chain.root)); }},
    };
    for (const auto& [setting, action] : cases) {
        const QString shared = *setting + QStringLiteral("-shared");
        // The real folder is moved aside and given mode 02775, setgid and group-writable. The
        // configured path then becomes a link to it.
        ASSERT_TRUE(QDir().rename(*setting, shared));
        ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 02775), 0);
        const unsigned chosen = fileMode(shared);
        ASSERT_EQ(::symlink(QFile::encodeName(shared).constData(), QFile::encodeName(*setting).constData()), 0);
        action();
        // The mode read back must equal the recorded one, so opening through the link changes no
        // bits.
        EXPECT_EQ(fileMode(shared), chosen) << setting->toStdString();
    }
    // After the three actions the user list is loaded, "CA" holds the intermediate plus the
    // certificate saved there, and "ROOT" is empty after its delete.
    EXPECT_EQ(handler.certificates().size(), 1);
    EXPECT_EQ(stored(L"CA").size(), 2u);
    EXPECT_TRUE(stored(L"ROOT").empty());
}

// A store folder that another user owns is refused with the store's open error, and nothing is written to it.
TEST_F(CertificateHandlerTest, AStoreFolderOfAnotherUserIsRefused) {
    InspectableHandler handler(&configuration);
    installStandardChain(handler);
    handler.loadClientCertificates();
    const MultiCertificate listed = handler.certificates()[0];
    // Any uid other than the running user's; it stands for nothing more.
    constexpr uid_t anotherUser = 12345;
    for (const QString& folder : {configuration.my, configuration.ca}) {
        // chown to a different uid needs privilege, so without it, or when this uid is the running
        // one, the test is skipped.
        if (::geteuid() == anotherUser || ::chown(QFile::encodeName(folder).constData(), anotherUser, anotherUser) != 0)
            GTEST_SKIP() << "only the super-user can give a folder to another user";
    }
    // The listings include hidden and system entries, so anything the refused operations created
    // would show.
    const QStringList myBefore = QDir(configuration.my).entryList(QDir::AllEntries | QDir::Hidden | QDir::System);
    const QStringList caBefore = QDir(configuration.ca).entryList(QDir::AllEntries | QDir::Hidden | QDir::System);

    const char* openText = "Could not open system certificate store.";
    const auto expectRefused = [](const std::function<void()>& action, const char* text) {
        try {
            action();
            ADD_FAILURE() << "no exception: " << text;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), text);
        }
    };
    expectRefused(
        [&] {
            handler.saveUserCertificate(MultiCertificate(QStringLiteral("bruger"), bytes(userCertificate(5))), false);
        },
        openText);
    expectRefused([&] { handler.saveIntermediateCaCertificate(bytes(userCertificate(6))); }, openText);
    expectRefused([&] { handler.deleteUserCertificate(listed); }, openText);
    // Loading reports its own open message rather than the shared one.
    expectRefused([&] { handler.loadClientCertificates(); }, "Could not open Personal system certificate store.");
    EXPECT_EQ(QDir(configuration.my).entryList(QDir::AllEntries | QDir::Hidden | QDir::System), myBefore);
    EXPECT_EQ(QDir(configuration.ca).entryList(QDir::AllEntries | QDir::Hidden | QDir::System), caBefore);
    // The list loaded before the chown is kept.
    EXPECT_EQ(handler.certificates().size(), 1);
}

} // namespace
