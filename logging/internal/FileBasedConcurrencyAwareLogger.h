#pragma once

#include <QString>

#include "logging/IQuorvikLogger.h"

namespace Zarn {
namespace Quorvik {
namespace Logging {
namespace Internal {

// Key/value settings shared by every logger: "filename", "appname", "maxtries".
class ILoggerConfiguration {
public:
    virtual ~ILoggerConfiguration() = default;
    virtual const QString& getValue(const QString& key) = 0;
    virtual void setValue(const QString& key, const QString& value) = 0;
};

class FileBasedConcurrencyAwareLoggerConfiguration : public ILoggerConfiguration {
public:
    FileBasedConcurrencyAwareLoggerConfiguration(const QString& filename, const QString& appname, unsigned maxtries);
    const QString& getValue(const QString& key) override;
    void setValue(const QString& key, const QString& value) override;

private:
    QString* field(const QString& key);

    QString _maxtries;
    QString _filename;
    QString _appname;
};

// Formats one line per message and appends it to the configured file, opening and closing it each time so
// that several processes may share one log.
class FileBasedConcurrencyAwareLogger : public IQuorvikLogger {
public:
    FileBasedConcurrencyAwareLogger(ILoggerConfiguration* configuration, const QString& name);

    void trace(int line, const QString& text) override;
    void trace(int line, const char* text) override;
    void info(int line, const QString& text) override;
    void info(int line, const char* text) override;
    void error(int line, const QString& text) override;
    void error(int line, const char* text) override;
    void setEnabled(bool enabled) override { _enabled = enabled; }
    bool isEnabled() override { return _enabled; }
    void setLevel(int level) override { _level = level; }
    int level() override { return _level; }

private:
    void write(int messageLevel, int line, const char* text);
    void formatLogLine(int line, const char* levelWord, const char* text);
    void appendLogLine(const QString& logLine);

    bool _enabled = true;
    int _level = 0;
    QString _name;
    ILoggerConfiguration* _configuration;
};

class IQuorvikLoggerFactory {
public:
    virtual IQuorvikLogger* create(ILoggerConfiguration* configuration, const char* fileName) = 0;
    virtual ~IQuorvikLoggerFactory() = default;
};

class FileBasedConcurrencyAwareLoggerFactory : public IQuorvikLoggerFactory {
public:
    explicit FileBasedConcurrencyAwareLoggerFactory(ILoggerConfiguration* configuration)
        : _configuration(configuration) {}
    IQuorvikLogger* create(ILoggerConfiguration* configuration, const char* fileName) override;

private:
    // Kept as the factory was built with it; create() uses the configuration it is given.
    [[maybe_unused]] ILoggerConfiguration* _configuration;
};

} // namespace Internal
} // namespace Logging
} // namespace Quorvik
} // namespace Zarn
