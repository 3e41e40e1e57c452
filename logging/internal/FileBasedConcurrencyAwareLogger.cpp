/*
 * Holds the three logger settings and appends one formatted line per message to a file. A message
 * goes from trace, info or error through write, which filters by the enabled flag and level, to
 * formatLogLine, which builds the text, and then to appendLogLine, which writes it. A logger reads
 * "appname" and "filename" from its configuration on every line, so a change made through setValue
 * applies from the next message on.
 */
#include "logging/internal/FileBasedConcurrencyAwareLogger.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QTextStream>
#include <QThread>

namespace Zarn {
namespace Quorvik {
namespace Logging {
namespace Internal {

namespace {
// Loggers are fetched and may log during static initialisation, so these need no dynamic initialisation.
constexpr QLatin1String keyFilename("filename");
constexpr QLatin1String keyAppname("appname");
constexpr QLatin1String keyMaxtries("maxtries");

// Built on the first call, so unknown keys get a reference that stays valid after getValue
// returns.
const QString& emptyValue() {
    static const QString empty;
    return empty;
}

// Indexed by the message level that write receives: 0 trace, 1 info, 2 error, the only values its
// three callers pass.
const char* const levelWords[] = {"TRACE", "INFO", "Error"};
} // namespace

FileBasedConcurrencyAwareLoggerConfiguration::FileBasedConcurrencyAwareLoggerConfiguration(const QString& filename,
                                                                                           const QString& appname,
                                                                                           unsigned maxtries)
    : _maxtries(QString::number(maxtries)), _filename(filename), _appname(appname) {}

// The key is lower-cased before comparing, so "FileName" and "filename" reach the same field; any
// other key gives null.
QString* FileBasedConcurrencyAwareLoggerConfiguration::field(const QString& key) {
    const QString lower = key.toLower();
    if (lower == keyFilename)
        return &_filename;
    if (lower == keyAppname)
        return &_appname;
    if (lower == keyMaxtries)
        return &_maxtries;
    return nullptr;
}

// The reference is to the field itself, so it shows later setValue calls on that key.
const QString& FileBasedConcurrencyAwareLoggerConfiguration::getValue(const QString& key) {
    const QString* value = field(key);
    return value != nullptr ? *value : emptyValue();
}

// A key that matches no field is ignored without any error.
void FileBasedConcurrencyAwareLoggerConfiguration::setValue(const QString& key, const QString& value) {
    if (QString* target = field(key))
        *target = value;
}

FileBasedConcurrencyAwareLogger::FileBasedConcurrencyAwareLogger(ILoggerConfiguration* configuration,
                                                                 const QString& name)
    : _name(name), _configuration(configuration) {}

// Testing first skips the UTF-8 conversion when disabled; write tests the flag again for callers
// of the char overload.
void FileBasedConcurrencyAwareLogger::trace(int line, const QString& text) {
    if (!_enabled)
        return;
    const QByteArray bytes = text.toUtf8();
    trace(line, bytes.constData());
}
void FileBasedConcurrencyAwareLogger::trace(int line, const char* text) {
    write(0, line, text);
}

void FileBasedConcurrencyAwareLogger::info(int line, const QString& text) {
    if (!_enabled)
        return;
    const QByteArray bytes = text.toUtf8();
    info(line, bytes.constData());
}
void FileBasedConcurrencyAwareLogger::info(int line, const char* text) {
    write(1, line, text);
}

void FileBasedConcurrencyAwareLogger::error(int line, const QString& text) {
    if (!_enabled)
        return;
    const QByteArray bytes = text.toUtf8();
    error(line, bytes.constData());
}
void FileBasedConcurrencyAwareLogger::error(int line, const char* text) {
    write(2, line, text);
}

// A message is kept when its level is at least the logger's: at level 1, trace (0) is dropped
// because 1 > 0, while info and error are written.
void FileBasedConcurrencyAwareLogger::write(int messageLevel, int line, const char* text) {
    // Logging is switched off in normal runs, so a disabled logger must cost no more than this test.
    if (!_enabled || _level > messageLevel)
        return;
    const QByteArray levelWord = QCoreApplication::translate("QObject", levelWords[messageLevel]).toLatin1();
    formatLogLine(line, levelWord.constData(), text);
}

void FileBasedConcurrencyAwareLogger::formatLogLine(int line, const char* levelWord, const char* text) {
    if (!_enabled)
        return;
    QString threadText;
    {
        // The stream lives in its own block so its destructor flushes the text into threadText
        // before threadText is used.
        QTextStream stream(&threadText);
        stream << QThread::currentThread()->objectName() << ' '
               << reinterpret_cast<const void*>(QThread::currentThreadId()) << ' ';
    }
    // The time uses the system locale's names, for example "24-03-05 Tue 14:07:09".
    const QString time =
        QLocale::system().toString(QDateTime::currentDateTime(), QStringLiteral("yy-MM-dd ddd hh:mm:ss"));
    // A logger with an empty name, or a null text, prints "Null" in that place instead.
    const QString logLine =
        QStringLiteral("%1 - %2(%3)] - %4:%5 - [%6] - %7")
            .arg(time, _configuration->getValue(QString(keyAppname)), threadText,
                 _name.isEmpty() ? QStringLiteral("Null") : _name, QString::number(line),
                 QString::fromLatin1(levelWord), text != nullptr ? QString::fromUtf8(text) : QStringLiteral("Null"));
    appendLogLine(logLine);
}

void FileBasedConcurrencyAwareLogger::appendLogLine(const QString& logLine) {
    (void)_configuration->getValue(QString(keyMaxtries)); // read as the format demands; no retries are made
    QFile file(_configuration->getValue(QString(keyFilename)));
    // If the file cannot be opened, the line is dropped and the caller is not told.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;
    QTextStream stream(&file);
    stream << logLine << '\n';
    stream.flush();
    file.close();
}

// The caller owns the new logger, and SimpleLogManager deletes it in its destructor. fileName
// becomes the logger's name in every line.
IQuorvikLogger* FileBasedConcurrencyAwareLoggerFactory::create(ILoggerConfiguration* configuration,
                                                               const char* fileName) {
    return new FileBasedConcurrencyAwareLogger(configuration, QString::fromUtf8(fileName));
}

} // namespace Internal
} // namespace Logging
} // namespace Quorvik
} // namespace Zarn
