#include "platform/fingerprintsources.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRegularExpression>
#include <QStorageInfo>

namespace platform {

namespace {

// Kernel attribute files hold one short value; the input device list is the largest source read, and no honest
// one comes near this, nor does a user's entry in the user database. The bound keeps a damaged or hostile tree
// from making us read without end.
constexpr qint64 maximumFileSize = 1 << 20;

// The whole file, or nothing when it cannot be read.
QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(maximumFileSize);
}

// A one-value attribute file without its line end.
QByteArray readValue(const QString& path) {
    QByteArray value = readFile(path);
    while (value.endsWith('\n') || value.endsWith('\r'))
        value.chop(1);
    return value;
}

// The names in a folder, links and files alike.
QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
}

// Where a link of the device tree leads, or nothing when it leads nowhere.
QString resolved(const QString& path) {
    return QFileInfo(path).canonicalFilePath();
}

// The text by which device paths are ordered, compared character by character. Bus addresses are written with a
// fixed number of hexadecimal digits ("0000:00:1f.6"), so text order is bus order; the ports of a USB hub ("1-2",
// "1-10") are fixed by the wiring, so their text order (1-10 first) is the same at every boot. Only a root hub's
// number ("usbN" below its host controller) is handed out in probe order: a controller registers its hubs in a
// fixed order and they are numbered as it goes, so the numbers are widened to three digits to keep that order
// when one boot gives "usb9" and "usb10" and the next "usb1" and "usb2". The ports below a hub repeat its number
// and meet only ports of the same hub.
QString deviceOrderKey(const QString& devicePath) {
    static const QRegularExpression rootHub(QStringLiteral(R"(^usb(\d+)$)"));
    QStringList parts = devicePath.split(QLatin1Char('/'));
    for (QString& part : parts) {
        const QRegularExpressionMatch hub = rootHub.match(part);
        if (hub.hasMatch())
            part = QStringLiteral("usb") + hub.captured(1).rightJustified(3, QLatin1Char('0'));
    }
    return parts.join(QLatin1Char('/'));
}

// Of several devices of a kind, the one that comes first by its path in the device tree, which is made of the
// bus addresses it hangs from (see deviceOrderKey). The numbers that the kernel hands out in probe order
// (interface indexes, sound card, USB bus and input numbers) may come out otherwise at the next boot of the same
// machine; the order of the paths does not. Candidates of one device are told apart by their text, so the choice
// never depends on the order in which they were found.
class FirstDevice {
public:
    void offer(const QString& devicePath, const QByteArray& text) {
        if (devicePath.isEmpty() || text.isEmpty())
            return;
        const QString key = deviceOrderKey(devicePath);
        if (!_path.isEmpty()) {
            const int order = key.compare(_key);
            if (order > 0 || (order == 0 && text >= _text))
                return;
        }
        _path = devicePath;
        _key = key;
        _text = text;
    }
    // Empty while none was offered.
    const QString& path() const { return _path; }
    const QByteArray& text() const { return _text; }

private:
    QString _path;
    QString _key;
    QByteArray _text;
};

// The kernel names a processor's family and model after folding in their extended fields; this packs them
// back into the signature the processor reports. The processor-type bits do not survive the folding and read
// as 0, which they are on every processor of this century.
std::optional<uint32_t> processorSignature(const QByteArray& familyText, const QByteArray& modelText,
                                           const QByteArray& steppingText) {
    bool familyOk = false;
    bool modelOk = false;
    bool steppingOk = false;
    const uint32_t family = familyText.trimmed().toUInt(&familyOk);
    const uint32_t model = modelText.trimmed().toUInt(&modelOk);
    const uint32_t stepping = steppingText.trimmed().toUInt(&steppingOk);
    if (!familyOk || !modelOk || !steppingOk || family > 0xF + 0xFF || model > 0xFF || stepping > 0xF)
        return std::nullopt;
    const uint32_t baseFamily = std::min<uint32_t>(family, 0xF);
    const uint32_t extendedFamily = family - baseFamily;
    // Only from family 6 on does the model carry an extended part.
    if (family < 6 && model > 0xF)
        return std::nullopt;
    return stepping | (model & 0xF) << 4 | baseFamily << 8 | (model >> 4) << 16 | extendedFamily << 20;
}

struct LanguageEntry {
    const char* name;
    uint16_t id;
};

