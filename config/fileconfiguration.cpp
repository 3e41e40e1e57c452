#include "config/fileconfiguration.h"

#include <cctype>
#include <stdexcept>

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>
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

bool writeNothing(QIODevice&, const QSettings::SettingsMap&) {
    return false;
}

bool readIni(QIODevice& device, QSettings::SettingsMap& map);

// Every settings file, the user's and each fallback, is read by the one reader below; nothing writes them.
QSettings::Format iniFormat() {
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("ini"), readIni, writeNothing);
    return format;
}

// The user's ini file of the organisation "Venmaro" and the application "Tavlo", in the same settings folder as
// the program's other folders find, so a relative XDG_CONFIG_HOME never leads to the working folder. Empty when
// the user has no such folder.
QString userIniFile() {
    const QString folder = platform::roamingApplicationDataFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/Venmaro/Tavlo.ini");
}

// Every file a key may come from, first to last, in the toolkit's own order of fallbacks: the user's file and the
// organisation's beside it, then the application's file in each system-wide folder of XDG_CONFIG_DIRS, then the
// organisation's in each.
QStringList settingsFiles(const QString& userFile) {
    const QStringList systemFolders = platform::systemSettingsFolders();
    QStringList files;
    if (!userFile.isEmpty())
        files << userFile << QFileInfo(userFile).absolutePath() + QStringLiteral(".ini");
    for (const QString& folder : systemFolders)
        files << folder + QStringLiteral("/Venmaro/Tavlo.ini");
    for (const QString& folder : systemFolders)
        files << folder + QStringLiteral("/Venmaro.ini");
    return files;
}

// Settings come from a regular file, a link to one included, or from nothing. The toolkit opens whatever
// stands at the path: it would wait for ever on a named pipe and read a device without end.
bool absentOrRegular(const QString& path) {
    const QFileInfo info(path);
    return !info.exists() || info.isFile();
}

// One settings object for each file that may be read, each without fallbacks of its own. A file that is there
// but no regular file is passed over; the others keep their order.
std::vector<std::unique_ptr<QSettings>> openSettings(const QString& userFile) {
    std::vector<std::unique_ptr<QSettings>> settings;
    for (const QString& file : settingsFiles(userFile)) {
        if (absentOrRegular(file))
            settings.push_back(std::make_unique<QSettings>(file, iniFormat()));
        else
            logger->error(__LINE__, QStringLiteral("Settings file %1 is not a regular file; it is ignored.").arg(file));
    }
    return settings;
}

// ---- Reading an ini file ----
//
// The toolkit's own ini reader splits an unquoted value at its commas and drops the blanks around them, while a
// setting is the whole text as the file holds it. This reader keeps every value whole and follows the toolkit's
// rules otherwise, so one format serves the user's file and every fallback alike. A line ends at a ';' outside
// quotes (the rest is a comment), a backslash takes the next character along, keys before any section header and
// under [General] are the top-level keys, and the last line of a key counts.
//
// Unlike the toolkit's reader, this one ends every line at its line break: a quote still open there is closed, and
// a backslash before it escapes nothing. The toolkit's reader carries such a line on into the next ones, so a
// person's forgotten closing quote, or a stray backslash at the end of a folder, took the following settings into
// the value: a store folder named after three lines, and the next two folders left at their defaults. Its writer
// never splits a value over lines (a line break in a value is written as "\n"), so nothing that it wrote reads
// differently.

bool isIniSpace(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r';
}

bool isLineBreak(char ch) {
    return ch == '\n' || ch == '\r';
}

