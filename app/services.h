#pragma once

#include <memory>

#include <QString>

class ByteArraySender;
class CertificateHandler;
class FileConfiguration;
class LongTermProtocolFactoryImpl;
class MessageBoxProviderFactoryImpl;
class OtpProviderFactoryImpl;
class PcFingerprintProvider;
class ProtocolRunner;
class QApplication;
class QTranslator;
class SecureRandomNumberGenerator;
class SecurityAdviceHandlerFactory;
class SoftwareFingerprintProviderImpl;
class UserIdAndPasswordAndNewestOnlyProviderFactoryImpl;
class UserIdAndPasswordProviderFactoryImpl;
class VersionProvider;
class VersionProviderImpl;

// Builds every long-lived object of the program in a fixed order and owns it; when no application object exists
// yet, creates one before anything else and, after the services, installs the Danish translation. Everything else
// gets plain pointers to what it needs. Members are released in the reverse of their declaration order, which is
// not the reverse of the order they are built in; the application object is never deleted. When the application
// object finds no platform it can start, the process ends there with status 1: after one line on the terminal when
// no display could be opened, after the toolkit's lines that name the plug-in and its fault otherwise.
class Services {
public:
    explicit Services(const QString& applicationName);
    ~Services();
    Services(const Services&) = delete;
    Services& operator=(const Services&) = delete;

    ProtocolRunner* protocolRunner();
    CertificateHandler* certificateHandler();
    VersionProvider* versionProvider();

    // False when the setting "FakeGuiConfiguration" left the factories of user interaction unbuilt: the runner
    // then has no prompt and no message boxes to work with, and must not be started.
    bool userInteractionAvailable() const;

private:
    std::shared_ptr<FileConfiguration> _configuration;
    std::shared_ptr<SecureRandomNumberGenerator> _randomNumberGenerator;
    std::shared_ptr<ByteArraySender> _sender;
    std::shared_ptr<UserIdAndPasswordProviderFactoryImpl> _userIdAndPasswordProviderFactory;
    std::shared_ptr<UserIdAndPasswordAndNewestOnlyProviderFactoryImpl> _userIdAndPasswordAndNewestOnlyProviderFactory;
    std::shared_ptr<OtpProviderFactoryImpl> _otpProviderFactory;
    std::shared_ptr<LongTermProtocolFactoryImpl> _longTermProtocolFactory;
    std::shared_ptr<MessageBoxProviderFactoryImpl> _messageBoxProviderFactory;
    std::shared_ptr<PcFingerprintProvider> _pcFingerprintProvider;
    std::shared_ptr<SoftwareFingerprintProviderImpl> _softwareFingerprintProvider;
    std::shared_ptr<ProtocolRunner> _protocolRunner;
    QApplication* _application = nullptr; // not owned: it lives until the process ends
    std::shared_ptr<QTranslator> _translator;
    std::shared_ptr<CertificateHandler> _certificateHandler;
    std::shared_ptr<VersionProviderImpl> _versionProvider;
    std::shared_ptr<SecurityAdviceHandlerFactory> _securityAdviceHandlerFactory;
};
