#include "logging/SimpleLogManager.h"

#include <QMutexLocker>
#include <QSysInfo>

#include "platform/systeminformation.h"

namespace Zarn {
namespace Quorvik {
namespace Logging {

SimpleLogManager::SimpleLogManager(Internal::IQuorvikLoggerFactory* factory,
                                   Internal::ILoggerConfiguration* configuration)
    : _factory(factory), _configuration(configuration) {}

SimpleLogManager::~SimpleLogManager() {
    QMutexLocker lock(&_mutex);
    for (auto& entry : _loggers)
        delete entry.second;
    _loggers.clear();
}

IQuorvikLogger* SimpleLogManager::getLogger(const char* name) {
    QMutexLocker lock(&_mutex);
    const QString key = QString::fromUtf8(name);
    auto found = _loggers.find(key);
    if (found == _loggers.end())
        found = _loggers.emplace(key, _factory->create(_configuration, name)).first;
    found->second->setEnabled(_enabled);
    return found->second;
}

IQuorvikLogger* SimpleLogManager::getLogger(const QString& name) {
    const QByteArray bytes = name.toUtf8();
    return getLogger(bytes.constData());
}

// Walks the map without the mutex: switching happens on the GUI thread while nobody fetches loggers.
void SimpleLogManager::setEnabled(bool enabled) {
    for (auto& entry : _loggers)
        entry.second->setEnabled(enabled);
    _enabled = enabled;
}

void SimpleLogManager::setLevel(int level) {
    for (auto& entry : _loggers)
        entry.second->setLevel(level);
    setEnabled(true);
    // "SystemInfo" is created after the levels were set, so the first time it keeps level 0 and the block is
    // written at any level; from the second call on it has the level like every other logger.
    const QString text = systemInformationText();
    getLogger("SystemInfo")->trace(133, text);
}

void SimpleLogManager::configure(const ILogSettings& settings, const char* applicationName) {
    _configuration->setValue(QStringLiteral("appname"), QString::fromUtf8(applicationName));
    _configuration->setValue(QStringLiteral("filename"), settings.logFileName());
    if (!settings.loggingEnabled()) {
        setEnabled(false);
        return;
    }
    const QString level = settings.logLevel().toUpper();
    if (level == QLatin1String("TRACE"))
        setLevel(0);
    else if (level == QLatin1String("INFO"))
        setLevel(1);
    else if (level == QLatin1String("ERROR"))
        setLevel(2);
    setEnabled(true);
}

namespace {
QString operatingSystemLine() {
    const platform::OperatingSystem system = platform::operatingSystem();
    if (system.version.isEmpty())
        return QStringLiteral("%1 (unknown version)\n").arg(system.name);
    return QStringLiteral("%1 (operating system version %2)\n").arg(system.name, system.version);
}

QString processorLine() {
    platform::KernelArchitecture architecture;
    if (!platform::kernelArchitecture(architecture))
        return QStringLiteral("uname failed\n");
    return QStringLiteral("Running under %1 bit %2\n").arg(QString::number(architecture.bits), architecture.kernelName);
}
} // namespace

QString SimpleLogManager::systemInformationText() const {
    QString text = QStringLiteral("\n*** SYSTEM INFORMATION BEGIN ***\n");
    text += QStringLiteral("Operating system:") + operatingSystemLine();
    text += QStringLiteral("Compiled as %1 bit\n").arg(QSysInfo::WordSize);
    text += processorLine();
    if (_settingsSummary)
        text += _settingsSummary();
    text += QStringLiteral("*** SYSTEM INFORMATION END ***\n");
    return text;
}

namespace {
// Built once, in this order; at exit the manager goes first (deleting the loggers), then the configuration.
struct ProcessLogging {
    Internal::FileBasedConcurrencyAwareLoggerConfiguration configuration{QStringLiteral("dizuRO.log"),
                                                                         QStringLiteral("DizuRO"), 5};
    Internal::FileBasedConcurrencyAwareLoggerFactory factory{&configuration};
    SimpleLogManager manager{&factory, &configuration};
};
} // namespace

SimpleLogManager* getLogManager() {
    static ProcessLogging logging;
    return &logging.manager;
}

platform::LibraryHandle loadSystemLibrary(const QString& fileName) {
    const QString folder = platform::systemLibraryFolder();
    if (folder.isEmpty())
        return nullptr;
    // Only a bare name stays inside the folder: "../x" or "sub/x" would lead the loader elsewhere.
    if (fileName.isEmpty() || fileName.contains(QLatin1Char('/')) || fileName == QLatin1String(".") ||
        fileName == QLatin1String(".."))
        return nullptr;
    return platform::loadLibrary(folder + QLatin1Char('/') + fileName);
}

} // namespace Logging
} // namespace Quorvik
} // namespace Zarn
