#include "config/fileconfiguration.h"

#include <optional>
#include <stdexcept>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QVariant>

#include "config/internal/defaults.h"
#include "logging/SimpleLogManager.h"
#include "platform/folders.h"
#include "platform/userfiles.h"

static Zarn::Quorvik::Logging::IQuorvikLogger* const logger =
    Zarn::Quorvik::Logging::getLogManager()->getLogger("config/fileconfiguration");

namespace {
// The log's system-information block ends with the settings summary of a configuration read at the moment
// the block is written. Installing the provider here, where the process-wide logger of this file is fetched,
// gives every program that reads its settings from the file that summary, while logging stays below the
// settings.
[[maybe_unused]] const bool settingsSummaryInstalled = [] {
    Zarn::Quorvik::Logging::getLogManager()->setSettingsSummaryProvider(
        [] { return FileConfiguration().configurationSummaryText(); });
    return true;
}();

// Technical texts are 8-bit, each character its Latin-1 byte, as the program's handlers read them; a folder's
// name may hold letters beyond ASCII.
[[noreturn]] void logAndThrow(int line, const QString& message) {
    logger->error(line, message);
    throw std::runtime_error(message.toLatin1().toStdString());
}
// ---- Which files are read ----

// A format that reads and writes nothing: a settings object of it tells where the toolkit keeps the files of
// its names (with the format's own extension) without opening the ini files of the same names.
bool readNothing(QIODevice&, QSettings::SettingsMap&) {
    return true;
}

bool writeNothing(QIODevice&, const QSettings::SettingsMap&) {
    return false;
}

// The ini file of the organisation "Venmaro" and the application "Tavlo" in the scope's folder.
QString iniFile(QSettings::Scope scope) {
    static const QString extension = QStringLiteral("tavlopath");
    static const QSettings::Format probe = QSettings::registerFormat(extension, readNothing, writeNothing);
    const QString probed = QSettings(probe, scope, QStringLiteral("Venmaro"), QStringLiteral("Tavlo")).fileName();
    return probed.left(probed.size() - extension.size()) + QStringLiteral("ini");
}

// The organisation's own file beside the application's folder, which the toolkit reads as a fallback.
QString organisationFile(const QString& applicationFile) {
    return QFileInfo(applicationFile).absolutePath() + QStringLiteral(".ini");
}

// Settings come from a regular file, a link to one included, or from nothing. The toolkit opens whatever
// stands at the path: it would wait for ever on a named pipe and read a device without end.
bool absentOrRegular(const QString& path) {
    const QFileInfo info(path);
    return !info.exists() || info.isFile();
}

std::unique_ptr<QSettings> openSettings(const QString& userFile) {
    if (!absentOrRegular(userFile)) {
        logger->error(__LINE__, QStringLiteral("Settings file %1 is not a regular file; it is ignored and every "
                                               "setting has its default.")
                                    .arg(userFile));
        // A settings object without a file: every key reads as missing.
        return std::make_unique<QSettings>(QString(), QSettings::IniFormat);
    }
    const QString systemFile = iniFile(QSettings::SystemScope);
    for (const QString& fallback : {organisationFile(userFile), systemFile, organisationFile(systemFile)}) {
        if (!absentOrRegular(fallback)) {
            logger->error(__LINE__,
                          QStringLiteral("Settings file %1 is not a regular file; it is ignored.").arg(fallback));
            return std::make_unique<QSettings>(userFile, QSettings::IniFormat);
        }
    }
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Venmaro"),
                                       QStringLiteral("Tavlo"));
}

// ---- A value as the file holds it ----
//
// The toolkit's ini reader splits an unquoted value at its commas and drops the blanks around them. The
// helpers below read the value's line again and unescape it as that reader does, with commas as ordinary
// characters. They follow the reader's rules: a line ends at a line break or a ';' outside quotes (the rest is
// a comment), a backslash takes the next character along, keys before any section header and under
// [General] are the top-level keys, and the last line of a key counts.