// Windows primary language ids; the sublanguage "default" (1) is added where no territory says otherwise.
const LanguageEntry primaryLanguages[] = {
    {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06}, {"de", 0x07}, {"el", 0x08},
    {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C}, {"he", 0x0D}, {"hu", 0x0E}, {"is", 0x0F}, {"it", 0x10},
    {"ja", 0x11}, {"ko", 0x12}, {"nl", 0x13}, {"nb", 0x14}, {"no", 0x14}, {"pl", 0x15}, {"pt", 0x16}, {"rm", 0x17},
    {"ro", 0x18}, {"ru", 0x19}, {"hr", 0x1A}, {"sk", 0x1B}, {"sq", 0x1C}, {"sv", 0x1D}, {"th", 0x1E}, {"tr", 0x1F},
    {"ur", 0x20}, {"id", 0x21}, {"uk", 0x22}, {"be", 0x23}, {"sl", 0x24}, {"et", 0x25}, {"lv", 0x26}, {"lt", 0x27},
    {"fa", 0x29}, {"vi", 0x2A}, {"hy", 0x2B}, {"eu", 0x2D}, {"mk", 0x2F}, {"af", 0x36}, {"ka", 0x37}, {"fo", 0x38},
    {"hi", 0x39}, {"mt", 0x3A}, {"ms", 0x3E}, {"kk", 0x3F}, {"sw", 0x41}, {"cy", 0x52}, {"gl", 0x56}, {"fy", 0x62},
    {"lb", 0x6E}, {"kl", 0x6F},
};

// Whole language ids that differ from the primary id with the default sublanguage: a language whose default
// lies elsewhere (key without territory) and the territories of a language that have ids of their own.
const LanguageEntry fullLanguageIds[] = {
    {"nn", 0x0814},    {"ga", 0x083C},    {"zh_CN", 0x0804}, {"zh_HK", 0x0C04}, {"zh_SG", 0x1004}, {"zh_MO", 0x1404},
    {"de_CH", 0x0807}, {"de_AT", 0x0C07}, {"de_LU", 0x1007}, {"de_LI", 0x1407}, {"en_GB", 0x0809}, {"en_AU", 0x0C09},
    {"en_CA", 0x1009}, {"en_NZ", 0x1409}, {"en_IE", 0x1809}, {"en_ZA", 0x1C09}, {"en_IN", 0x4009}, {"es_MX", 0x080A},
    {"es_ES", 0x0C0A}, {"fr_BE", 0x080C}, {"fr_CA", 0x0C0C}, {"fr_CH", 0x100C}, {"fr_LU", 0x140C}, {"it_CH", 0x0810},
    {"nl_BE", 0x0813}, {"pt_PT", 0x0816}, {"sv_FI", 0x081D}, {"ms_BN", 0x083E},
};

// Windows reports this for a user locale that has no language id of its own.
constexpr uint16_t customLocaleLanguageId = 0x1000;

std::optional<uint16_t> lookUp(const LanguageEntry* begin, const LanguageEntry* end, const QString& name) {
    const auto found = std::find_if(begin, end, [&](const LanguageEntry& e) { return name == QLatin1String(e.name); });
    return found == end ? std::nullopt : std::optional<uint16_t>(found->id);
}

} // namespace

std::optional<uint16_t> windowsLanguageId(const QString& localeName) {
    // "C", "POSIX" and their ".codeset" forms fail the pattern: they name no language.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^([a-z]{2,3})(?:_([A-Z]{2}|[0-9]{3}))?(?:\.[^@]*)?(?:@.*)?$)"));
    const QRegularExpressionMatch match = pattern.match(localeName);
    if (!match.hasMatch())
        return std::nullopt;
    const QString language = match.captured(1);
    const QString territory = match.captured(2);

    if (!territory.isEmpty()) {
        if (auto id =
                lookUp(std::begin(fullLanguageIds), std::end(fullLanguageIds), language + QLatin1Char('_') + territory))
            return id;
    }
    if (auto id = lookUp(std::begin(fullLanguageIds), std::end(fullLanguageIds), language))
        return id;
    if (auto primary = lookUp(std::begin(primaryLanguages), std::end(primaryLanguages), language))
        return static_cast<uint16_t>(1 << 10 | *primary);
    return customLocaleLanguageId;
}

FingerprintSources::FingerprintSources(const QString& root, const QProcessEnvironment& environment, UserDatabase users)
    : _root(root), _environment(environment), _users(std::move(users)) {}

QString FingerprintSources::path(const char* relative) const {
    return QDir(_root).filePath(QLatin1String(relative));
}

QByteArray FingerprintSources::computerName() const {
    return readValue(path("proc/sys/kernel/hostname"));
}

QByteArray FingerprintSources::productId() const {
    QByteArray id = readValue(path("etc/machine-id"));
    if (!id.isEmpty())
        id.append('\0');
    return id;
}

