#pragma once

#include <functional>
#include <map>
#include <utility>

#include <QMutex>
#include <QString>

#include "logging/ILogManager.h"
#include "logging/ILogSettings.h"
#include "logging/internal/FileBasedConcurrencyAwareLogger.h"
#include "platform/systemlibrary.h"

namespace Zarn {
namespace Quorvik {
namespace Logging {

// Owns every logger, keyed by name. Starts disabled, so loggers fetched during static initialisation write
// nothing until logging is switched on.
class SimpleLogManager : public ILogManager {
public:
    SimpleLogManager(Internal::IQuorvikLoggerFactory* factory, Internal::ILoggerConfiguration* configuration);
    ~SimpleLogManager() override;
    SimpleLogManager(const SimpleLogManager&) = delete;
    SimpleLogManager& operator=(const SimpleLogManager&) = delete;

    IQuorvikLogger* getLogger(const char* name) override;
    IQuorvikLogger* getLogger(const QString& name) override;
    bool isReady() override { return true; }
    void setEnabled(bool enabled) override;
    // Sets every logger's level, switches logging on and writes the system-information block through the
    // logger "SystemInfo".
    void setLevel(int level) override;

    // Takes the log file name and the application name, then switches logging off, or on at the level of
    // the settings ("TRACE", "INFO" or "ERROR" in any case; another text leaves the levels as they are).
    void configure(const ILogSettings& settings, const char* applicationName);

    // The block written when a level is set: operating system, word sizes and the settings summary.
    QString systemInformationText() const;

    // Supplies the settings summary at the end of the system-information block, built when the block is.
    // The settings library installs it on the process-wide manager; without one the block has no summary.
    void setSettingsSummaryProvider(std::function<QString()> provider) { _settingsSummary = std::move(provider); }

    Internal::ILoggerConfiguration* loggerConfiguration() const { return _configuration; }

private:
    bool _enabled = false;
    QMutex _mutex;
    std::map<QString, IQuorvikLogger*> _loggers;
    Internal::IQuorvikLoggerFactory* _factory;
    Internal::ILoggerConfiguration* _configuration;
    std::function<QString()> _settingsSummary;
};

// The process-wide manager, built on first use (configuration "dizuRO.log", "DizuRO", 5 tries).
SimpleLogManager* getLogManager();

// Loads a library of the operating system by its bare file name, from the fixed system library folder only:
// never from the current folder or a search path, and a name with a folder part is refused. Null when it
// cannot be loaded; release it with platform::freeLibrary.
platform::LibraryHandle loadSystemLibrary(const QString& fileName);

} // namespace Logging
} // namespace Quorvik
} // namespace Zarn
