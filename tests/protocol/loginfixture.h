#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include <QProcessEnvironment>
#include <QString>

#include <gtest/gtest.h>

#include "certificates/usercertificates.h"
#include "config/fileconfiguration.h"
#include "deps/cpp_modules/exceptions.h"
#include "halcrin/securerandomnumbergenerator.h"
#include "platform/fingerprintsources.h"
#include "protocol/longtermprotocol.h"
#include "protocol/pcfingerprintprovider.h"
#include "protocol/qtsender.h"
#include "protocol/softwarefingerprintprovider.h"
#include "tests/support/certificatebuilder.h"
#include "tests/support/protocoltestserver.h"
#include "tests/support/testenvironment.h"

namespace tavlo {
namespace test {

// How a call of the login ended, so that tables of cases can compare outcomes.
struct LoginOutcome {
    enum Kind { Returned, Localized, SoftwareTooOld, WrongOtp, Protocol, OutOfRange, Other };
    Kind kind = Returned;
    QString userText;
    QString technical; // what(), read as Latin-1
    QString url;       // of a SoftwareTooOldException
};

template <class Call> LoginOutcome outcomeOf(Call call) {
    LoginOutcome outcome;
    const auto technical = [](const std::exception& e) { return QString::fromLatin1(e.what()); };
    try {
        call();
    } catch (const SoftwareTooOldException& e) {
        outcome = {LoginOutcome::SoftwareTooOld, e.userText, technical(e), e.url};
    } catch (const LocalizedException& e) {
        outcome = {LoginOutcome::Localized, e.userText, technical(e), QString()};
    } catch (const WrongOtpException& e) {
        outcome = {LoginOutcome::WrongOtp, e.userText, technical(e), QString()};
    } catch (const ProtocolException& e) {
        outcome = {LoginOutcome::Protocol, QString(), technical(e), QString()};
    } catch (const std::out_of_range& e) {
        outcome = {LoginOutcome::OutOfRange, QString(), technical(e), QString()};
    } catch (const std::exception& e) {
        outcome = {LoginOutcome::Other, QString(), technical(e), QString()};
    }
    return outcome;
}

inline void PrintTo(const LoginOutcome& outcome, std::ostream* out) {
    *out << "{kind " << outcome.kind << ", user \"" << outcome.userText.toStdString() << "\", technical \""
         << outcome.technical.toStdString() << "\", url \"" << outcome.url.toStdString() << "\"}";
}

inline bool operator==(const LoginOutcome& a, const LoginOutcome& b) {
    return a.kind == b.kind && a.userText == b.userText && a.technical == b.technical && a.url == b.url;
}

class FixedSoftwareFingerprint : public SoftwareFingerprintProvider {
public:
    ByteArray fingerprint() override { return ByteArray(sliceOf(value)); }
    static inline const QByteArray value = QByteArrayLiteral("test software fingerprint");
};

// One protocol test server for the whole test binary, reached over loopback HTTPS by a client whose server
// address, trusted root, server key and parameters come from the ini file, as the program reads them. Each test
// starts with a fresh server state and two accounts.
class LoginTest : public ::testing::Test {
public:
    static inline std::unique_ptr<ProtocolTestServer> server;

protected:
    // Typed by the user as "123 456-789" and "hemmelig1"; the client normalises them.
    static inline const QString userId = QStringLiteral("123 456-789");
    static inline const QString password = QStringLiteral("hemmelig1");
    static inline const QString version = QStringLiteral("Tavlo_Konfigurationsprogram-win32-1.3.1");

    static void SetUpTestSuite() {
        server = std::make_unique<ProtocolTestServer>();
        ASSERT_TRUE(server->listen());
        installClientSettings(server->clientSettings());
    }
    static void TearDownTestSuite() { server.reset(); }

    void SetUp() override {
        server->clearAccounts();
        server->clearScripts();
        server->clearRecords();
        server->resetSession();
        server->newVersionUrl.reset();
        server->ivrStatus = 1;
        server->softwareFingerprint = FixedSoftwareFingerprint::value;
        server->expectedIdentifiers = toQByteArray(pcFingerprint.GetIdentifiers());
        server->addAccount({QStringLiteral("123456789"), 'D', QStringLiteral("HEMMELIG1"), chains()});
        server->addAccount({QStringLiteral("ANNA.HANSEN"), 'A', QStringLiteral("123456"), {}});
    }

    // Two chains, the newer first.
    static std::vector<ListedChain> chains() {
        static const std::vector<ListedChain> list = [] {
            const TestChain first = standardChain();
            TestChain older = standardChainSpecs();
            older.userSpec.serial = 0x5A3C0E01;
            older.userSpec.notBefore = utcTime("220301120000Z");
            older = build(older);
            return std::vector<ListedChain>{{QByteArray(1, '\x01'), {first.user, first.intermediate, first.root}},
                                            {QByteArray(1, '\x02'), {older.user, older.intermediate, older.root}}};
        }();
        return list;
    }

    LongTermProtocol makeProtocol(ByteArraySender& transport, RandomNumberGenerator& randomSource) {
        return LongTermProtocol(&transport, &randomSource, &pcFingerprint, &softwareFingerprint, &configuration);
    }

    FileConfiguration configuration;
    QtSender sender{configuration.serverUrl(), configuration.sslRootCertificates()};
    SecureRandomNumberGenerator random;
    // The identifiers of a machine of which nothing is known: the same on every machine.
    PcFingerprintProvider pcFingerprint{platform::FingerprintSources(testRoot() + QStringLiteral("/no-machine"),
                                                                     QProcessEnvironment(), platform::UserDatabase())};
    FixedSoftwareFingerprint softwareFingerprint;
    LongTermProtocol protocol = makeProtocol(sender, random);
};

} // namespace test
} // namespace tavlo
