#pragma once

#include <cstdint>

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace tavlo {
namespace test {

// A machine's identity files (host name, processor list, firmware serials, devices, user database, ...) in a
// temporary folder laid out like the system's root, for the readers of the PC fingerprint's sources.
class MachineFixture {
public:
    // The values writeCompleteMachine() stores, as the readers should report them.
    static constexpr const char* hostName = "tavlo-test-pc";
    static constexpr const char* machineId = "0123456789abcdef0123456789abcdef";
    static constexpr const char* processorVendor = "GenuineIntel";
    static constexpr uint32_t processorSignature = 0x000A0671; // family 6, model 167, stepping 1
    static constexpr const char* networkAdapter = "eth0";
    static constexpr const char* networkDriver = "e1000e";
    static constexpr const char* systemSerial = "SYS-SERIAL-42";
    static constexpr const char* boardSerial = "BOARD-SERIAL-7";
    static constexpr const char* productName = "Tavlo Test Model 3";
    static constexpr const char* battery = "BAT0";
    static constexpr const char* keyboard = "Bus=0011 Vendor=0001 Product=0001 Version=ab41";
    static constexpr const char* soundCard = "pci:v00008086d0000A170sv00001458sd0000A0C8bc04sc03i00";
    static constexpr const char* usbController = "pci:v00008086d0000A36Dsv00001458sd00005007bc0Csc03i30";
    static constexpr const char* userName = "astrid";
    static constexpr unsigned screenWidth = 1920;
    static constexpr unsigned screenHeight = 1080;

    MachineFixture();

    QString root() const { return _dir.path(); }

    // Writes a file, creating its folders.
    void write(const QString& relativePath, const QByteArray& content);
    // Makes relativeLink a symbolic link to target (relative to the link's folder, as the kernel makes them).
    void link(const QString& relativeLink, const QString& target);
    // Removes a file or a folder with everything in it.
    void remove(const QString& relativePath);

    // Every source, with the values above, among decoys that the readers must pass over: a loopback interface
    // and a second adapter with a higher index, a mains supply, a power button, a disconnected display, a
    // second processor, a second sound card and a second USB controller.
    void writeCompleteMachine();

private:
    QTemporaryDir _dir;
};

} // namespace test
} // namespace tavlo
