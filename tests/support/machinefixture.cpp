/*
 * Builds a fake machine's files under a temporary folder: host name, machine id, processor list,
 * and a sysfs tree of network adapters, DMI ids, power supplies, input devices, sound cards, USB
 * controllers and graphics cards. The tables hold each device's place and its numbers at two
 * boots; writeCompleteMachine takes one column by Boot, so a test can see which identity stays the
 * same across a reboot that renumbers devices. Class folders reach devices through relative links
 * made by linkInSys, as in sysfs, and every failed write or link throws.
 */
#include "tests/support/machinefixture.h"

#include <unistd.h>

#include <stdexcept>
#include <tuple>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tavlo {
namespace test {

// Without its temporary folder no file can be placed, so construction fails at once.
MachineFixture::MachineFixture() {
    if (!_dir.isValid())
        throw std::runtime_error("MachineFixture: no temporary folder");
}

// relativePath is taken inside the temporary folder and parent folders are made as needed; a short
// write or failed flush throws, so no half-written file goes unnoticed.
void MachineFixture::write(const QString& relativePath, const QByteArray& content) {
    const QString path = _dir.filePath(relativePath);
    QFile file(path);
    if (!QDir().mkpath(QFileInfo(path).path()) || !file.open(QIODevice::WriteOnly) ||
        file.write(content) != content.size() || !file.flush())
        throw std::runtime_error("MachineFixture: cannot write " + path.toStdString());
}

// The target is stored as given, so a relative target resolves from the link's own folder.
void MachineFixture::link(const QString& relativeLink, const QString& target) {
    const QString path = _dir.filePath(relativeLink);
    if (!QDir().mkpath(QFileInfo(path).path()) ||
        ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) != 0)
        throw std::runtime_error("MachineFixture: cannot link " + path.toStdString());
}

