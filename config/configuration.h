#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QtGlobal>

#include "deps/cpp_modules/ByteArray.h"
#include "logging/ILogSettings.h"

// The program's read-only settings: server address, proxy, logging, the server's keys and login
// parameters, and the trusted TLS roots. The getters keep a fixed order; an implementation answers each
// of them with a compiled-in default when nothing is stored.
class Configuration {
public:
    virtual ~Configuration() = default;

    virtual QString serverUrl() const = 0;
    virtual QString certificateDir() const = 0;
    virtual QString caCertificateDir() const = 0;
    virtual QString rootCertificateDir() const = 0;
    virtual bool useCustomProxySettings() const = 0;
    virtual QString proxyHostName() const = 0;
    virtual quint16 proxyPort() const = 0;
    virtual QString fakeGuiConfiguration() const = 0;
    virtual QString logFileName() const = 0;
    virtual bool loggingEnabled() const = 0;
    virtual QString logLevel() const = 0;
    virtual ByteArray serverOuterPublicKey() const = 0;
    virtual ByteArray serverInnerPublicKey() const = 0;
    virtual ByteArray srpModulus() const = 0;
    virtual ByteArray hParams() const = 0;
    virtual ByteArray sigParams() const = 0;
    virtual ByteArray paramCert() const = 0;
    // Holds its place in the order of the getters; nothing reads it.
    virtual QString reserved() const = 0;
    virtual QString hardcodedUserAgent() const = 0;
    virtual QList<QSslCertificate> sslRootCertificates() const = 0;

    // Four lines on the proxy and the server, for the log's system-information block.
    QString configurationSummaryText() const;
};

// The log manager's view of a Configuration, read at the moment the manager is configured:
//     getLogManager()->configure(ConfigurationLogSettings(configuration), "Ulmerak");
class ConfigurationLogSettings final : public Zarn::Quorvik::Logging::ILogSettings {
public:
    explicit ConfigurationLogSettings(const Configuration& configuration) : _configuration(configuration) {}

    QString logFileName() const override { return _configuration.logFileName(); }
    bool loggingEnabled() const override { return _configuration.loggingEnabled(); }
    QString logLevel() const override { return _configuration.logLevel(); }

private:
    const Configuration& _configuration;
};
