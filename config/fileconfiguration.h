#pragma once

#include <memory>
#include <vector>

#include <QSettings>

#include "config/configuration.h"

// The settings as the user's ini file holds them ($XDG_CONFIG_HOME/Venmaro/Tavlo.ini), a key it lacks taken
// from the organisation's and the system-wide files; a text setting is its whole value as written, commas
// included. Nothing is cached: every getter reads its key when it is called, so all instances see the same
// files. The program never writes them. Only regular files are read: anything else at a settings path counts
// as no file, and the key comes from the next file that holds it.
class FileConfiguration : public Configuration {
public:
    FileConfiguration();
    ~FileConfiguration() override;
    FileConfiguration(const FileConfiguration&) = delete;
    FileConfiguration& operator=(const FileConfiguration&) = delete;

    QString serverUrl() const override;
    QString certificateDir() const override;
    QString caCertificateDir() const override;
    QString rootCertificateDir() const override;
    bool useCustomProxySettings() const override;
    QString proxyHostName() const override;
    quint16 proxyPort() const override;
    QString fakeGuiConfiguration() const override;
    QString logFileName() const override;
    bool loggingEnabled() const override;
    QString logLevel() const override;
    ByteArray serverOuterPublicKey() const override;
    ByteArray serverInnerPublicKey() const override;
    ByteArray srpModulus() const override;
    ByteArray hParams() const override;
    ByteArray sigParams() const override;
    ByteArray paramCert() const override;
    QString reserved() const override;
    QString hardcodedUserAgent() const override;
    QList<QSslCertificate> sslRootCertificates() const override;

    // The full path of the security-advice counter file of a certificate id (in the system its SHA-256):
    // "<folder>/Venmaro/Tavlo/<id in lower-case hex>-sac.bin" under the low-integrity application-data
    // folder, or under the roaming one when that cannot be had. Creates the folder when it is missing.
    // Throws std::runtime_error when neither folder can be had or the folder cannot be created.
    virtual QString securityAdviceFilePath(const ConstSlice& certificateId);

    // The user's low-integrity application-data folder; throws std::runtime_error when it cannot be had.
    virtual QString getLowIntegrityApplicationDataFolder() const;

private:
    QVariant value(const QString& key, const QVariant& defaultValue) const;
    QString text(const QString& key, const QString& defaultValue) const;
    // A switch: true, yes, on or 1 (any case, blanks around ignored) is on; false, no, off, 0 or nothing is off;
    // any other value is off too, with a log line.
    bool flag(const QString& key, bool defaultValue) const;
    ByteArray hexValue(const QString& key, const char* defaultValue) const;
    ByteArray base64Value(const QString& key, const char* defaultValue) const;

    QString _fileName;                                 // the user's settings file, read or not; empty: none
    std::vector<std::unique_ptr<QSettings>> _settings; // the files that are read, first to last
};
