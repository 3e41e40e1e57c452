#include "app/services.h"

#include <cstdio>
#include <mutex>
#include <vector>

#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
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

// ---- Starting without a display ----
//
// When no platform integration starts, the toolkit ends the process with abort(), which leaves exit status 134 and a
// core file, after lines that advise reinstalling the program. While the application object is being built the
// toolkit's messages are therefore held back. Should it give up on every platform only because none could reach a
// display, nothing is wrong with the installation: the program says in one line of its own what it needs. Should a
// platform fail for another reason (a name that no plug-in has, a plug-in that does not load), the toolkit's own
// lines name the cause and the plug-ins there are, so they are printed as they stand. Either way the program ends
// with status 1. Once the object stands, the held messages go on to the handler that was in place, in their order,
// so a good start prints what it always did.

const char noDisplayLine[] = "Tavlo_Konfigurationsprogram: the program needs a display and could not open one; on a "
                             "machine without a display, run it on a virtual X server with xvfb-run -a\n";

struct HeldMessage {
    QtMsgType type;
    QByteArray file; // null where the context had none, as the handler was given it
    int line;
    QByteArray function;
    QByteArray category;
    QString text;
};

// The toolkit may report from threads of its own while the object is being built.
struct StartMessages {
    std::mutex mutex;
    std::vector<HeldMessage> held;
    QtMessageHandler previous = nullptr;
};

StartMessages& startMessages() {
    static StartMessages messages;
    return messages;
}

const char* nullable(const QByteArray& bytes) {
    return bytes.isNull() ? nullptr : bytes.constData();
}

void passOn(const std::vector<HeldMessage>& held, QtMessageHandler handler) {
    for (const HeldMessage& message : held) {
        const QMessageLogContext context(nullable(message.file), message.line, nullable(message.function),
                                         nullable(message.category));
        handler(message.type, context, message.text);
    }
}

// Whether a display could be had for the platform if its plug-in were there. An X display needs DISPLAY; the Wayland
// client library takes the socket WAYLAND_SOCKET hands it, or else the one that WAYLAND_DISPLAY names (wayland-0
// when unset), an absolute path or one in the runtime folder.
bool displayThereFor(const QString& platform) {
    if (platform == QLatin1String("xcb"))
        return !qEnvironmentVariableIsEmpty("DISPLAY");
    if (platform.startsWith(QLatin1String("wayland"))) {
        if (!qEnvironmentVariableIsEmpty("WAYLAND_SOCKET"))
            return true;
        QString socket = qEnvironmentVariable("WAYLAND_DISPLAY", QStringLiteral("wayland-0"));
        if (socket.isEmpty())
            return false;
        if (!socket.startsWith(u'/')) {
            const QString runtimeFolder = qEnvironmentVariable("XDG_RUNTIME_DIR");
            if (runtimeFolder.isEmpty())
                return false;
            socket = runtimeFolder + u'/' + socket;
        }
        return QFileInfo::exists(socket);
    }
    return true; // not the platform of a display server: a missing plug-in is the whole cause
}

// Whether the toolkit's messages tell that every platform it tried failed for want of a display. Each platform tried
// ends in one of two lines: its plug-in was not found, or it was found but could not start; before the latter, the
// X and Wayland plug-ins say when they could not connect to their display. Anything else (or no platform named at
// all) is another cause, which the toolkit's own lines describe better than a word about displays.
bool failedForWantOfADisplay(const std::vector<HeldMessage>& held) {
    const QLatin1String notFound("Could not find the Qt platform plugin \"");
    const QLatin1String notStarted("Could not load the Qt platform plugin \"");
    int platformsTried = 0;
    bool displayRefused = false;
    for (const HeldMessage& message : held) {
        const QString& text = message.text;
        if (text.startsWith(QLatin1String("could not connect to display")) ||
            text.startsWith(QLatin1String("Failed to create wl_display"))) {
            displayRefused = true;
        } else if (text.startsWith(notFound)) {
            ++platformsTried;
            if (displayThereFor(text.section(u'"', 1, 1)))
                return false;
            displayRefused = false;
        } else if (text.startsWith(notStarted)) {
            ++platformsTried;
            if (!displayRefused)
                return false;
            displayRefused = false;
        }
    }
    return platformsTried > 0;
}

void holdMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    StartMessages& messages = startMessages();
    if (type == QtFatalMsg && text.contains(QLatin1String("platform plugin"), Qt::CaseInsensitive)) {
        {
            const std::lock_guard<std::mutex> lock(messages.mutex);
            if (failedForWantOfADisplay(messages.held)) {
                std::fputs(noDisplayLine, stderr);
            } else {
                // The toolkit's lines as it prints them, its last one too, but without the abort that would follow.
                passOn(messages.held, messages.previous);
                messages.previous(type, context, text);
            }
        }
        // _exit, not exit: this runs inside the application object's constructor, where the static objects of the
        // toolkit and of the program must not be torn down under it. Nothing needs finishing: the settings are only
        // read, logging is off, and nothing but the settings is made before the application object.
        ::_exit(1);
    }
    const std::lock_guard<std::mutex> lock(messages.mutex);
    if (type == QtFatalMsg) {
        // Any other fatal error takes the toolkit's own way, after what came before it.
        passOn(messages.held, messages.previous);
        messages.held.clear();
        messages.previous(type, context, text);
        return;
    }
    messages.held.push_back({type, QByteArray(context.file), context.line, QByteArray(context.function),
                             QByteArray(context.category), text});
}

// Holds the toolkit's messages back for one scope, then passes them on.
class HeldStartMessages {
public:
    HeldStartMessages() { startMessages().previous = qInstallMessageHandler(holdMessage); }
    ~HeldStartMessages() {
        StartMessages& messages = startMessages();
        qInstallMessageHandler(messages.previous);
        std::vector<HeldMessage> held;
        {
            const std::lock_guard<std::mutex> lock(messages.mutex);
            held.swap(messages.held);
        }
        passOn(held, messages.previous);
    }
    HeldStartMessages(const HeldStartMessages&) = delete;
    HeldStartMessages& operator=(const HeldStartMessages&) = delete;
};

// Plug-ins loaded once the application object stands come only from the toolkit's own plug-in folder, never from the
// program's folder or a folder named by the environment; while the object is being built, the toolkit also looks
// beside the program and in QT_QPA_PLATFORM_PLUGIN_PATH. The platform integration and the TLS back end are
// plug-ins, so the list cannot be empty.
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
        {
            const HeldStartMessages heldMessages;
            _application = new QApplication(applicationArgc, nullptr); // never deleted: lives until the process ends
        }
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
