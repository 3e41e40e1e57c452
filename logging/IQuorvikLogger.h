#pragma once

#include <stdexcept>

#include <QString>

namespace Zarn {
namespace Quorvik {
namespace Logging {

// The logger of one source file. Every source file that logs holds exactly one, fetched at static
// initialisation by its source path (folder and file name, no extension):
//
//     static Zarn::Quorvik::Logging::IQuorvikLogger* const logger =
//         Zarn::Quorvik::Logging::getLogManager()->getLogger("protocol/longtermprotocol");
//
// and passes __LINE__ with every call. Levels: 0 trace, 1 info, 2 error.
class IQuorvikLogger {
public:
    virtual ~IQuorvikLogger() = default;
    virtual void trace(int line, const QString& text) = 0;
    virtual void trace(int line, const char* text) = 0;
    virtual void info(int line, const QString& text) = 0;
    virtual void info(int line, const char* text) = 0;
    virtual void error(int line, const QString& text) = 0;
    virtual void error(int line, const char* text) = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual bool isEnabled() = 0;
    virtual void setLevel(int level) = 0;
    virtual int level() = 0;
};

// The library's own exception type; no operation of the library throws it on its own account.
class LoggingException : public std::runtime_error {
public:
    explicit LoggingException(const std::string& text) : std::runtime_error(text) {}
};

} // namespace Logging
} // namespace Quorvik
} // namespace Zarn