// The next line from pos, blank and comment lines passed over; empty at the end of the data. It holds no line
// break. equals: the position in the line of its first '=' outside quotes, or -1.
QByteArrayView nextLine(QByteArrayView data, qsizetype& pos, qsizetype& equals) {
    qsizetype start = pos;
    while (start < data.size() && isIniSpace(data[start]))
        ++start;
    bool inQuotes = false;
    equals = -1;
    qsizetype i = start;
    for (; i < data.size(); ++i) {
        const char ch = data[i];
        if (ch == ';' && i == start) {
            while (i < data.size() && !isLineBreak(data[i]))
                ++i;
            while (i < data.size() && isIniSpace(data[i]))
                ++i;
            start = i--;
        } else if (isLineBreak(ch) || (ch == ';' && !inQuotes)) {
            break;
        } else if (ch == '\\' && i + 1 < data.size() && !isLineBreak(data[i + 1])) {
            ++i;
        } else if (ch == '"') {
            inQuotes = !inQuotes;
        } else if (ch == '=' && !inQuotes && equals == -1) {
            equals = i;
        }
    }
    pos = i;
    if (equals != -1)
        equals -= start;
    return data.sliced(start, i - start);
}

int digitValue(char ch, int base) {
    const qsizetype value = QByteArrayView("0123456789abcdef").indexOf(char(std::tolower(uchar(ch))));
    return value < base ? int(value) : -1;
}

// A key as the toolkit unescapes it: "%XX" and "%UXXXX" (hexadecimal) stand for a character, a backslash for
// the "/" between a group and its key.
QString unescapedKey(QByteArrayView key) {
    const QString text = QString::fromUtf8(key);
    QString result;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype first = i + (text.mid(i + 1, 1) == QLatin1String("U") ? 2 : 1);
        const qsizetype digits = first == i + 2 ? 4 : 2;
        bool ok = false;
        const ushort code = text[i] == u'%' && first + digits <= text.size()
                                ? QStringView(text).sliced(first, digits).toUShort(&ok, 16)
                                : 0;
        if (ok)
            i = first + digits - 1;
        result += ok ? QChar(code) : text[i] == u'\\' ? QChar(u'/') : text[i];
    }
    return result;
}

// A value unescaped as the toolkit's reader does, a comma being an ordinary character: leading blanks skipped,
// quotes removed (and the blanks after a closing one), escapes decoded, trailing blanks dropped unless the value
// is quoted (blanks written as escapes stay).
QString unescapedValue(QByteArrayView text) {
    QStringDecoder fromUtf8(QStringDecoder::Utf8); // one decoder for the value: only its first chunk loses a BOM
    QString result;
    qsizetype i = 0;
    qsizetype chopLimit = 0; // trailing blanks before this length stay
    bool quoted = false;
    bool inQuotes = false;
    const auto skipBlanks = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        chopLimit = result.size();
    };
    skipBlanks();
    while (i < text.size()) {
        const char ch = text[i++];
        if (ch == '"') {
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes)
                skipBlanks();
            continue;
        }
        if (ch != '\\') {
            qsizetype end = i;
            while (end < text.size() && text[end] != '\\' && text[end] != '"')
                ++end;
            result += fromUtf8(text.sliced(i - 1, end - i + 1));
            i = end;
            continue;
        }
        if (i == text.size())
            return result; // the blanks before a backslash at the end stay, as the toolkit keeps them
        const char next = text[i++];
        const qsizetype escape = QByteArrayView("abfnrtv\"?'\\").indexOf(next);
        const int base = next == 'x' ? 16 : 8;
        if (escape != -1) {
            result += QLatin1Char("\a\b\f\n\r\t\v\"?'\\"[escape]);
        } else if (next == 'x' ? i < text.size() && digitValue(text[i], base) != -1 : digitValue(next, base) != -1) {
            char16_t code = next == 'x' ? 0 : char16_t(digitValue(next, base));
            for (; i < text.size() && digitValue(text[i], base) != -1; ++i)
                code = char16_t(code * base + digitValue(text[i], base));
            result += QChar(code);
        }
        chopLimit = result.size();
    }
    while (!quoted && result.size() > chopLimit && (result.back() == u' ' || result.back() == u'\t'))
        result.chop(1);
    return result;
}

// The toolkit's own marks on a value: "@@" at the start stands for "@", "@String(...)" for the text inside and
// "@ByteArray(...)" for the bytes inside, one byte a character, as its writer stores a byte array.
QVariant markedValue(const QString& text) {
    if (text.startsWith(QLatin1Char('@')) && text.endsWith(QLatin1Char(')'))) {
        if (text.startsWith(QLatin1String("@String(")))
            return text.mid(8, text.size() - 9);
        if (text.startsWith(QLatin1String("@ByteArray(")))
            return text.mid(11, text.size() - 12).toLatin1();
    }
    if (text.startsWith(QLatin1String("@@")))
        return text.mid(1);
    return text;
}

