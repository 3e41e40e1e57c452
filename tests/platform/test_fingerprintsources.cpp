/*
 * Tests FingerprintSources, which gathers identifying facts about a machine from a root folder
 * laid out like a Linux system, and the free function windowsLanguageId. Most tests use
 * MachineFixture to build a fake root in a temporary place and pass it to FingerprintSources. Some
 * also pass a process environment and a function that maps a uid to a user name. Each getter is
 * then compared with a fixture constant, or is expected to be empty or absent when its source is
 * missing or damaged. The drive size is the exception: it comes from the volume that holds the
 * root. A few tests read the live machine instead: the processor through cpuid, the user name
 * through the id tool, and a check that no getter throws.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <QDir>
#include <QProcess>

#include "platform/fingerprintsources.h"
#include "tests/support/machinefixture.h"
#include "tests/support/testenvironment.h"

using platform::FingerprintSources;
using tavlo::test::MachineFixture;

namespace {

// Builds an environment from name/value pairs converted as Latin-1. If a name is repeated, a later
// insert replaces the earlier value.
QProcessEnvironment environment(std::initializer_list<std::pair<const char*, const char*>> variables) {
    QProcessEnvironment result;
    for (const auto& [name, value] : variables)
        result.insert(QLatin1String(name), QLatin1String(value));
    return result;
}

// Both boots of the machine give the same facts: of several devices of a kind, the one that comes first in the
// device tree, whatever numbers the kernel gave them.
TEST(FingerprintSources, ReadEverySourceOfACompleteMachineAtEveryBoot) {
    // Each boot gets a fresh fixture and the same expectations, so any fact that follows the
    // kernel's numbering of devices would fail one of the two passes.
    for (const MachineFixture::Boot boot : {MachineFixture::Boot::First, MachineFixture::Boot::Second}) {
        SCOPED_TRACE(boot == MachineFixture::Boot::First ? "first boot" : "second boot");
        MachineFixture machine;
        machine.writeCompleteMachine(boot);
        // With LANG alone set to da_DK.UTF-8, the language id checked below comes from that
        // variable. The fixture's userNameOf stands in for the user database.
        const FingerprintSources sources(machine.root(), environment({{"LANG", "da_DK.UTF-8"}}),
                                         MachineFixture::userNameOf);

        EXPECT_EQ(sources.computerName(), MachineFixture::hostName);
        // The expected product id is the machine id followed by one zero byte, so the terminator
        // is part of the value.
        EXPECT_EQ(sources.productId(), QByteArray(MachineFixture::machineId) + '\0');
        const auto processor = sources.processor();
        ASSERT_TRUE(processor);
        EXPECT_EQ(processor->vendor, MachineFixture::processorVendor);
        EXPECT_EQ(processor->signature, MachineFixture::processorSignature);
        EXPECT_EQ(sources.networkAdapterId(), MachineFixture::networkAdapter);
        EXPECT_EQ(sources.networkAdapterDriver(), MachineFixture::networkDriver);
        EXPECT_EQ(sources.systemSerialNumber(), MachineFixture::systemSerial);
        EXPECT_EQ(sources.baseBoardSerialNumber(), MachineFixture::boardSerial);
        EXPECT_EQ(sources.productName(), MachineFixture::productName);
        EXPECT_EQ(sources.batteryId(), MachineFixture::battery);
        EXPECT_EQ(sources.keyboardId(), MachineFixture::keyboard);
        EXPECT_EQ(sources.soundDeviceId(), MachineFixture::soundCard);
        EXPECT_EQ(sources.usbControllerId(), MachineFixture::usbController);
        EXPECT_EQ(sources.userName(), MachineFixture::userName);
        EXPECT_EQ(sources.userLanguageId(), 0x0406);
        const auto screen = sources.screenSize();
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->width, MachineFixture::screenWidth);
        EXPECT_EQ(screen->height, MachineFixture::screenHeight);

        // An independent measure of the volume that holds the root.
        const auto drive = sources.systemDriveSize();
        ASSERT_TRUE(drive);
        // The cast gives the value the type of space().capacity, so the check compares byte counts
        // of the same volume.
        EXPECT_EQ(static_cast<std::uintmax_t>(*drive), std::filesystem::space(machine.root().toStdString()).capacity);
    }
}

// Of two network adapters, the one whose device comes first in the device tree, whatever the interfaces are
// called: PCI addresses in their hexadecimal order, the ports of a hub as their text orders them (the wiring fixes
// them), and the root hubs of one controller in the order in which it registers them, whatever numbers a boot
// gave them.
TEST(FingerprintSources, TheFirstDeviceByItsPlaceInTheDeviceTree) {
    // In each case, `first` must win over `other`. Both are paths under the device tree.
    struct Case {
        const char* first;
        const char* other;
    };
    const Case cases[] = {
        {"pci0000:00/0000:00:03.0", "pci0000:00/0000:00:0a.0"},
        {"pci0000:00/0000:00:14.3", "pci0000:00/0000:00:1f.6"},
        {"pci0000:00/0000:00:1c.0/0000:02:00.0", "pci0000:00/0000:00:1c.4/0000:03:00.0"},
        {"pci0000:00/0000:00:1f.6", "pci0000:80/0000:80:01.0/0000:81:00.0"},
        {"pci0000:00/0000:00:0d.0/usb3/3-1/3-1:1.0", "pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0"},
        {"pci0000:00/0000:00:14.0/usb1/1-10/1-10:1.0", "pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0"},
        // The high-speed and the super-speed hub of one controller, at two boots.
        {"pci0000:00/0000:00:14.0/usb9/9-1/9-1:1.0", "pci0000:00/0000:00:14.0/usb10/10-1/10-1:1.0"},
        {"pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0", "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0"},
    };
    for (const Case& c : cases) {
        // The interface names are swapped between passes, so choosing by interface name would fail
        // one pass. The first adapter is also written with 3 and the other with 2, so a choice by
        // the smaller of those numbers would pick `other`.
        for (const bool firstIsEth0 : {true, false}) {
            const QString first = QLatin1String(firstIsEth0 ? "eth0" : "eth1");
            const QString other = QLatin1String(firstIsEth0 ? "eth1" : "eth0");
            MachineFixture machine;
            machine.writeNetworkAdapter(QLatin1String(c.first), first, QStringLiteral("first"), 3);
            machine.writeNetworkAdapter(QLatin1String(c.other), other, QStringLiteral("other"), 2);
            // The one-argument constructor is used because only the network getters are checked.
            const FingerprintSources sources(machine.root());
            EXPECT_EQ(sources.networkAdapterId().toStdString(), first.toStdString())
                << c.first << " before " << c.other;
            EXPECT_EQ(sources.networkAdapterDriver().toStdString(), "first") << c.first << " before " << c.other;
        }
    }
}

// Checks every getter but systemDriveSize, since that one depends only on whether the root's
// volume can be measured.
void expectAllMissingButDrive(const FingerprintSources& sources) {
    EXPECT_TRUE(sources.computerName().isEmpty());
    EXPECT_TRUE(sources.productId().isEmpty());
    EXPECT_FALSE(sources.processor());
    EXPECT_TRUE(sources.networkAdapterId().isEmpty());
    EXPECT_TRUE(sources.networkAdapterDriver().isEmpty());
    EXPECT_TRUE(sources.systemSerialNumber().isEmpty());
    EXPECT_TRUE(sources.baseBoardSerialNumber().isEmpty());
    EXPECT_TRUE(sources.productName().isEmpty());
    EXPECT_TRUE(sources.batteryId().isEmpty());
    EXPECT_TRUE(sources.keyboardId().isEmpty());
    EXPECT_TRUE(sources.soundDeviceId().isEmpty());
    EXPECT_TRUE(sources.usbControllerId().isEmpty());
    EXPECT_TRUE(sources.userName().isEmpty());
    EXPECT_FALSE(sources.userLanguageId());
    EXPECT_FALSE(sources.screenSize());
}

TEST(FingerprintSources, AnEmptyOrAbsentRootHasNothingButItsVolume) {
    MachineFixture machine;
    // An existing but empty root: with no environment and a default UserDatabase, every fact is
    // missing, yet the volume is still measurable.
    const FingerprintSources empty(machine.root(), QProcessEnvironment(), platform::UserDatabase());
    expectAllMissingButDrive(empty);
    EXPECT_TRUE(empty.systemDriveSize());

    // A root that does not exist has no volume either, so even the drive size is absent.
    const FingerprintSources absent(machine.root() + QStringLiteral("/no/such/root"), QProcessEnvironment(),
                                    platform::UserDatabase());
    expectAllMissingButDrive(absent);
    EXPECT_FALSE(absent.systemDriveSize());
}

// Each source below is present but unusable: a machine-id that is only a newline, a cpuinfo
// without model or stepping, device links into a folder that does not exist, a screen mode of 0x0,
// a sound card whose device link is dangling, and an input entry with no name.
TEST(FingerprintSources, DamagedSourcesAreMissing) {
    MachineFixture machine;
    machine.write(QStringLiteral("etc/machine-id"), "\n");
    machine.write(QStringLiteral("proc/cpuinfo"), "vendor_id\t: GenuineIntel\ncpu family\t: 6\n");
    machine.write(QStringLiteral("sys/class/net/eth0/ifindex"), "2\n");
    machine.link(QStringLiteral("sys/class/net/eth0/device"), QStringLiteral("../../../devices/gone"));
    machine.link(QStringLiteral("sys/class/sound/card0/device"), QStringLiteral("../../../devices/gone"));
    machine.write(QStringLiteral("proc/bus/input/devices"), "I: Bus=0019\nH: Handlers=kbd event0\nB: EV=3\n");
    machine.write(QStringLiteral("sys/class/drm/card0-HDMI-A-1/status"), "connected\n");
    machine.write(QStringLiteral("sys/class/drm/card0-HDMI-A-1/modes"), "0x0\n");
    machine.write(QStringLiteral("sys/class/sound/cardX/device/modalias"), "pci:v1\n");
    machine.write(QStringLiteral("sys/bus/usb/devices/usb1/busnum"), "1\n"); // a hub without a controller above it
    // LC_ALL=C.UTF-8 takes precedence over LANG=da_DK, and C yields no language. The user lookup
    // returns empty bytes, so the user name is missing as well.
    const FingerprintSources sources(machine.root(), environment({{"LC_ALL", "C.UTF-8"}, {"LANG", "da_DK"}}),
                                     [](uid_t) { return QByteArray(); });
    expectAllMissingButDrive(sources);
}

// The user comes from the user database, not from a passwd file: a user of a directory service has a name too.
TEST(FingerprintSources, UserNameComesFromTheUserDatabase) {
    MachineFixture machine;
    // A passwd entry for the effective uid with a different name. The expectation below shows that
    // this file is not consulted.
    machine.write(QStringLiteral("etc/passwd"),
                  "astrid:x:" + QByteArray::number(qulonglong(::geteuid())) + ":100::/:\n");
    // Records the uid that FingerprintSources asks about, so the test can confirm it is the
    // effective uid.
    std::optional<uid_t> asked;
    const FingerprintSources sources(machine.root(), QProcessEnvironment(), [&asked](uid_t uid) {
        asked = uid;
        return QByteArrayLiteral("ldap.bruger");
    });
    EXPECT_EQ(sources.userName(), "ldap.bruger");
    EXPECT_EQ(asked, ::geteuid());

    // By default the system's database, as the system's own tool reads it.
    QProcess id;
    // `id -un` prints the effective user's name. If it fails, the expectation is empty, matching a
    // lookup that finds nothing.
    id.start(QStringLiteral("id"), {QStringLiteral("-un")});
    ASSERT_TRUE(id.waitForFinished(10000));
    // trimmed() drops the newline that id prints.
    const QByteArray expected = id.exitCode() == 0 ? id.readAllStandardOutput().trimmed() : QByteArray();
    EXPECT_EQ(FingerprintSources(machine.root()).userName(), expected);
}

// The battery is the machine's own. A wireless mouse's or keyboard's battery, which the kernel names by a number
// handed out as the device connects, is a device's and no fact of the machine: a desktop with such a mouse has no
// battery at any boot.
TEST(FingerprintSources, TheBatteryOfADeviceIsNotTheMachines) {
    // Builds a power supply under a USB HID device, with the class entry linked to it. The last
    // character of the name forms the device's number, so hidpp_battery_3 sits under
    // 0003:046D:4082.0003. An empty scope writes no scope file.
    const auto addSupply = [](MachineFixture& machine, const QString& name, const QByteArray& scope) {
        const QString folder =
            QStringLiteral("devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.2/0003:046D:4082.000%1/power_supply/%2")
                .arg(name.right(1), name);
        machine.write(QStringLiteral("sys/") + folder + QStringLiteral("/type"), "Battery\n");
        if (!scope.isEmpty())
            machine.write(QStringLiteral("sys/") + folder + QStringLiteral("/scope"), scope + '\n');
        machine.link(QStringLiteral("sys/class/power_supply/") + name, QStringLiteral("../../") + folder);
    };
    for (const char* mouse : {"hidpp_battery_0", "hidpp_battery_3"}) {
        SCOPED_TRACE(mouse);
        MachineFixture desktop;
        addSupply(desktop, QString::fromLatin1(mouse), "Device");
        // With only a supply whose scope is Device, no battery is reported.
        EXPECT_TRUE(FingerprintSources(desktop.root()).batteryId().isEmpty());

        MachineFixture laptop;
        addSupply(laptop, QString::fromLatin1(mouse), "Device");
        addSupply(laptop, QStringLiteral("CMB0"), "System");
        // The System-scoped supply is chosen regardless of the number in the mouse battery's name.
        EXPECT_EQ(FingerprintSources(laptop.root()).batteryId(), "CMB0");
    }
}

TEST(FingerprintSources, ScreenFallsBackToTheFrameBuffer) {
    MachineFixture machine;
    machine.writeCompleteMachine();
    // With the DRM connectors removed, the size must come from the fixture's frame buffer, which
    // the complete machine sets to 1024x768.
    machine.remove(QStringLiteral("sys/class/drm"));
    const auto screen = FingerprintSources(machine.root()).screenSize();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->width, 1024u);
    EXPECT_EQ(screen->height, 768u);
}

// Worked example for the first case: model 167 is 0xA7, so 7 goes into bits 4-7 and A into the
// extended model in bits 16-19. With family 6 and stepping 1 this gives 0x000A0671. For family 23,
// the base family is F and the extended family is 23-15=8, giving 0x00870F10. A stepping above 15,
// a model above 255, a non-numeric stepping, an empty vendor, or a model above 15 at family 5 all
// give no processor.
TEST(FingerprintSources, ProcessorSignatureFromFamilyModelAndStepping) {
    struct Case {
        const char* vendor;
        const char* family;
        const char* model;
        const char* stepping;
        bool present;
        uint32_t signature;
    };
    const Case cases[] = {
        {"GenuineIntel", "6", "167", "1", true, 0x000A0671},  // extended model
        {"AuthenticAMD", "23", "113", "0", true, 0x00870F10}, // extended family and model
        {"GenuineIntel", "15", "4", "3", true, 0x00000F43},   // base family 15, no extension
        {"GenuineIntel", "5", "4", "3", true, 0x00000543},
        {"  Shanghai  ", "7", "59", "3", true, 0x000307B3}, // a vendor string with blanks keeps them
        {"GenuineIntel", "5", "20", "3", false, 0},         // no extended model below family 6
        {"GenuineIntel", "6", "167", "unknown", false, 0},
        {"GenuineIntel", "6", "167", "16", false, 0},
        {"GenuineIntel", "6", "256", "1", false, 0},
        {"", "6", "167", "1", false, 0},
    };
    for (const Case& c : cases) {
        MachineFixture machine;
        machine.write(QStringLiteral("proc/cpuinfo"), QByteArray("processor\t: 0\nvendor_id\t: ") + c.vendor +
                                                          "\ncpu family\t: " + c.family + "\nmodel\t\t: " + c.model +
                                                          "\nstepping\t: " + c.stepping + "\n");
        const auto processor = FingerprintSources(machine.root()).processor();
        // ASSERT ends the loop at the first case whose presence is wrong, so the field checks
        // below never read an absent value.
        ASSERT_EQ(bool(processor), c.present) << c.vendor << " " << c.family << " " << c.model << " " << c.stepping;
        if (processor) {
            EXPECT_EQ(processor->vendor, c.vendor);
            EXPECT_EQ(processor->signature, c.signature) << std::hex << processor->signature;
        }
    }
}

TEST(FingerprintSources, ThisMachinesProcessorMatchesTheInstruction) {
#if defined(__x86_64__) || defined(__i386__)
    // Leaf 0 returns the vendor string in EBX, EDX and ECX, in that order. Each register is
    // appended as 4 bytes in memory order.
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    ASSERT_TRUE(__get_cpuid(0, &eax, &ebx, &ecx, &edx));
    QByteArray vendor;
    for (unsigned reg : {ebx, edx, ecx})
        vendor.append(reinterpret_cast<const char*>(&reg), 4);
    ASSERT_TRUE(__get_cpuid(1, &eax, &ebx, &ecx, &edx));

    // Default construction reads the live system root.
    const auto processor = FingerprintSources().processor();
    ASSERT_TRUE(processor);
    EXPECT_EQ(processor->vendor, vendor);
    // Stepping, model, family and their extensions; the type and reserved bits are not published.
    EXPECT_EQ(processor->signature, eax & 0x0FFF0FFF) << std::hex << processor->signature << " " << eax;
#else
    GTEST_SKIP() << "no cpuid on this processor";
#endif
}

// LC_ALL, then LC_MESSAGES, then LANG, taking the first that is set and not empty. A C in LC_ALL
// ends the search with no language, even when LANG names one.
TEST(FingerprintSources, LanguageFromTheLocaleVariablesInOrder) {
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        int expected; // -1: missing
    };
    const Case cases[] = {
        {nullptr, nullptr, "da_DK.UTF-8", 0x0406},
        {nullptr, "en_GB.UTF-8", "da_DK.UTF-8", 0x0809},
        {"sv_FI", "en_GB.UTF-8", "da_DK.UTF-8", 0x081D},
        {"", "", "nb_NO.UTF-8", 0x0414}, // empty variables do not count
        {"C", nullptr, "da_DK.UTF-8", -1},
        {nullptr, nullptr, nullptr, -1},
    };
    for (const Case& c : cases) {
        QProcessEnvironment env;
        if (c.lcAll)
            env.insert(QStringLiteral("LC_ALL"), QLatin1String(c.lcAll));
        if (c.lcMessages)
            env.insert(QStringLiteral("LC_MESSAGES"), QLatin1String(c.lcMessages));
        if (c.lang)
            env.insert(QStringLiteral("LANG"), QLatin1String(c.lang));
        MachineFixture machine;
        const auto id = FingerprintSources(machine.root(), env).userLanguageId();
        EXPECT_EQ(id ? int(*id) : -1, c.expected)
            << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " "
            << (c.lang ? c.lang : "-");
    }
}

// Codeset (after '.') and modifier (after '@') do not block a match. The language must be
// lowercase and the country uppercase, or nothing is returned. Well-formed but unlisted locales
// such as xx_YY and sr_RS@latin give 0x1000, while C, POSIX, empty and malformed strings give
// nothing.
TEST(FingerprintSources, WindowsLanguageIds) {
    struct Case {
        const char* locale;
        int expected; // -1: missing
    };
    const Case cases[] = {
        {"da_DK.UTF-8", 0x0406},
        {"da", 0x0406},
        {"da_GL", 0x0406},
        {"kl_GL.UTF-8", 0x046F},
        {"fo_FO", 0x0438},
        {"en_US.UTF-8", 0x0409},
        {"en_GB", 0x0809},
        {"de_DE@euro", 0x0407},
        {"de_AT.UTF-8", 0x0C07},
        {"nn_NO.UTF-8", 0x0814},
        {"nb_NO", 0x0414},
        {"es_ES.UTF-8", 0x0C0A},
        {"es_419", 0x040A},
        {"zh_CN.GB18030", 0x0804},
        {"ga_IE", 0x083C},
        {"sr_RS@latin", 0x1000},
        {"xx_YY", 0x1000},
        {"C", -1},
        {"C.UTF-8", -1},
        {"POSIX", -1},
        {"", -1},
        {"da_dk", -1},
        {"DA_DK", -1},
        {"d", -1},
    };
    for (const Case& c : cases) {
        const auto id = platform::windowsLanguageId(QLatin1String(c.locale));
        EXPECT_EQ(id ? int(*id) : -1, c.expected) << c.locale;
    }
}

// Runs every getter against the live system. Only the drive size is required to be present, since
// the root volume always exists here.
TEST(FingerprintSources, ThisMachineNeverThrows) {
    const FingerprintSources sources;
    EXPECT_NO_THROW({
        sources.computerName();
        sources.productId();
        sources.processor();
        sources.networkAdapterId();
        sources.networkAdapterDriver();
        sources.systemSerialNumber();
        sources.baseBoardSerialNumber();
        sources.productName();
        sources.systemDriveSize();
        sources.batteryId();
        sources.keyboardId();
        sources.soundDeviceId();
        sources.usbControllerId();
        sources.userName();
        sources.userLanguageId();
        sources.screenSize();
    });
    EXPECT_TRUE(sources.systemDriveSize());
}

} // namespace
