#pragma once

#include <QString>

#include "logging/IQuorvikLogger.h"

namespace Zarn {
namespace Quorvik {
namespace Logging {

// Hands out the per-file loggers and switches them all on or off.
class ILogManager {
public:
    virtual ~ILogManager() = default;
    virtual IQuorvikLogger* getLogger(const char* name) = 0;
    virtual IQuorvikLogger* getLogger(const QString& name) = 0;
    virtual bool isReady() = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual void setLevel(int level) = 0;
};

} // namespace Logging
} // namespace Quorvik
} // namespace Zarn