// Always succeeds: the toolkit drops every key of a file whose reading fails, while its own reader keeps the
// lines it understood.
bool readIni(QIODevice& device, QSettings::SettingsMap& map) {
    const QByteArray bytes = device.readAll();
    const QByteArrayView data = QByteArrayView(bytes).sliced(bytes.startsWith("\xef\xbb\xbf") ? 3 : 0);
    QString section; // "" for the top level, else the section's name and "/"
    qsizetype pos = 0;
    qsizetype equals = -1;
    for (QByteArrayView line; !(line = nextLine(data, pos, equals)).isEmpty();) {
        if (line.startsWith('[')) {
            const qsizetype close = line.indexOf(']');
            const QByteArrayView name = line.first(close == -1 ? line.size() : close).sliced(1).trimmed();
            section = name.compare("general", Qt::CaseInsensitive) == 0 ? QString() : unescapedKey(name) + u'/';
        } else if (equals != -1) {
            map.insert(section + unescapedKey(line.first(equals).trimmed()),
                       markedValue(unescapedValue(line.sliced(equals + 1))));
        }
    }
    return true;
}

} // namespace

FileConfiguration::FileConfiguration() : _fileName(userIniFile()), _settings(openSettings(_fileName)) {}

FileConfiguration::~FileConfiguration() = default;

// The value of the first file that holds the key.
QVariant FileConfiguration::value(const QString& key, const QVariant& defaultValue) const {
    for (const std::unique_ptr<QSettings>& settings : _settings) {
        if (settings->contains(key))
            return settings->value(key);
    }
    return defaultValue;
}

QString FileConfiguration::text(const QString& key, const QString& defaultValue) const {
    return value(key, defaultValue).toString();
}

// Every switch is read by this one rule. The toolkit's own conversion counts every text but "", "0" and "false"
// as on, so "no" or "off" would switch a setting on.
bool FileConfiguration::flag(const QString& key, bool defaultValue) const {
    const QVariant stored = value(key, QVariant());
    if (!stored.isValid())
        return defaultValue;
    const QString word = stored.toString().trimmed().toLower();
    static const QStringList on{QStringLiteral("true"), QStringLiteral("yes"), QStringLiteral("on"),
                                QStringLiteral("1")};
    static const QStringList off{QString(), QStringLiteral("false"), QStringLiteral("no"), QStringLiteral("off"),
                                 QStringLiteral("0")};
    if (on.contains(word))
        return true;
    if (!off.contains(word))
        logger->error(__LINE__, QStringLiteral("Setting %1 has the value \"%2\", which is neither true, yes, on, 1 "
                                               "nor false, no, off, 0; it counts as off.")
                                    .arg(key, stored.toString()));
    return false;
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
    return flag(QStringLiteral("UseCustomProxySettings"), false);
}

QString FileConfiguration::proxyHostName() const {
    return text(QStringLiteral("ProxyHostName"), QStringLiteral("127.0.0.1"));
}

quint16 FileConfiguration::proxyPort() const {
    // Text that is no number gives 0; a larger number keeps its low 16 bits (70000 is port 4464).
    return static_cast<quint16>(value(QStringLiteral("ProxyPort"), 808).toInt());
}

QString FileConfiguration::fakeGuiConfiguration() const {
    return text(QStringLiteral("FakeGuiConfiguration"), QString());
}

// A relative name lies in the folder of the settings file, not in the current folder; without a settings folder
// of the user's it has no place, and there is no log file.
QString FileConfiguration::logFileName() const {
    const QString name = text(QStringLiteral("LogFileName"), QStringLiteral("Tavlo.log"));
    if (QFileInfo(name).isRelative())
        return _fileName.isEmpty() ? QString() : QFileInfo(QFileInfo(_fileName).absoluteDir(), name).absoluteFilePath();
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
