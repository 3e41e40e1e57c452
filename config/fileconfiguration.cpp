#include "config/fileconfiguration.h"

#include <stdexcept>

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QVariant>

#include "config/internal/defaults.h"
#include "logging/SimpleLogManager.h"
#include "platform/folders.h"

static Zarn::Quorvik::Logging::IQuorvikLogger* const logger =
    Zarn::Quorvik::Logging::getLogManager()->getLogger("config/fileconfiguration");

namespace {
// The log's system-information block ends with the settings summary of a configuration read at the moment
// the block is written. Installing the provider here, where the process-wide logger of this file is fetched,
// gives every program that reads its settings from the file that summary, while logging stays below the
// settings.
[[maybe_unused]] const bool settingsSummaryInstalled = [] {
    Zarn::Quorvik::Logging::getLogManager()->setSettingsSummaryProvider(
        [] { return FileConfiguration().configurationSummaryText(); });
    return true;
}();

// Technical texts are 8-bit, each character its Latin-1 byte, as the program's handlers read them; a folder's
// name may hold letters beyond ASCII.
[[noreturn]] void logAndThrow(int line, const QString& message) {
    logger->error(line, message);
    throw std::runtime_error(message.toLatin1().toStdString());
}
} // namespace

FileConfiguration::FileConfiguration()
    : _settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Venmaro"), QStringLiteral("Tavlo")) {}

FileConfiguration::~FileConfiguration() = default;

// An unquoted value with commas comes back from the ini reader as a list of its parts; the setting is the
// whole text.
QString FileConfiguration::text(const QString& key, const QString& defaultValue) const {
    const QVariant value = _settings.value(key, defaultValue);
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

// A malformed value throws the decoder's exception to the caller of the getter.
ByteArray FileConfiguration::hexValue(const QString& key, const char* defaultValue) const {
    return fromHex(text(key, QString::fromLatin1(defaultValue)).toStdString());
}

ByteArray FileConfiguration::base64Value(const QString& key, const char* defaultValue) const {
    return base64Decode(text(key, QString::fromLatin1(defaultValue)).toStdString());
}

QString FileConfiguration::serverUrl() const {
    return text(QStringLiteral("ServerUrl"), QString::fromLatin1(configdefaults::serverUrl));
}

QString FileConfiguration::certificateDir() const {
    return text(QStringLiteral("CertificateDir"), QStringLiteral("~/.tavlo/user_certificates"));
}

QString FileConfiguration::caCertificateDir() const {
    return text(QStringLiteral("CaCertificateDir"), QStringLiteral("~/.tavlo/intermediate_certificates"));
}

QString FileConfiguration::rootCertificateDir() const {
    return text(QStringLiteral("RootCertificateDir"), QStringLiteral("~/.tavlo/root_certificates"));
}

bool FileConfiguration::useCustomProxySettings() const {
    return _settings.value(QStringLiteral("UseCustomProxySettings"), false).toBool();
}

QString FileConfiguration::proxyHostName() const {
    return text(QStringLiteral("ProxyHostName"), QStringLiteral("127.0.0.1"));
}

quint16 FileConfiguration::proxyPort() const {
    // Text that is no number gives 0; a larger number keeps its low 16 bits (70000 is port 4464).
    return static_cast<quint16>(_settings.value(QStringLiteral("ProxyPort"), 808).toInt());
}

QString FileConfiguration::fakeGuiConfiguration() const {
    return text(QStringLiteral("FakeGuiConfiguration"), QString());
}

// A relative name lies in the folder of the settings file, not in the current folder.
QString FileConfiguration::logFileName() const {
    const QString name = text(QStringLiteral("LogFileName"), QStringLiteral("Tavlo.log"));
    if (QFileInfo(name).isRelative())
        return QFileInfo(QFileInfo(_settings.fileName()).absoluteDir(), name).absoluteFilePath();
    return QFileInfo(name).absoluteFilePath();
}

// Logging stays off with this configuration, whatever the file holds.
bool FileConfiguration::loggingEnabled() const {
    return false;
}

QString FileConfiguration::logLevel() const {
    return text(QStringLiteral("LogLevel"), QStringLiteral("INFO"));
}

ByteArray FileConfiguration::serverOuterPublicKey() const {
    return hexValue(QStringLiteral("ServerOuterPublicKey"), configdefaults::serverOuterPublicKey);
}

ByteArray FileConfiguration::serverInnerPublicKey() const {
    return hexValue(QStringLiteral("ServerInnerPublicKey"), configdefaults::serverInnerPublicKey);
}

ByteArray FileConfiguration::srpModulus() const {
    return hexValue(QStringLiteral("SrpModulus"), configdefaults::srpModulus);
}

ByteArray FileConfiguration::hParams() const {
    return base64Value(QStringLiteral("hParams"), configdefaults::hParams);
}

ByteArray FileConfiguration::sigParams() const {
    return base64Value(QStringLiteral("sigParams"), configdefaults::sigParams);
}

ByteArray FileConfiguration::paramCert() const {
    return base64Value(QStringLiteral("paramCert"), configdefaults::paramCert);
}

QString FileConfiguration::reserved() const {
    return QString();
}

QString FileConfiguration::hardcodedUserAgent() const {
    return text(QStringLiteral("HardcodedUserAgent"), QString());
}

// Base64 DER certificates separated by ","; a part that yields no certificate is skipped, so one damaged
// root does not cost the others. An empty value gives an empty list.
QList<QSslCertificate> FileConfiguration::sslRootCertificates() const {
    QList<QSslCertificate> certificates;
    const QStringList parts = text(QStringLiteral("sslRootCert"), QString::fromLatin1(configdefaults::sslRootCert))
                                  .split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        const QSslCertificate certificate(QByteArray::fromBase64(part.toUtf8()), QSsl::Der);
        if (!certificate.isNull())
            certificates.append(certificate);
    }
    return certificates;
}

QString FileConfiguration::getLowIntegrityApplicationDataFolder() const {
    const QString folder = platform::lowIntegrityApplicationDataFolder();
    if (folder.isEmpty())
        throw std::runtime_error("Failed to get 'LocalLow' application data folder");
    return folder;
}

QString FileConfiguration::securityAdviceFilePath(const ConstSlice& certificateId) {
    const QString fileName = QString::fromStdString(toHex(certificateId, false)) + QStringLiteral("-sac.bin");

    QString baseFolder;
    try {
        baseFolder = getLowIntegrityApplicationDataFolder();
    } catch (const std::exception& e) {
        logger->error(
            __LINE__,
            QStringLiteral("Failed to get AppData/LocalLow path using getLowIntegrityApplicationDataFolder(): ") +
                QString::fromLatin1(e.what()));
        baseFolder = platform::roamingApplicationDataFolder();
        if (baseFolder.isEmpty())
            logAndThrow(__LINE__, QStringLiteral("Failed to get APPDATA path using fallback method "
                                                 "SHGetSpecialFolderPath(). Giving up..."));
    }

    const QString folder = baseFolder + QStringLiteral("/Venmaro/Tavlo");
    logger->trace(
        __LINE__,
        QStringLiteral("On Windows: Creating certificate security advice file %1 in %2").arg(fileName, folder));
    if (!QDir(folder).exists() && !QDir().mkpath(folder))
        logAndThrow(__LINE__, QStringLiteral("Could not create subdirectory (%1).").arg(folder));
    return folder + QLatin1Char('/') + fileName;
}
