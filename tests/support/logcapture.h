#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace tavlo {
namespace test {

// Sends the process-wide log to a temporary file, every level on, for the life of the object; afterwards
// logging is off again, as the program runs it. Lets a test see what a component logged before it threw.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The texts that the logger of the given source file wrote at error level, in order.
    QStringList errors(const QString& loggerName) const { return texts(loggerName, QStringLiteral("Error")); }
    // The texts that the logger of the given source file wrote at a level ("TRACE", "INFO", "Error").
    QStringList texts(const QString& loggerName, const QString& level) const;

private:
    QTemporaryDir _dir;
    QString _previousFile;
};

} // namespace test
} // namespace tavlo
