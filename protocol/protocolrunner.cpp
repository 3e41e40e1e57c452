#include "protocol/protocolrunner.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include <QUrl>

#include "certificates/certificatehandler.h"
#include "certificates/multicertificate.h"
#include "certificates/usercertificates.h"
#include "deps/cpp_modules/ByteArray.h"
#include "deps/cpp_modules/exceptions.h"
#include "logging/SimpleLogManager.h"
#include "protocol/longtermprotocol.h"
#include "protocol/longtermprotocolfactory.h"
#include "protocol/messageboxprovider.h"
#include "protocol/securityadvicehandler.h"
#include "protocol/securityadvicehandlerfactory.h"
#include "protocol/serviceaddresses.h"
#include "protocol/useridandpasswordandnewestonlyprovider.h"
#include "protocol/versionprovider.h"

static Zarn::Quorvik::Logging::IQuorvikLogger* const logger =
    Zarn::Quorvik::Logging::getLogManager()->getLogger("protocol/protocolrunner");

namespace {

const char* const downloadName = "ProtocolRunner::downloadCertificates";
const char* const handshakeName = "ProtocolRunner::handshake";
// The request kind of a certificate download, as the server knows it.
const int requestKindCertificates = 6;

QString in(const char* pattern, const char* method) {
    return QString::fromLatin1(pattern).arg(QLatin1String(method));
}

QString technicalText(const std::exception& e) {
    return QString::fromLatin1(e.what());
}

// The server names the addresses of downloads. The box shows informative text as rich text with clickable
// links, so such an address becomes a link only when it is an https URL, and then escaped inside a quoted
// attribute. Anything else is shown as text: escaped inside a paragraph, so that the box takes the whole as
// rich text and shows the address as it came, whatever it holds.
bool isHttpsUrl(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

QString downloadParagraph(const QString& address, const QString& linkPattern, const QString& plainPattern) {
    if (isHttpsUrl(address))
        return linkPattern.arg(address.toHtmlEscaped());
    return QStringLiteral("<p>%1</p>").arg(plainPattern.arg(address).toHtmlEscaped());
}

// Overwrites the password's characters and empties it. A buffer still shared with another owner is left to
// that owner; writing to it would copy it first.
void wipePassword(QString& password) {
    if (password.isDetached())
        secureWipe(password.data(), static_cast<size_t>(password.size()) * sizeof(QChar));
    password.clear();
}

// The typed password is overwritten when the download ends, however it ends.
class PasswordWipe {
public:
    explicit PasswordWipe(QString& password) : _password(password) {}
    ~PasswordWipe() { wipePassword(_password); }
    PasswordWipe(const PasswordWipe&) = delete;
    PasswordWipe& operator=(const PasswordWipe&) = delete;

private:
    QString& _password;
};

} // namespace

bool isSixDigitCode(const QString& text) {
    // A view, not a trimmed copy: the text is a password, and a copy would be freed without being overwritten.
    const QStringView code = QStringView(text).trimmed();
    if (code.size() != 6)
        return false;
    for (const QChar c : code)
        if (!c.isDigit())
            return false;
    return true;
}

ProtocolRunner::ProtocolRunner(
    LongTermProtocolFactory* longTermProtocolFactory,
    UserIdAndPasswordProviderFactory* userIdAndPasswordProviderFactory,
    UserIdAndPasswordAndNewestOnlyProviderFactory* userIdAndPasswordAndNewestOnlyProviderFactory,
    OtpProviderFactory* otpProviderFactory, MessageBoxProviderFactory* messageBoxProviderFactory,
    CertificateHandler* certificateHandler, VersionProvider* versionProvider,
    SecurityAdviceHandlerFactory* securityAdviceHandlerFactory)
    : _longTermProtocolFactory(longTermProtocolFactory),
      _userIdAndPasswordProviderFactory(userIdAndPasswordProviderFactory),
      _userIdAndPasswordAndNewestOnlyProviderFactory(userIdAndPasswordAndNewestOnlyProviderFactory),
      _otpProviderFactory(otpProviderFactory), _messageBoxProviderFactory(messageBoxProviderFactory),
      _certificateHandler(certificateHandler), _versionProvider(versionProvider),
      _securityAdviceHandlerFactory(securityAdviceHandlerFactory) {}

void ProtocolRunner::downloadCertificates() {
    logger->trace(__LINE__, in("Entering %1.", downloadName));

    LongTermProtocol protocol = _longTermProtocolFactory->create();
    handshake(protocol, requestKindCertificates);

    // Declared before the prompt so that they outlive it: once the prompt is gone, the password's buffer that it
    // shared with us is ours alone, and the wipe reaches it.
    QString userId;
    QString password;
    const PasswordWipe wipe(password);
    bool newestOnly = false;
    std::optional<UserCertificates> certificates;

    const std::unique_ptr<UserIdAndPasswordAndNewestOnlyProvider> prompt(
        _userIdAndPasswordAndNewestOnlyProviderFactory->create(nullptr));
    logger->trace(__LINE__, in("In %1: Showing GUI dialog: Enter user name and password.", downloadName));
    prompt->show();

    // Every attempt uses the one handshake above; the loop ends with an answer from the server or a cancel.
    while (!certificates) {
        try {
            // The prompt empties its field after a failed attempt, which leaves that password to us alone; it is
            // overwritten before the next answer takes its place.
            wipePassword(password);
            prompt->get(userId, password, newestOnly);
            logger->trace(__LINE__, in("In %1: Retrieved user name and password from user.", downloadName));

            // Refused before anything is sent: a temporary password must first be used on a web site.
            if (isSixDigitCode(password)) {
                showTemporaryPasswordError();
                logger->info(__LINE__, "User entered a PIN code instead of a password. We do not support PIN codes.");
                throw CancelException();
            }

            prompt->setBusy();
            certificates.emplace(protocol.GetCertificates(userId, password));
            logger->trace(__LINE__, in("In %1: Completed Stage C (client-side) and D (server-side) with user name "
                                       "and password from user.",
                                       downloadName));
            prompt->setIdle();
        } catch (const CancelException&) {
            logger->trace(__LINE__,
                          in("In %1: User cancelled when prompted for user name and password.", downloadName));
            prompt->close();
            throw;
        } catch (const LocalizedException& e) {
            prompt->setIdle();
            prompt->showError(e.userText, e);
            logger->trace(__LINE__, in("In %1: User notified of error: %2", downloadName).arg(e.userText));
        } catch (const std::exception& e) {
            prompt->setIdle();
            prompt->showUnexpectedError(e);
            logger->trace(__LINE__,
                          in("In %1: User notified of unexpected error: %2", downloadName).arg(technicalText(e)));
        }
    }
    logger->trace(__LINE__, in("In %1: Closed GUI dialog: Enter user name and password.", downloadName));

    const std::vector<CertificateChain>& chains = certificates->chains();
    if (chains.empty() || chains.front().certificates.empty()) {
        logger->info(__LINE__, "No Certificates found.");
        showNoCertificatesFound();
    } else {
        // Nothing stored is taken back when a later step fails: the user is told, and a new download stores the
        // same certificates again.
        try {
            if (newestOnly) {
                std::vector<ByteArray> current;
                installChain(chains.front(), userId, false, current);
                logger->info(__LINE__, "Newest certificate installed");
                showNewestCertificateInstalled();
            } else {
                // Every chain after the newest is stored as archived, except a user certificate that an earlier
                // chain of this list stored as current: storing replaces the entry with its flag, and the newest
                // certificate, named again while its CA changes roots, must stay where applications look for it.
                std::vector<ByteArray> current;
                for (std::size_t i = 0; i < chains.size(); ++i)
                    installChain(chains[i], userId, i > 0, current);
                logger->info(__LINE__, "All certificates installed");
                showAllCertificatesInstalled();
            }
        } catch (const LocalizedException& e) {
            logger->info(__LINE__, QStringLiteral("Error while installing certificate: %1").arg(technicalText(e)));
            showStoreError(e);
        } catch (const std::exception& e) {
            logger->info(__LINE__, QStringLiteral("Error while installing certificate: %1").arg(technicalText(e)));
            showStoreError(e);
        }
    }

    prompt->close();
}

void ProtocolRunner::installChain(const CertificateChain& chain, const QString& userId, bool archived,
                                  std::vector<ByteArray>& current) {
    const std::vector<ByteArray> ordered = orderCertificateChain(chain.certificates);
    const std::size_t n = ordered.size();

    const MultiCertificate cert(userId, ordered[0]);
    const bool storedCurrent = std::find(current.begin(), current.end(), ordered[0]) != current.end();
    _certificateHandler->saveUserCertificate(cert, archived && !storedCurrent);
    if (!archived && !storedCurrent)
        current.push_back(ordered[0]);
    {
        const std::unique_ptr<SecurityAdviceHandler> advice(
            _securityAdviceHandlerFactory->create(cert.certificateHash()));
        advice->createSecurityAdviceFile();
    }
    if (n > 1)
        _certificateHandler->saveRootCaCertificate(ordered[n - 1]);
    for (std::size_t i = 1; i + 1 < n; ++i)
        _certificateHandler->saveIntermediateCaCertificate(ordered[i]);
}

void ProtocolRunner::handshake(LongTermProtocol& protocol, int requestKind) {
    logger->trace(__LINE__, in("In %1: Performing handshake", handshakeName));
    try {
        protocol.Handshake(requestKind, _versionProvider->version());
        logger->trace(__LINE__, in("In %1: Handshake with service provider '%2' completed successfully.", handshakeName)
                                    .arg(protocol.serviceProviderName()));
        if (!protocol.newVersionUrl().isEmpty()) {
            logger->info(__LINE__, "There is a newer version available");
            showUpdateAvailable(protocol.newVersionUrl());
        }
    } catch (const CancelException&) {
        logger->trace(__LINE__, in("In %1: Cancelled during handshake.", handshakeName));
        throw;
    } catch (const SoftwareTooOldException& e) {
        logger->error(__LINE__, "Version was too old");
        showUpdateRequired(e);
        throw CancelException();
    } catch (const LocalizedException& e) {
        logger->trace(__LINE__, in("In %1: User notified of error: %2", handshakeName).arg(e.userText));
        showError(e);
        throw CancelException();
    } catch (const std::exception& e) {
        logger->trace(__LINE__,
                      in("In %1: User notified of unexpected error: %2", handshakeName).arg(technicalText(e)));
        showUnexpectedError(e);
        throw CancelException();
    }
}

void ProtocolRunner::showTemporaryPasswordError() {
    showErrorBox(tr("Fejl"),
                 tr("Du anvender en midlertidig adgangskode og kan derfor ikke fortsætte. Log i stedet på en "
                    "hjemmeside, hvor du bruger Tavlo, for eksempel din netbank, %1 eller %2. Når du har brugt den "
                    "midlertidige adgangskode der, kan du vende tilbage og logge på igen med dit bruger-id og din nye "
                    "adgangskode.")
                     .arg(QLatin1String(serviceaddresses::productSite), QLatin1String(serviceaddresses::issuerSite)));
}

void ProtocolRunner::showNoCertificatesFound() {
    showErrorBox(tr("Ingen certifikater fundet"),
                 tr("Der blev ikke fundet nogle certifikater for den pågældende bruger."));
}

void ProtocolRunner::showStoreError(const LocalizedException& e) {
    showErrorBox(tr("Fejl under lagring af certifikat"), e.userText);
}

void ProtocolRunner::showStoreError(const std::exception& e) {
    showErrorBox(tr("Fejl under lagring af certifikat"), tr("Ukendt fejl"), QString(), technicalText(e));
}

void ProtocolRunner::showUpdateRequired(const SoftwareTooOldException& e) {
    // The answer need not name an address; the sentence then leaves it out.
    const QString informative =
        e.url.isEmpty()
            ? tr("Du kan hente en nyere version på Tavlo's hjemmeside.")
            : downloadParagraph(e.url, tr("Du kan hente en nyere version på <a href=\"%1\">Tavlo's hjemmeside</a>."),
                                tr("Du kan hente en nyere version på Tavlo's hjemmeside: %1"));
    showErrorBox(tr("Opdatering af Tavlo softwaren nødvendig"), tr("Der findes en nyere version af Tavlo softwaren. "),
                 informative);
}

void ProtocolRunner::showError(const LocalizedException& e) {
    showErrorBox(tr("Fejl"), e.userText);
}

void ProtocolRunner::showUnexpectedError(const std::exception& e) {
    showErrorBox(tr("Fejl"), tr("Uventet fejl"), QString(), technicalText(e));
}

void ProtocolRunner::showNewestCertificateInstalled() {
    showInfoBox(tr("Nyeste certifikat installeret"), tr("Det nyeste certifikat blev hentet og installeret korrekt."));
}

void ProtocolRunner::showAllCertificatesInstalled() {
    showInfoBox(tr("Alle certifikater installeret"), tr("Alle dine certifikater blev hentet og installeret korrekt."));
}

void ProtocolRunner::showUpdateAvailable(const QString& url) {
    showInfoBox(tr("Opdatering tilgængelig"), tr("Der er en nyere version af Tavlo softwaren tilgængelig."),
                downloadParagraph(url, tr("Du kan hente den på <a href=\"%1\">Tavlo's hjemmeside</a>."),
                                  tr("Du kan hente den på Tavlo's hjemmeside: %1")));
}

void ProtocolRunner::showErrorBox(const QString& title, const QString& text, const QString& informativeText,
                                  const QString& detailedText) {
    const std::unique_ptr<MessageBoxProvider> box(_messageBoxProviderFactory->create());
    box->showErrorDialog(title, text, informativeText, detailedText, nullptr);
}

void ProtocolRunner::showInfoBox(const QString& title, const QString& text, const QString& informativeText) {
    const std::unique_ptr<MessageBoxProvider> box(_messageBoxProviderFactory->create());
    box->showInfoDialog(title, text, informativeText, QString(), nullptr);
}
