#pragma once

#include <QString>

namespace Zarn {
namespace Quorvik {
namespace Logging {

// The three settings that the log manager takes when it is configured. The settings library implements it
// over its configuration, so logging itself depends on nothing above it; each value is read at the moment
// configure asks for it.
class ILogSettings {
public:
    virtual ~ILogSettings() = default;
    virtual QString logFileName() const = 0;
    virtual bool loggingEnabled() const = 0;
    virtual QString logLevel() const = 0;
};

} // namespace Logging
} // namespace Quorvik
} // namespace Zarn
