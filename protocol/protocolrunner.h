#pragma once

#include <exception>
#include <vector>

#include <QCoreApplication>
#include <QString>

class ByteArray;
class CertificateHandler;
class LocalizedException;
class LongTermProtocol;
class LongTermProtocolFactory;
class MessageBoxProviderFactory;
class OtpProviderFactory;
class SecurityAdviceHandlerFactory;
class SoftwareTooOldException;
class UserIdAndPasswordAndNewestOnlyProviderFactory;
class UserIdAndPasswordProviderFactory;
class VersionProvider;
struct CertificateChain;

// True for a text that is six decimal digits once the white space at both ends is gone; digits of every script
// count. Such a password is a temporary one, which this program cannot use.
bool isSixDigitCode(const QString& text);

// The download of the user's certificates: the handshake, the credential prompt until the server accepts the
// user id and password or the user gives up, the installation of the newest chain or of every chain, each user
// certificate with its security-advice file, and the outcome in message boxes. It talks to the user only
// through the prompt and message-box providers, to the server only through LongTermProtocol and to the stores
// only through CertificateHandler.
//
// Holds plain pointers to services that its owner keeps alive; owns none of them.
class ProtocolRunner {
    Q_DECLARE_TR_FUNCTIONS(ProtocolRunner)

public:
    ProtocolRunner(LongTermProtocolFactory* longTermProtocolFactory,
                   UserIdAndPasswordProviderFactory* userIdAndPasswordProviderFactory,
                   UserIdAndPasswordAndNewestOnlyProviderFactory* userIdAndPasswordAndNewestOnlyProviderFactory,
                   OtpProviderFactory* otpProviderFactory, MessageBoxProviderFactory* messageBoxProviderFactory,
                   CertificateHandler* certificateHandler, VersionProvider* versionProvider,
                   SecurityAdviceHandlerFactory* securityAdviceHandlerFactory);

    // The whole download. Returns when the certificates were installed, when the server had none, and when an
    // installation error was shown. Throws CancelException when the user cancelled the prompt, when a
    // temporary password was refused and when a failed handshake was shown; the caller ends quietly on it.
    // Every other failure is shown here and does not leave.
    void downloadCertificates();

private:
    // Handshake with its reporting: a newer version is announced and the download goes on; any failure is shown
    // and ends as CancelException.
    void handshake(LongTermProtocol& protocol, int requestKind);
    // Stores the chain's user certificate (archived as asked, unless current holds it), creates its advice file,
    // then stores the root and the intermediates. current collects the user certificates stored not archived
    // by this download. Throws whatever a step throws; what was stored stays.
    void installChain(const CertificateChain& chain, const QString& userId, bool archived,
                      std::vector<ByteArray>& current);

    void showTemporaryPasswordError();
    void showNoCertificatesFound();
    void showStoreError(const LocalizedException& e);
    void showStoreError(const std::exception& e);
    void showUpdateRequired(const SoftwareTooOldException& e);
    void showError(const LocalizedException& e);
    void showUnexpectedError(const std::exception& e);
    void showNewestCertificateInstalled();
    void showAllCertificatesInstalled();
    void showUpdateAvailable(const QString& url);
    // One new provider per box, deleted once the user has dismissed it.
    void showErrorBox(const QString& title, const QString& text, const QString& informativeText = QString(),
                      const QString& detailedText = QString());
    void showInfoBox(const QString& title, const QString& text, const QString& informativeText = QString());

    LongTermProtocolFactory* _longTermProtocolFactory;
    [[maybe_unused]] UserIdAndPasswordProviderFactory* _userIdAndPasswordProviderFactory; // held, not used here
    UserIdAndPasswordAndNewestOnlyProviderFactory* _userIdAndPasswordAndNewestOnlyProviderFactory;
    [[maybe_unused]] OtpProviderFactory* _otpProviderFactory; // held, not used here
    MessageBoxProviderFactory* _messageBoxProviderFactory;
    CertificateHandler* _certificateHandler;
    VersionProvider* _versionProvider;
    SecurityAdviceHandlerFactory* _securityAdviceHandlerFactory;
};