std::optional<ProcessorIdentity> FingerprintSources::processor() const {
    // The first block of the processor list describes the first processor; a blank line ends it.
    std::map<QByteArray, QByteArray> fields;
    const QList<QByteArray> lines = readFile(path("proc/cpuinfo")).split('\n');
    for (const QByteArray& line : lines) {
        if (line.trimmed().isEmpty()) {
            if (fields.empty())
                continue;
            break;
        }
        const int colon = line.indexOf(':');
        if (colon < 0)
            continue;
        // "key<tabs>: value": the value as printed, since a vendor string may begin or end with blanks.
        QByteArray value = line.mid(colon + 1);
        if (value.startsWith(' '))
            value.remove(0, 1);
        fields.emplace(line.left(colon).trimmed(), value);
    }
    const auto field = [&](const char* key) {
        const auto found = fields.find(key);
        return found == fields.end() ? QByteArray() : found->second;
    };
    const QByteArray vendor = field("vendor_id");
    const std::optional<uint32_t> signature =
        processorSignature(field("cpu family"), field("model"), field("stepping"));
    if (vendor.isEmpty() || !signature)
        return std::nullopt;
    return ProcessorIdentity{vendor, *signature};
}

namespace {
// The interface whose device comes first in the device tree; loopback, bridges and tunnels have no device.
FirstDevice firstNetworkAdapter(const QString& netFolder) {
    FirstDevice first;
    for (const QString& name : entriesOf(netFolder))
        first.offer(resolved(netFolder + QLatin1Char('/') + name + QStringLiteral("/device")), name.toUtf8());
    return first;
}
} // namespace

QByteArray FingerprintSources::networkAdapterId() const {
    return firstNetworkAdapter(path("sys/class/net")).text();
}

QByteArray FingerprintSources::networkAdapterDriver() const {
    const FirstDevice adapter = firstNetworkAdapter(path("sys/class/net"));
    if (adapter.path().isEmpty())
        return {};
    // The driver link points into the bus's driver folder, which is named after the driver.
    const QString driver = resolved(adapter.path() + QStringLiteral("/driver"));
    return driver.isEmpty() ? QByteArray() : QFileInfo(driver).fileName().toUtf8();
}

QByteArray FingerprintSources::systemSerialNumber() const {
    return readValue(path("sys/class/dmi/id/product_serial"));
}

QByteArray FingerprintSources::baseBoardSerialNumber() const {
    return readValue(path("sys/class/dmi/id/board_serial"));
}

QByteArray FingerprintSources::productName() const {
    return readValue(path("sys/class/dmi/id/product_name"));
}

std::optional<int64_t> FingerprintSources::systemDriveSize() const {
    if (!QFileInfo(_root).isDir())
        return std::nullopt;
    const QStorageInfo volume(_root);
    if (!volume.isValid() || !volume.isReady() || volume.bytesTotal() <= 0)
        return std::nullopt;
    return volume.bytesTotal();
}

QByteArray FingerprintSources::batteryId() const {
    // The machine's own batteries are named by the firmware's tables (BAT0, BAT1), the same at every boot. A
    // wireless mouse's or keyboard's battery has the scope of its device and a number handed out as it
    // connects; it is no battery of the machine.
    const QString folder = path("sys/class/power_supply");
    QStringList names = entriesOf(folder);
    names.sort();
    for (const QString& name : names) {
        const QString supply = folder + QLatin1Char('/') + name;
        if (readValue(supply + QStringLiteral("/type")) == "Battery" &&
            readValue(supply + QStringLiteral("/scope")) != "Device")
            return name.toUtf8();
    }
    return {};
}

QByteArray FingerprintSources::keyboardId() const {
    // Blocks of "X: ..." lines, one per input device. A keyboard has the keyboard handler and reports keys
    // with autorepeat; power buttons and the like have the handler but do not repeat. The input device's own
    // node "input/inputN" is numbered in probe order; the device it belongs to is where it hangs.
    constexpr qulonglong keyEvents = 1u << 0x01;
    constexpr qulonglong repeatEvents = 1u << 0x14;
    static const QRegularExpression inputNode(QStringLiteral(R"(/input/input\d+$)"));
    FirstDevice first;
    QByteArray identity;
    QString device;
    bool keyboardHandler = false;
    qulonglong events = 0;
    QList<QByteArray> lines = readFile(path("proc/bus/input/devices")).split('\n');
    lines.append(QByteArray()); // the last block may lack its blank line
    for (const QByteArray& line : lines) {
        if (line.trimmed().isEmpty()) {
            if (keyboardHandler && (events & (keyEvents | repeatEvents)) == (keyEvents | repeatEvents))
                first.offer(device, identity);
            identity.clear();
            device.clear();
            keyboardHandler = false;
            events = 0;
        } else if (line.startsWith("I: ")) {
            identity = line.mid(3).trimmed();
        } else if (line.startsWith("S: Sysfs=")) {
            device = QString::fromUtf8(line.mid(9).trimmed()).remove(inputNode);
        } else if (line.startsWith("H: Handlers=")) {
            keyboardHandler = line.mid(12).simplified().split(' ').contains("kbd");
        } else if (line.startsWith("B: EV=")) {
            events = line.mid(6).trimmed().toULongLong(nullptr, 16);
        }
    }
    return first.text();
}

