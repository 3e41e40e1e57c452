#include "app/services.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "app/longtermprotocolfactoryimpl.h"
#include "app/messageboxproviderfactoryimpl.h"
#include "app/otpproviderfactoryimpl.h"
#include "app/softwarefingerprintproviderimpl.h"
#include "app/useridandpasswordandnewestonlyproviderfactoryimpl.h"
#include "app/useridandpasswordproviderfactoryimpl.h"
#include "app/versionproviderimpl.h"
#include "certificates/certificatehandler.h"
#include "config/fileconfiguration.h"
#include "deps/cpp_modules/ByteArray.h"
#include "halcrin/securerandomnumbergenerator.h"
#include "logging/SimpleLogManager.h"
#include "protocol/pcfingerprintprovider.h"
#include "protocol/protocolrunner.h"
#include "protocol/qtsender.h"
#include "protocol/securityadvicehandlerfactory.h"
#include "resources/resources.h"

static Zarn::Quorvik::Logging::IQuorvikLogger* const logger =
    Zarn::Quorvik::Logging::getLogManager()->getLogger("app/services");

namespace {

// The toolkit keeps a reference to the argument count for the life of the application object.
int applicationArgc = 0;

// Plug-ins come only from the toolkit's own plug-in folder, never from the program's folder or a folder named
// by the environment. The platform integration and the TLS back end are plug-ins, so the list cannot be empty.
void restrictPluginFolders() {
    QCoreApplication::setLibraryPaths({QLibraryInfo::path(QLibraryInfo::PluginsPath)});
}

} // namespace

Services::Services(const QString& applicationName) {
    logger->trace(__LINE__, QStringLiteral("Constructing services for %1").arg(applicationName));
    const bool createApplication = QCoreApplication::instance() == nullptr;
    // The application object comes before anything of the network module: the settings' TLS roots below load
    // the TLS back end, which ties itself to the application object and complains on the terminal when there
    // is none yet.
    if (createApplication) {
        restrictPluginFolders();
        _application = new QApplication(applicationArgc, nullptr); // never deleted: lives until the process ends
        // Building the application object adds the program's own folder to the list; take it out again for
        // every plug-in loaded from now on.
        restrictPluginFolders();
    }

    _configuration = std::make_shared<FileConfiguration>();
    _randomNumberGenerator = std::make_shared<SecureRandomNumberGenerator>();
    _sender = std::make_shared<QtSender>(_configuration->serverUrl(), _configuration->sslRootCertificates());

    if (!_configuration->fakeGuiConfiguration().startsWith(QLatin1String("auto"), Qt::CaseInsensitive)) {
        logger->info(__LINE__, "Normal gui-configuration");
        _userIdAndPasswordProviderFactory = std::make_shared<UserIdAndPasswordProviderFactoryImpl>(nullptr);
        _userIdAndPasswordAndNewestOnlyProviderFactory =
            std::make_shared<UserIdAndPasswordAndNewestOnlyProviderFactoryImpl>(nullptr);
        _otpProviderFactory = std::make_shared<OtpProviderFactoryImpl>(nullptr);
        _messageBoxProviderFactory = std::make_shared<MessageBoxProviderFactoryImpl>();
        _securityAdviceHandlerFactory = std::make_shared<SecurityAdviceHandlerFactory>();
    }

    logger->info(__LINE__, "Bringing up pc fingerprint provider");
    _pcFingerprintProvider = std::make_shared<PcFingerprintProvider>();

    logger->info(__LINE__, "Bringing up release software-fingerprint provider");
    _softwareFingerprintProvider = std::make_shared<SoftwareFingerprintProviderImpl>();
    logger->info(__LINE__, QStringLiteral("Software fingerprint is %1")
                               .arg(QString::fromStdString(base64Encode(_softwareFingerprintProvider->fingerprint()))));

    logger->info(__LINE__, "Bringing up certificate handler");
    _certificateHandler.reset(createCertificateHandler(_configuration.get()));

    logger->info(__LINE__, "Bringing up release version provider");
    _versionProvider = std::make_shared<VersionProviderImpl>(applicationName);
    logger->info(__LINE__, QStringLiteral("Version/useragent is %1").arg(_versionProvider->version()));

    logger->info(__LINE__, "Bringing up longterm protocol factory");
    _longTermProtocolFactory = std::make_shared<LongTermProtocolFactoryImpl>(
        _sender.get(), _randomNumberGenerator.get(), _pcFingerprintProvider.get(), _softwareFingerprintProvider.get(),
        _configuration.get());

    _protocolRunner = std::make_shared<ProtocolRunner>(
        _longTermProtocolFactory.get(), _userIdAndPasswordProviderFactory.get(),
        _userIdAndPasswordAndNewestOnlyProviderFactory.get(), _otpProviderFactory.get(),
        _messageBoxProviderFactory.get(), _certificateHandler.get(), _versionProvider.get(),
        _securityAdviceHandlerFactory.get());

    if (createApplication) {
        registerEmbeddedResources();
        _translator = std::make_shared<QTranslator>();
        // Installed even when loading fails: the untranslated texts are the same Danish texts.
        (void)_translator->load(QStringLiteral("lang_da.qm"), QStringLiteral(":/translations"));
        QCoreApplication::installTranslator(_translator.get());
    }
}

Services::~Services() = default;

ProtocolRunner* Services::protocolRunner() {
    return _protocolRunner.get();
}

CertificateHandler* Services::certificateHandler() {
    return _certificateHandler.get();
}

VersionProvider* Services::versionProvider() {
    return _versionProvider.get();
}

bool Services::userInteractionAvailable() const {
    return _messageBoxProviderFactory != nullptr;
}
