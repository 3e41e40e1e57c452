#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <QByteArray>

#include "platform/fingerprintsources.h"
#include "protocol/pcfingerprintprovider.h"
#include "tests/support/machinefixture.h"

using tavlo::test::MachineFixture;

namespace {

// OpenSSL's SHA-256, the independent reference.
QByteArray sha256(const QByteArray& data) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.constData()), static_cast<size_t>(data.size()), digest);
    return QByteArray(reinterpret_cast<const char*>(digest), SHA256_DIGEST_LENGTH);
}

// The identifier bytes for the given slot texts, a missing text standing for the slot's index.
QByteArray expectedIdentifiers(const std::vector<QByteArray>& texts) {
    QByteArray identifiers;
    for (int slot = 0; slot < 32; ++slot) {
        const QByteArray text = slot < int(texts.size()) ? texts[slot] : QByteArray();
        const char index[4] = {char(slot), 0, 0, 0};
        const QByteArray digest = text.isEmpty() ? sha256(QByteArray(index, 4)) : sha256(text);
        identifiers +=
            sha256(QByteArrayLiteral("PcFpIdentifier") + QByteArray::number(slot).rightJustified(2, '0') + digest);
    }
    return identifiers;
}

QByteArray bytes(const ByteArray& array) {
    return QByteArray(reinterpret_cast<const char*>(array.data()), int(array.size()));
}

TEST(PcFingerprintProvider, IdentifiersOfAMachineWithSomeSourcesMissing) {
    MachineFixture machine;
    machine.writeCompleteMachine();
    machine.remove(QStringLiteral("sys/class/power_supply"));
    machine.remove(QStringLiteral("sys/class/sound"));
    machine.remove(QStringLiteral("sys/class/drm"));
    machine.remove(QStringLiteral("sys/class/graphics"));
    // A text that begins with a zero byte counts as missing; one longer than the collection buffer is cut.
    machine.write(QStringLiteral("sys/class/dmi/id/product_name"), QByteArray("\0Model", 6));
    const QByteArray longSerial(3000, 'S');
    machine.write(QStringLiteral("sys/class/dmi/id/board_serial"), longSerial);
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("LANG"), QStringLiteral("da_DK.UTF-8"));

    const PcFingerprintProvider provider(
        platform::FingerprintSources(machine.root(), environment, MachineFixture::userNameOf));

    const QByteArray drive =
        QByteArray::number(qulonglong(std::filesystem::space(machine.root().toStdString()).capacity));
    const std::vector<QByteArray> texts = {
        MachineFixture::hostName,
        QByteArray(MachineFixture::machineId) + '\0', // a stored string value keeps its terminator
        "GenuineIntel 000A0671",
        MachineFixture::networkAdapter,
        MachineFixture::systemSerial,
        drive,
        {}, // no battery
        longSerial.left(1999),
        MachineFixture::keyboard,
        {}, // no sound card
        MachineFixture::usbController,
        {},  // product name begins with a zero byte
        "a", // the first byte of "astrid"
        "00000406",
        {}, // no screen
        MachineFixture::networkDriver,
    };
    EXPECT_EQ(bytes(provider.GetIdentifiers()).toHex(), expectedIdentifiers(texts).toHex());
    EXPECT_EQ(provider.GetVersion(), QStringLiteral("Win 0.4a 32"));
}

TEST(PcFingerprintProvider, ScreenProcessorAndLanguageTexts) {
    MachineFixture machine;
    machine.write(QStringLiteral("proc/cpuinfo"),
                  "vendor_id\t: AuthenticAMD\ncpu family\t: 23\nmodel\t\t: 113\nstepping\t: 0\n");
    machine.write(QStringLiteral("sys/class/graphics/fb0/virtual_size"), "800,600\n");
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("xx_YY.UTF-8"));
    const PcFingerprintProvider provider(
        platform::FingerprintSources(machine.root(), environment, platform::UserDatabase()));

    std::vector<QByteArray> texts(16);
    texts[2] = "AuthenticAMD 00870F10";
    texts[5] = QByteArray::number(qulonglong(std::filesystem::space(machine.root().toStdString()).capacity));
    texts[13] = "00001000";
    texts[14] = "800 x 600";
    EXPECT_EQ(bytes(provider.GetIdentifiers()).toHex(), expectedIdentifiers(texts).toHex());
}

TEST(PcFingerprintProvider, NothingKnownGivesTheIndexDigestsOnly) {
    MachineFixture machine;
    const PcFingerprintProvider provider(platform::FingerprintSources(machine.root() + QStringLiteral("/absent"),
                                                                      QProcessEnvironment(), platform::UserDatabase()));
    EXPECT_EQ(bytes(provider.GetIdentifiers()), expectedIdentifiers({}));
}

QByteArray identifiersOf(const MachineFixture& machine) {
    return bytes(PcFingerprintProvider(
                     platform::FingerprintSources(machine.root(), QProcessEnvironment(), MachineFixture::userNameOf))
                     .GetIdentifiers());
}

// The slots whose identifiers differ.
std::vector<int> differingSlots(const QByteArray& a, const QByteArray& b) {
    std::vector<int> differing;
    for (int slot = 0; slot < 32; ++slot)
        if (a.mid(32 * slot, 32) != b.mid(32 * slot, 32))
            differing.push_back(slot);
    return differing;
}

// Two boots of one machine, between which the kernel numbered its adapters, keyboards, sound cards, USB buses
// and displays in another order, give the same identifiers. A machine with other devices gives others, in
// the slots of those devices.
TEST(PcFingerprintProvider, TheSameAtEveryBootOfAMachineAndOtherOnAnother) {
    MachineFixture first;
    first.writeCompleteMachine(MachineFixture::Boot::First);
    MachineFixture second;
    second.writeCompleteMachine(MachineFixture::Boot::Second);
    // The first boot's machine without its wired adapter, HDMI sound, EHCI controller, USB keyboard and
    // external display.
    MachineFixture other;
    other.writeCompleteMachine(MachineFixture::Boot::First);
    other.remove(QStringLiteral("sys/class/net/enp0s31f6"));
    other.remove(QStringLiteral("sys/class/sound/card1"));
    other.remove(QStringLiteral("sys/bus/usb/devices/usb3"));
    other.remove(QStringLiteral("sys/class/drm/card1-HDMI-A-1"));
    other.write(QStringLiteral("proc/bus/input/devices"), "I: Bus=0011 Vendor=0001 Product=0001 Version=ab41\n"
                                                          "S: Sysfs=/devices/platform/i8042/serio0/input/input3\n"
                                                          "H: Handlers=sysrq kbd event1 leds \n"
                                                          "B: EV=120013\n");

    const QByteArray identifiers = identifiersOf(first);
    EXPECT_EQ(differingSlots(identifiers, identifiersOf(second)), std::vector<int>{});
    EXPECT_EQ(differingSlots(identifiers, identifiersOf(other)), (std::vector<int>{3, 8, 9, 10, 14, 15}));
}

TEST(PcFingerprintProvider, StableOnOneMachine) {
    const PcFingerprintProvider first;
    const PcFingerprintProvider second;
    const ByteArray identifiers = first.GetIdentifiers();
    ASSERT_EQ(identifiers.size(), 1024u);
    EXPECT_EQ(identifiers, first.GetIdentifiers());
    EXPECT_EQ(identifiers, second.GetIdentifiers());

    // The unused slots are the same on every computer.
    EXPECT_EQ(bytes(identifiers).mid(16 * 32), expectedIdentifiers({}).mid(16 * 32));
}

} // namespace