QByteArray FingerprintSources::soundDeviceId() const {
    static const QRegularExpression card(QStringLiteral(R"(^card\d+$)"));
    const QString folder = path("sys/class/sound");
    FirstDevice first;
    for (const QString& name : entriesOf(folder)) {
        if (!card.match(name).hasMatch())
            continue;
        const QString device = resolved(folder + QLatin1Char('/') + name + QStringLiteral("/device"));
        if (!device.isEmpty())
            first.offer(device, readValue(device + QStringLiteral("/modalias")));
    }
    return first.text();
}

QByteArray FingerprintSources::usbControllerId() const {
    // Every host controller has a root hub "usbN" (an xHCI controller two); the controller is the device the hub
    // hangs from.
    static const QRegularExpression rootHub(QStringLiteral(R"(^usb\d+$)"));
    const QString folder = path("sys/bus/usb/devices");
    FirstDevice first;
    for (const QString& name : entriesOf(folder)) {
        if (!rootHub.match(name).hasMatch())
            continue;
        const QString hub = resolved(folder + QLatin1Char('/') + name);
        if (hub.isEmpty())
            continue;
        const QString controller = QFileInfo(hub).path();
        first.offer(controller, readValue(controller + QStringLiteral("/modalias")));
    }
    return first.text();
}

QByteArray FingerprintSources::userName() const {
    return _users ? _users(::geteuid()) : QByteArray();
}

QByteArray systemUserName(uid_t uid) {
    // The system's user database, directory services included, not only the passwd file. The buffer's size is
    // a hint that may be missing or too small; it grows up to the bound above.
    const long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? std::size_t(hint) : 4096);
    for (;;) {
        struct passwd entry {};
        struct passwd* found = nullptr;
        const int error = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < std::size_t(maximumFileSize)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || found == nullptr || found->pw_name == nullptr)
            return {};
        return QByteArray(found->pw_name);
    }
}

std::optional<uint16_t> FingerprintSources::userLanguageId() const {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = _environment.value(QLatin1String(variable));
        if (!value.isEmpty())
            return windowsLanguageId(value);
    }
    return std::nullopt;
}

std::optional<ScreenSize> FingerprintSources::screenSize() const {
    static const QRegularExpression mode(QStringLiteral(R"(^(\d+)x(\d+))"));
    const auto parse = [](const QByteArray& text, const QRegularExpression& pattern) -> std::optional<ScreenSize> {
        const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(text));
        bool widthOk = false;
        bool heightOk = false;
        const unsigned width = match.hasMatch() ? match.captured(1).toUInt(&widthOk) : 0;
        const unsigned height = match.hasMatch() ? match.captured(2).toUInt(&heightOk) : 0;
        if (!widthOk || !heightOk || width == 0 || height == 0)
            return std::nullopt;
        return ScreenSize{width, height};
    };

    // A display connector "cardN-<kind>-<number>" lists its modes with the preferred one first. The card's
    // number is handed out in probe order; the connector's place in the device tree, below its graphics device,
    // is not.
    const QString drm = path("sys/class/drm");
    FirstDevice first;
    for (const QString& connector : entriesOf(drm)) {
        const QString folder = drm + QLatin1Char('/') + connector;
        if (readValue(folder + QStringLiteral("/status")) != "connected")
            continue;
        const QByteArray preferred = readFile(folder + QStringLiteral("/modes")).split('\n').value(0);
        if (parse(preferred, mode))
            first.offer(resolved(folder), preferred);
    }
    if (auto size = parse(first.text(), mode))
        return size;
    // Without a display driver, the firmware's frame buffer: "width,height".
    static const QRegularExpression frameBuffer(QStringLiteral(R"(^(\d+),(\d+)$)"));
    return parse(readValue(path("sys/class/graphics/fb0/virtual_size")), frameBuffer);
}

} // namespace platform