bool isIniSpace(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

// The text after "=" of the last top-level line of key; nothing when there is none.
std::optional<QByteArray> rawValue(const QByteArray& data, const QByteArray& key) {
    std::optional<QByteArray> found;
    bool topLevel = true;
    const qsizetype n = data.size();
    qsizetype pos = data.startsWith("\xef\xbb\xbf") ? 3 : 0;
    while (pos < n) {
        qsizetype start = pos;
        while (start < n && isIniSpace(data[start]))
            ++start;
        qsizetype i = start;
        qsizetype equals = -1;
        bool inQuotes = false;
        while (i < n) {
            const char ch = data[i++];
            if (ch == '=') {
                if (!inQuotes && equals == -1)
                    equals = i - 1;
            } else if (ch == '\n' || ch == '\r') {
                if (i == start + 1) {
                    ++start;
                } else if (!inQuotes) {
                    --i;
                    break;
                }
            } else if (ch == '\\') {
                if (i < n) {
                    const char next = data[i++];
                    if (i < n && ((next == '\n' && data[i] == '\r') || (next == '\r' && data[i] == '\n')))
                        ++i;
                }
            } else if (ch == '"') {
                inQuotes = !inQuotes;
            } else if (ch == ';') {
                if (i == start + 1) {
                    while (i < n && data[i] != '\n' && data[i] != '\r')
                        ++i;
                    while (i < n && isIniSpace(data[i]))
                        ++i;
                    start = i;
                } else if (!inQuotes) {
                    --i;
                    break;
                }
            }
        }
        pos = i;
        if (i <= start)
            continue;
        const QByteArray line = data.mid(start, i - start);
        if (line.startsWith('[')) {
            const qsizetype close = line.indexOf(']');
            const QByteArray section = (close == -1 ? line.mid(1) : line.mid(1, close - 1)).trimmed();
            topLevel = section.compare("general", Qt::CaseInsensitive) == 0;
        } else if (topLevel && equals != -1 && line.left(equals - start).trimmed() == key) {
            found = line.mid(equals - start + 1);
        }
    }
    return found;
}

int digitValue(char ch, int base) {
    const int value = ch >= '0' && ch <= '9'   ? ch - '0'
                      : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                      : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                               : -1;
    return value < base ? value : -1;
}

void chopTrailingBlanks(QString& text, qsizetype limit) {
    while (text.size() > limit && (text.back() == QLatin1Char(' ') || text.back() == QLatin1Char('\t')))
        text.chop(1);
}

// The value unescaped: leading blanks skipped, quotes removed (blanks after a closing quote skipped), escapes
// decoded, trailing blanks of an unquoted value dropped. With splitAtCommas the parts between unquoted commas,
// as the toolkit's list; otherwise the whole text as one part.
QStringList unescapedValue(const QByteArray& text, bool splitAtCommas) {
    static const char escapes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},  {'r', '\r'}, {'t', '\t'},
                                      {'v', '\v'}, {'"', '"'},  {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
    enum class State { SkipBlanks, Normal, Hex, Octal };
    QStringList parts;
    QString current;
    State state = State::SkipBlanks;
    bool inQuotes = false;
    bool quoted = false;
    bool chopAtEnd = true; // the reader keeps trailing blanks when the text ends inside an escape
    char16_t escaped = 0;
    qsizetype chopLimit = 0;
    qsizetype i = 0;
    const qsizetype n = text.size();
    for (;;) {
        if (state == State::SkipBlanks) {
            while (i < n && (text[i] == ' ' || text[i] == '\t'))
                ++i;
            state = State::Normal;
            chopLimit = current.size();
            continue;
        }
        if (state == State::Hex || state == State::Octal) {
            const int base = state == State::Hex ? 16 : 8;
            const int digit = i < n ? digitValue(text[i], base) : -1;
            if (digit != -1) {
                escaped = char16_t(escaped * base + digit);
                ++i;
                continue;
            }
            current += QChar(escaped);
            if (i >= n) {
                chopAtEnd = false;
                break;
            }
            state = State::Normal;
            chopLimit = current.size();
            continue;
        }
        if (i >= n)
            break;
        const char ch = text[i];
        if (ch == '\\') {
            if (++i >= n) {
                chopAtEnd = false;
                break;
            }
            const char next = text[i++];
            bool mapped = false;
            for (const auto& escape : escapes) {
                if (next == escape[0]) {
                    current += QLatin1Char(escape[1]);
                    mapped = true;
                    break;
                }
            }
            if (!mapped && next == 'x') {
                escaped = 0;
                if (i >= n) {
                    chopAtEnd = false;
                    break;
                }
                if (digitValue(text[i], 16) != -1) {
                    state = State::Hex;
                    continue;
                }
            } else if (!mapped && digitValue(next, 8) != -1) {
                escaped = char16_t(digitValue(next, 8));
                state = State::Octal;
                continue;
            } else if (!mapped && (next == '\n' || next == '\r')) {
                if (i < n && (text[i] == '\n' || text[i] == '\r') && text[i] != next)
                    ++i;
            }
            chopLimit = current.size();
        } else if (ch == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes)
                state = State::SkipBlanks;
        } else if (ch == ',' && !inQuotes && splitAtCommas) {
            if (!quoted)
                chopTrailingBlanks(current, chopLimit);
            parts.append(current);
            current.clear();
            quoted = false;
            ++i;
            state = State::SkipBlanks;
        } else {
            qsizetype j = i + 1;
            while (j < n && text[j] != '\\' && text[j] != '"' && text[j] != ',')
                ++j;
            current += QString::fromUtf8(text.mid(i, j - i));
            i = j;
        }
    }
    if (chopAtEnd && !quoted)
        chopTrailingBlanks(current, chopLimit);
    parts.append(current);
    return parts;
}

