#include "logging/SimpleLogManager.h"

#include <memory>

#include <QMutexLocker>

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

} // namespace Logging
} // namespace Quorvik
} // namespace Zarn
