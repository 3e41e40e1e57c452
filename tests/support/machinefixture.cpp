#include "tests/support/machinefixture.h"

#include <unistd.h>

#include <stdexcept>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tavlo {
namespace test {

MachineFixture::MachineFixture() {
    if (!_dir.isValid())
        throw std::runtime_error("MachineFixture: no temporary folder");
}

void MachineFixture::write(const QString& relativePath, const QByteArray& content) {
    const QString path = _dir.filePath(relativePath);
    QFile file(path);
    if (!QDir().mkpath(QFileInfo(path).path()) || !file.open(QIODevice::WriteOnly) ||
        file.write(content) != content.size() || !file.flush())
        throw std::runtime_error("MachineFixture: cannot write " + path.toStdString());
}

void MachineFixture::link(const QString& relativeLink, const QString& target) {
    const QString path = _dir.filePath(relativeLink);
    if (!QDir().mkpath(QFileInfo(path).path()) ||
        ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) != 0)
        throw std::runtime_error("MachineFixture: cannot link " + path.toStdString());
}

void MachineFixture::remove(const QString& relativePath) {
    const QString path = _dir.filePath(relativePath);
    if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

void MachineFixture::writeCompleteMachine() {
    write(QStringLiteral("proc/sys/kernel/hostname"), QByteArray(hostName) + '\n');
    write(QStringLiteral("etc/machine-id"), QByteArray(machineId) + '\n');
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

    write(QStringLiteral("sys/class/net/lo/ifindex"), "1\n");
    write(QStringLiteral("sys/class/net/eth1/ifindex"), "3\n");
    write(QStringLiteral("sys/devices/pci0000:00/0000:00:1f.6/uevent"), "");
    write(QStringLiteral("sys/bus/pci/drivers/e1000e/uevent"), "");
    write(QStringLiteral("sys/bus/pci/drivers/igb/uevent"), "");
    link(QStringLiteral("sys/class/net/eth1/device"), QStringLiteral("../../../devices/pci0000:00/0000:00:1f.6"));
    link(QStringLiteral("sys/devices/pci0000:00/0000:00:1f.6/driver"), QStringLiteral("../../../bus/pci/drivers/igb"));
    write(QStringLiteral("sys/class/net/eth0/ifindex"), "2\n");
    write(QStringLiteral("sys/class/net/eth0/device/uevent"), "");
    link(QStringLiteral("sys/class/net/eth0/device/driver"), QStringLiteral("../../../../bus/pci/drivers/e1000e"));

    write(QStringLiteral("sys/class/dmi/id/product_serial"), QByteArray(systemSerial) + '\n');
    write(QStringLiteral("sys/class/dmi/id/board_serial"), QByteArray(boardSerial) + '\n');
    write(QStringLiteral("sys/class/dmi/id/product_name"), QByteArray(productName) + '\n');

    write(QStringLiteral("sys/class/power_supply/AC/type"), "Mains\n");
    write(QStringLiteral("sys/class/power_supply/BAT1/type"), "Battery\n");
    write(QStringLiteral("sys/class/power_supply/BAT0/type"), "Battery\n");

    write(QStringLiteral("proc/bus/input/devices"), "I: Bus=0019 Vendor=0000 Product=0001 Version=0000\n"
                                                    "N: Name=\"Power Button\"\n"
                                                    "H: Handlers=kbd event0 \n"
                                                    "B: EV=3\n"
                                                    "\n"
                                                    "I: Bus=0011 Vendor=0001 Product=0001 Version=ab41\n"
                                                    "N: Name=\"AT Translated Set 2 keyboard\"\n"
                                                    "P: Phys=isa0060/serio0/input0\n"
                                                    "H: Handlers=sysrq kbd event1 leds \n"
                                                    "B: EV=120013\n"
                                                    "\n"
                                                    "I: Bus=0003 Vendor=046d Product=c31c Version=0110\n"
                                                    "H: Handlers=sysrq kbd leds event2 \n"
                                                    "B: EV=120013");

    write(QStringLiteral("sys/class/sound/card10/device/modalias"), "pci:v000010DEd00000E0Fsv\n");
    write(QStringLiteral("sys/class/sound/card2/device/modalias"), QByteArray(soundCard) + '\n');
    write(QStringLiteral("sys/class/sound/controlC2/dev"), "116:3\n");

    write(QStringLiteral("sys/devices/pci0000:00/0000:00:14.0/modalias"), QByteArray(usbController) + '\n');
    write(QStringLiteral("sys/devices/pci0000:00/0000:00:14.0/usb1/busnum"), "1\n");
    write(QStringLiteral("sys/devices/pci0000:00/0000:00:1a.0/modalias"), "pci:v00008086d00001E2Dsv\n");
    write(QStringLiteral("sys/devices/pci0000:00/0000:00:1a.0/usb2/busnum"), "2\n");
    link(QStringLiteral("sys/bus/usb/devices/usb2"), QStringLiteral("../../../devices/pci0000:00/0000:00:1a.0/usb2"));
    link(QStringLiteral("sys/bus/usb/devices/usb1"), QStringLiteral("../../../devices/pci0000:00/0000:00:14.0/usb1"));

    write(QStringLiteral("etc/passwd"), "daemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n" + QByteArray(userName) +
                                            ":x:" + QByteArray::number(static_cast<qulonglong>(::geteuid())) +
                                            ":100:Astrid:/home/astrid:/bin/bash\n");

    write(QStringLiteral("sys/class/drm/card0-DP-1/status"), "disconnected\n");
    write(QStringLiteral("sys/class/drm/card0-DP-1/modes"), "2560x1440\n");
    write(QStringLiteral("sys/class/drm/card0-HDMI-A-1/status"), "connected\n");
    write(QStringLiteral("sys/class/drm/card0-HDMI-A-1/modes"), "1920x1080\n1280x720\n");
    write(QStringLiteral("sys/class/graphics/fb0/virtual_size"), "1024,768\n");
}

} // namespace test
} // namespace tavlo
