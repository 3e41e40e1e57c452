#pragma once

#include <functional>
#include <map>

#include <QMutex>
#include <QString>

#include "logging/ILogManager.h"
#include "logging/internal/FileBasedConcurrencyAwareLogger.h"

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
    void setLevel(int level) override;

    Internal::ILoggerConfiguration* loggerConfiguration() const { return _configuration; }

private:
    bool _enabled = false;
    QMutex _mutex;
    std::map<QString, IQuorvikLogger*> _loggers;
    Internal::IQuorvikLoggerFactory* _factory;
    Internal::ILoggerConfiguration* _configuration;
};

// The process-wide manager, built on first use (configuration "dizuRO.log", "DizuRO", 5 tries).
SimpleLogManager* getLogManager();

} // namespace Logging
} // namespace Quorvik
} // namespace Zarn