// A link to a folder is removed as a link, not by emptying the folder it points at; a path that
// does not exist is ignored, since neither call's result is checked.
void MachineFixture::remove(const QString& relativePath) {
    const QString path = _dir.filePath(relativePath);
    if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

// Only the effective user of the test process has a name; any other uid gets an empty one.
QByteArray MachineFixture::userNameOf(uid_t uid) {
    return uid == ::geteuid() ? QByteArray(userName) : QByteArray();
}

namespace {

// The machine's devices, each at its place in the device tree (below sys/devices) with its number at each boot.
struct NetworkAdapterAt {
    const char* device;
    const char* name;
    const char* driver;
    // index[0] is the interface number at the first boot and index[1] at the second; the two
    // adapters swap 3 and 2.
    int index[2];
};
const NetworkAdapterAt networkAdapters[] = {
    {"pci0000:00/0000:00:1f.6", MachineFixture::networkAdapter, MachineFixture::networkDriver, {3, 2}},
    {"pci0000:80/0000:80:1c.0/0000:81:00.0", "wlp129s0", "iwlwifi", {2, 3}}, // on the second root bus
};

struct SoundCardAt {
    const char* device;
    const char* modalias;
    // Card numbers at the first and second boot; the two cards swap 0 and 1.
    int card[2];
};
const SoundCardAt soundCards[] = {
    {"pci0000:00/0000:00:1f.3", "pci:v00008086d0000A170sv00001458sd0000A0C8bc04sc03i00", {0, 1}}, // analogue
    {"pci0000:00/0000:00:01.0/0000:01:00.1", MachineFixture::soundCard, {1, 0}},                  // HDMI
};

struct UsbControllerAt {
    const char* device;
    const char* modalias;
    int buses[2][2]; // a bus number of 0: none
};
// At 00:03.0 and 00:0a.0: slot 0x03 comes first, where the addresses read as decimal numbers ("0a" as 0) would
// put 0a.0 first.
const UsbControllerAt usbControllers[] = {
    {"pci0000:00/0000:00:0a.0", "pci:v00008086d0000A36Dsv00001458sd00005007bc0Csc03i30", {{1, 2}, {2, 3}}}, // xHCI
    {"pci0000:00/0000:00:03.0", MachineFixture::usbController, {{3, 0}, {1, 0}}},                           // EHCI
};

struct GraphicsCardAt {
    const char* device;
    // The drm card number at each boot, swapped between the two cards; a connector left empty has
    // a null name and is skipped.
    int card[2];
    struct Connector {
        const char* name;
        const char* status;
        const char* modes;
    } connectors[2];
};
const GraphicsCardAt graphicsCards[] = {
    {"pci0000:00/0000:00:02.0",
     {0, 1},
     {{"eDP-1", "connected", "1366x768\n"}, {"DP-1", "disconnected", "2560x1440\n"}}},
    {"pci0000:00/0000:00:01.0/0000:01:00.0", {1, 0}, {{"HDMI-A-1", "connected", "1920x1080\n1280x720\n"}, {}}},
};

// The block of one input device in the kernel's list of them.
QByteArray inputDevice(const char* identity, const char* name, const QString& sysfs, const char* handlers,
                       const char* events) {
    // One block: the I, N, S, H and B lines, each ended by a newline, with a space kept after the
    // handlers; the caller puts a blank line between blocks.
    return QByteArray("I: ") + identity + "\nN: Name=\"" + name + "\"\nS: Sysfs=" + sysfs.toUtf8() +
           "\nH: Handlers=" + handlers + " \nB: EV=" + events + "\n";
}

} // namespace

// For example, entry "class/net/lo" holds two slashes, so the link at sys/class/net/lo gets
// "../../devices/virtual/net/lo", which from sys/class/net climbs twice to sys.
void MachineFixture::linkInSys(const QString& entry, const QString& target) {
    // From the entry's folder up to sys, then down to the target.
    link(QStringLiteral("sys/") + entry, QStringLiteral("../").repeated(entry.count(QLatin1Char('/'))) + target);
}

// Writes what a reader follows for one adapter: the driver's folder, made by writing an empty
// uevent file in it, the device's driver link, the interface number, and links from the interface
// back to its device and from class/net to the interface.
void MachineFixture::writeNetworkAdapter(const QString& device, const QString& name, const QString& driver, int index) {
    const QString folder = QStringLiteral("devices/") + device;
    const QString node = folder + QStringLiteral("/net/") + name;
    write(QStringLiteral("sys/bus/pci/drivers/%1/uevent").arg(driver), "");
    linkInSys(folder + QStringLiteral("/driver"), QStringLiteral("bus/pci/drivers/") + driver);
    write(QStringLiteral("sys/") + node + QStringLiteral("/ifindex"), QByteArray::number(index) + '\n');
    linkInSys(node + QStringLiteral("/device"), folder);
    linkInSys(QStringLiteral("class/net/") + name, node);
}

void MachineFixture::writeCompleteMachine(Boot boot) {
    // b picks the column of every table below.
    const int b = boot == Boot::First ? 0 : 1;
    write(QStringLiteral("proc/sys/kernel/hostname"), QByteArray(hostName) + '\n');
    write(QStringLiteral("etc/machine-id"), QByteArray(machineId) + '\n');
    // Two processors of different vendors; only the first has a model name line.
    write(QStringLiteral("proc/cpuinfo"), "processor\t: 0\n"
                                          "vendor_id\t: GenuineIntel\n"
                                          "cpu family\t: 6\n"
                                          "model\t\t: 167\n"
                                          "model name\t: Test Processor\n"
                                          "stepping\t: 1\n"
                                          "\n"
                                          "processor\t: 1\n"
                                          "vendor_id\t: AuthenticAMD\n"
                                          "cpu family\t: 23\n"
                                          "model\t\t: 113\n"
                                          "stepping\t: 0\n"
                                          "\n");

    // lo is virtual and has interface number 1 at both boots.
    write(QStringLiteral("sys/devices/virtual/net/lo/ifindex"), "1\n");
    linkInSys(QStringLiteral("class/net/lo"), QStringLiteral("devices/virtual/net/lo"));
    for (const NetworkAdapterAt& adapter : networkAdapters)
        writeNetworkAdapter(QLatin1String(adapter.device), QLatin1String(adapter.name), QLatin1String(adapter.driver),
                            adapter.index[b]);

    write(QStringLiteral("sys/devices/virtual/dmi/id/product_serial"), QByteArray(systemSerial) + '\n');
    write(QStringLiteral("sys/devices/virtual/dmi/id/board_serial"), QByteArray(boardSerial) + '\n');
    write(QStringLiteral("sys/devices/virtual/dmi/id/product_name"), QByteArray(productName) + '\n');
    linkInSys(QStringLiteral("class/dmi/id"), QStringLiteral("devices/virtual/dmi/id"));

    // Each supply gets its type file below its ACPI device and a link in class/power_supply.
    for (const auto& [name, device, type] : {std::tuple{"AC", "ACPI0003:00", "Mains"},
                                             {"BAT1", "PNP0C0A:01", "Battery"},
                                             {"BAT0", "PNP0C0A:00", "Battery"}}) {
        const QString supply = QStringLiteral("devices/LNXSYSTM:00/LNXSYBUS:00/%1/power_supply/%2")
                                   .arg(QLatin1String(device), QLatin1String(name));
        write(QStringLiteral("sys/") + supply + QStringLiteral("/type"), QByteArray(type) + '\n');
        linkInSys(QStringLiteral("class/power_supply/") + QLatin1String(name), supply);
    }

    // Input devices in the order of their numbers; the built-in and the USB keyboard swap at the second boot, and
    // the USB keyboard's bus with its controller's.
    const QString usbKeyboardBus = QString::number(usbControllers[0].buses[b][0]);
    // usbKeyboardBus is the first bus of the first USB controller: 1 at the first boot, 2 at the
    // second.
    const QByteArray powerButton =
        inputDevice("Bus=0019 Vendor=0000 Product=0001 Version=0000", "Power Button",
                    QStringLiteral("/devices/LNXSYSTM:00/LNXPWRBN:00/input/input0"), "kbd event0", "3");
    // The input number in the path follows the swap: 3 at the first boot, 4 at the second; the USB
    // keyboard gets the other one.
    const QByteArray builtIn =
        inputDevice("Bus=0011 Vendor=0001 Product=0001 Version=ab41", "AT Translated Set 2 keyboard",
                    QStringLiteral("/devices/platform/i8042/serio0/input/input%1").arg(b == 0 ? 3 : 4),
                    "sysrq kbd event1 leds", "120013");
    // The two-argument arg() fills every %1 and every %2, so the bus appears three times; the next
    // arg() fills %3.
    const QByteArray usb =
        inputDevice(keyboard, "Logitech USB Keyboard",
                    QStringLiteral("/devices/%1/usb%2/%2-2/%2-2:1.0/0003:046D:C31C.0001/input/input%3")
                        .arg(QLatin1String(usbControllers[0].device), usbKeyboardBus)
                        .arg(b == 0 ? 4 : 3),
                    "sysrq kbd leds event2", "120013");
    // The power button always comes first; the other two change places with the boot.
    write(QStringLiteral("proc/bus/input/devices"),
          powerButton + '\n' + (b == 0 ? builtIn + '\n' + usb : usb + '\n' + builtIn));

    // Each card gets its modalias, its number, a link back to its device, class links for card and
    // control, and the same dev text for every control node.
    for (const SoundCardAt& card : soundCards) {
        const QString device = QStringLiteral("devices/") + QLatin1String(card.device);
        const QString number = QString::number(card.card[b]);
        const QString node = device + QStringLiteral("/sound/card") + number;
        write(QStringLiteral("sys/") + device + QStringLiteral("/modalias"), QByteArray(card.modalias) + '\n');
        write(QStringLiteral("sys/") + node + QStringLiteral("/number"), number.toLatin1() + '\n');
        linkInSys(node + QStringLiteral("/device"), device);
        linkInSys(QStringLiteral("class/sound/card") + number, node);
        write(QStringLiteral("sys/") + node + QStringLiteral("/controlC") + number + QStringLiteral("/dev"), "116:3\n");
        linkInSys(QStringLiteral("class/sound/controlC") + number, node + QStringLiteral("/controlC") + number);
    }

    for (const UsbControllerAt& controller : usbControllers) {
        const QString device = QStringLiteral("devices/") + QLatin1String(controller.device);
        write(QStringLiteral("sys/") + device + QStringLiteral("/modalias"), QByteArray(controller.modalias) + '\n');
        // A bus of 0 means none at that boot, so the controller at 03.0 has one bus at each boot
        // and the one at 0a.0 has two.
        for (const int bus : controller.buses[b]) {
            if (bus == 0)
                continue;
            const QString hub = device + QStringLiteral("/usb") + QString::number(bus);
            write(QStringLiteral("sys/") + hub + QStringLiteral("/busnum"), QByteArray::number(bus) + '\n');
            linkInSys(QStringLiteral("bus/usb/devices/usb") + QString::number(bus), hub);
        }
    }

    // The card name follows the boot, and the connector folders and class links with it: the
    // second card's HDMI connector is card1-HDMI-A-1 at the first boot and card0-HDMI-A-1 at the
    // second.
    for (const GraphicsCardAt& card : graphicsCards) {
        const QString name = QStringLiteral("card") + QString::number(card.card[b]);
        const QString node = QStringLiteral("devices/") + QLatin1String(card.device) + QStringLiteral("/drm/") + name;
        write(QStringLiteral("sys/") + node + QStringLiteral("/dev"), "226:0\n");
        linkInSys(QStringLiteral("class/drm/") + name, node);
        for (const GraphicsCardAt::Connector& connector : card.connectors) {
            if (connector.name == nullptr)
                continue;
            const QString entry = name + QLatin1Char('-') + QLatin1String(connector.name);
            write(QStringLiteral("sys/") + node + QLatin1Char('/') + entry + QStringLiteral("/status"),
                  QByteArray(connector.status) + '\n');
            // modes is written as given, one mode per line, each with its own newline.
            write(QStringLiteral("sys/") + node + QLatin1Char('/') + entry + QStringLiteral("/modes"), connector.modes);
            linkInSys(QStringLiteral("class/drm/") + entry, node + QLatin1Char('/') + entry);
        }
    }
    // The framebuffer sits only below the first graphics card and keeps its name at both boots.
    write(QStringLiteral("sys/devices/pci0000:00/0000:00:02.0/graphics/fb0/virtual_size"), "1024,768\n");
    linkInSys(QStringLiteral("class/graphics/fb0"), QStringLiteral("devices/pci0000:00/0000:00:02.0/graphics/fb0"));
}

} // namespace test
} // namespace tavlo
