#pragma once

#include <sys/types.h>

#include <cstdint>

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace tavlo {
namespace test {

// A machine's identity files (host name, processor list, firmware serials, devices, ...) in a temporary folder
// laid out like the system's root, for the readers of the PC fingerprint's sources. Devices stand where the
// kernel publishes them: in the device tree under sys/devices, with the class and bus entries as links into it.
class MachineFixture {
public:
    // The values writeCompleteMachine() stores, as the readers should report them: of several devices of a kind,
    // the one that comes first in the device tree.
    static constexpr const char* hostName = "tavlo-test-pc";
    static constexpr const char* machineId = "0123456789abcdef0123456789abcdef";
    static constexpr const char* processorVendor = "GenuineIntel";
    static constexpr uint32_t processorSignature = 0x000A0671; // family 6, model 167, stepping 1
    static constexpr const char* networkAdapter = "enp0s31f6";
    static constexpr const char* networkDriver = "e1000e";
    static constexpr const char* systemSerial = "SYS-SERIAL-42";
    static constexpr const char* boardSerial = "BOARD-SERIAL-7";
    static constexpr const char* productName = "Tavlo Test Model 3";
    static constexpr const char* battery = "BAT0";
    static constexpr const char* keyboard = "Bus=0003 Vendor=046d Product=c31c Version=0110";
    static constexpr const char* soundCard = "pci:v000010DEd00000E0Fsv00001458sd00003FE4bc04sc03i00";
    static constexpr const char* usbController = "pci:v00008086d00001E2Dsv00001458sd00005006bc0Csc03i20";
    static constexpr const char* userName = "astrid";
    static constexpr unsigned screenWidth = 1920;
    static constexpr unsigned screenHeight = 1080;

    // One boot of the machine. At the second the kernel has numbered its network interfaces, sound cards, USB
    // buses, input devices and graphics cards in another order, as it may on the same machine.
    enum class Boot { First, Second };

    MachineFixture();

    QString root() const { return _dir.path(); }

    // The user database of the machine: userName for the user that the process runs as, nobody else.
    static QByteArray userNameOf(uid_t uid);

    // Writes a file, creating its folders.
    void write(const QString& relativePath, const QByteArray& content);
    // Makes relativeLink a symbolic link to target (relative to the link's folder, as the kernel makes them).
    void link(const QString& relativeLink, const QString& target);
    // Removes a file or a folder with everything in it.
    void remove(const QString& relativePath);

    // A network interface with its interface index, whose device sits at device below sys/devices
    // ("pci0000:00/0000:00:1f.6") and is driven by driver.
    void writeNetworkAdapter(const QString& device, const QString& name, const QString& driver, int index);

    // Every source, with the values above, among decoys that the readers must pass over: a loopback interface
    // and a wireless adapter, a mains supply, a power button and a built-in keyboard, a disconnected display and
    // a second graphics card, a second processor, an analogue sound card and an xHCI controller with two buses.
    void writeCompleteMachine(Boot boot = Boot::First);

private:
    // A link at sys/entry to sys/target, relative as the kernel makes them.
    void linkInSys(const QString& entry, const QString& target);

    QTemporaryDir _dir;
};

} // namespace test
} // namespace tavlo