// The reader's own marks on a text: "@@" at the start stands for "@", and "@String(...)" for the text inside.
QString markedText(const QString& text) {
    if (text.startsWith(QLatin1String("@String(")) && text.endsWith(QLatin1Char(')')))
        return text.mid(8, text.size() - 9);
    if (text.startsWith(QLatin1String("@@")))
        return text.mid(1);
    return text;
}

// The whole text of a value that the reader gave as the list parts. Nothing when the file cannot be read
// again, or when its line does not split into the same parts (the file changed since, or the key is written in
// an escaped form); the caller then keeps the parts.
std::optional<QString> wholeText(const QString& fileName, const QString& key, const QStringList& parts) {
    if (fileName.isEmpty() || !absentOrRegular(fileName))
        return std::nullopt;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const std::optional<QByteArray> raw = rawValue(file.readAll(), key.toUtf8());
    if (!raw)
        return std::nullopt;
    QStringList split = unescapedValue(*raw, true);
    for (QString& part : split)
        part = markedText(part);
    if (split != parts)
        return std::nullopt;
    return markedText(unescapedValue(*raw, false).constFirst());
}

} // namespace

FileConfiguration::FileConfiguration() : _fileName(iniFile(QSettings::UserScope)), _settings(openSettings(_fileName)) {}

FileConfiguration::~FileConfiguration() = default;

// An unquoted value with commas comes back from the ini reader as a list of its parts, without the blanks
// around the commas; the setting is the whole text as the file holds it.
QString FileConfiguration::text(const QString& key, const QString& defaultValue) const {
    const QVariant value = _settings->value(key, defaultValue);
    if (value.typeId() != QMetaType::QStringList)
        return value.toString();
    const QStringList parts = value.toStringList();
    const std::optional<QString> whole = wholeText(_settings->fileName(), key, parts);
    return whole ? *whole : parts.join(QLatin1Char(','));
}

// A malformed value throws the decoder's exception to the caller of the getter.
ByteArray FileConfiguration::hexValue(const QString& key, const char* defaultValue) const {
    return fromHex(text(key, QString::fromLatin1(defaultValue)).toStdString());
}

ByteArray FileConfiguration::base64Value(const QString& key, const char* defaultValue) const {
    return base64Decode(text(key, QString::fromLatin1(defaultValue)).toStdString());
}

QString FileConfiguration::serverUrl() const {
    return text(QStringLiteral("ServerUrl"), QString::fromLatin1(configdefaults::serverUrl));
}

QString FileConfiguration::certificateDir() const {
    return text(QStringLiteral("CertificateDir"), QStringLiteral("~/.tavlo/user_certificates"));
}

QString FileConfiguration::caCertificateDir() const {
    return text(QStringLiteral("CaCertificateDir"), QStringLiteral("~/.tavlo/intermediate_certificates"));
}

QString FileConfiguration::rootCertificateDir() const {
    return text(QStringLiteral("RootCertificateDir"), QStringLiteral("~/.tavlo/root_certificates"));
}

bool FileConfiguration::useCustomProxySettings() const {
    return _settings->value(QStringLiteral("UseCustomProxySettings"), false).toBool();
}

QString FileConfiguration::proxyHostName() const {
    return text(QStringLiteral("ProxyHostName"), QStringLiteral("127.0.0.1"));
}

quint16 FileConfiguration::proxyPort() const {
    // Text that is no number gives 0; a larger number keeps its low 16 bits (70000 is port 4464).
    return static_cast<quint16>(_settings->value(QStringLiteral("ProxyPort"), 808).toInt());
}

QString FileConfiguration::fakeGuiConfiguration() const {
    return text(QStringLiteral("FakeGuiConfiguration"), QString());
}

// A relative name lies in the folder of the settings file, not in the current folder.
QString FileConfiguration::logFileName() const {
    const QString name = text(QStringLiteral("LogFileName"), QStringLiteral("Tavlo.log"));
    if (QFileInfo(name).isRelative())
        return QFileInfo(QFileInfo(_fileName).absoluteDir(), name).absoluteFilePath();
    return QFileInfo(name).absoluteFilePath();
}

// Logging stays off with this configuration, whatever the file holds.
bool FileConfiguration::loggingEnabled() const {
    return false;
}

QString FileConfiguration::logLevel() const {
    return text(QStringLiteral("LogLevel"), QStringLiteral("INFO"));
}

ByteArray FileConfiguration::serverOuterPublicKey() const {
    return hexValue(QStringLiteral("ServerOuterPublicKey"), configdefaults::serverOuterPublicKey);
}

ByteArray FileConfiguration::serverInnerPublicKey() const {
    return hexValue(QStringLiteral("ServerInnerPublicKey"), configdefaults::serverInnerPublicKey);
}

ByteArray FileConfiguration::srpModulus() const {
    return hexValue(QStringLiteral("SrpModulus"), configdefaults::srpModulus);
}

ByteArray FileConfiguration::hParams() const {
    return base64Value(QStringLiteral("hParams"), configdefaults::hParams);
}

ByteArray FileConfiguration::sigParams() const {
    return base64Value(QStringLiteral("sigParams"), configdefaults::sigParams);
}

ByteArray FileConfiguration::paramCert() const {
    return base64Value(QStringLiteral("paramCert"), configdefaults::paramCert);
}

QString FileConfiguration::reserved() const {
    return QString();
}

QString FileConfiguration::hardcodedUserAgent() const {
    return text(QStringLiteral("HardcodedUserAgent"), QString());
}

// Base64 DER certificates separated by ","; a part that yields no certificate is skipped, so one damaged
// root does not cost the others. An empty value gives an empty list.
QList<QSslCertificate> FileConfiguration::sslRootCertificates() const {
    QList<QSslCertificate> certificates;
    const QStringList parts = text(QStringLiteral("sslRootCert"), QString::fromLatin1(configdefaults::sslRootCert))
                                  .split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        const QSslCertificate certificate(QByteArray::fromBase64(part.toUtf8()), QSsl::Der);
        if (!certificate.isNull())
            certificates.append(certificate);
    }
    return certificates;
}

QString FileConfiguration::getLowIntegrityApplicationDataFolder() const {
    const QString folder = platform::lowIntegrityApplicationDataFolder();
    if (folder.isEmpty())
        throw std::runtime_error("Failed to get 'LocalLow' application data folder");
    return folder;
}

QString FileConfiguration::securityAdviceFilePath(const ConstSlice& certificateId) {
    const QString fileName = QString::fromStdString(toHex(certificateId, false)) + QStringLiteral("-sac.bin");

    QString baseFolder;
    try {
        baseFolder = getLowIntegrityApplicationDataFolder();
    } catch (const std::exception& e) {
        logger->error(
            __LINE__,
            QStringLiteral("Failed to get AppData/LocalLow path using getLowIntegrityApplicationDataFolder(): ") +
                QString::fromLatin1(e.what()));
        baseFolder = platform::roamingApplicationDataFolder();
        if (baseFolder.isEmpty())
            logAndThrow(__LINE__, QStringLiteral("Failed to get APPDATA path using fallback method "
                                                 "SHGetSpecialFolderPath(). Giving up..."));
    }

    const QString folder = baseFolder + QStringLiteral("/Venmaro/Tavlo");
    logger->trace(
        __LINE__,
        QStringLiteral("On Windows: Creating certificate security advice file %1 in %2").arg(fileName, folder));
    // Missing folders are made the user's alone, as the certificate stores' are; an existing one is used as it is.
    if (!platform::makeUserFolder(folder))
        logAndThrow(__LINE__, QStringLiteral("Could not create subdirectory (%1).").arg(folder));
    return folder + QLatin1Char('/') + fileName;
}
