#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

namespace platform {

struct ProcessorIdentity {
    QByteArray vendor;      // the 12-character vendor string, "GenuineIntel", "AuthenticAMD", ...
    uint32_t signature = 0; // family, model and stepping packed as the processor reports them (cpuid leaf 1, EAX)
};

struct ScreenSize {
    unsigned width = 0;
    unsigned height = 0;
};

// The login name of a user id in a user database; empty for an unknown user.
using UserDatabase = std::function<QByteArray(uid_t)>;

// The login name of a user id through the system's user database (getpwuid_r), so that a user of a directory
// service (LDAP, SSSD) has a name as well as one of the passwd file.
QByteArray systemUserName(uid_t uid);

// The facts that identify this machine, for the PC fingerprint. Each is read from the files that the kernel and
// the system publish under one root folder: "/" on the running machine, a fixture tree in tests. The user's
// language comes from the locale variables of the environment given, the user's name from the user database
// given.
//
// Where the machine has several devices of a kind (network adapters, keyboards, sound cards, USB controllers,
// displays), the one whose device comes first by its path in the device tree, compared as text, is taken: that
// order stays the same at every boot of the machine, unlike the numbers that the kernel hands out in probe order.
//
// A source that is absent, unreadable or malformed is missing: an empty text or an empty optional. No reader
// throws, and none needs the application object, since the fingerprint is collected before it exists. Some
// sources (the firmware's serial numbers) are readable by the administrator only; for other users they are
// missing.
class FingerprintSources {
public:
    explicit FingerprintSources(const QString& root = QStringLiteral("/"),
                                const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                                UserDatabase users = systemUserName);

    // The host name the kernel knows the machine by.
    QByteArray computerName() const;
    // The installation's machine id (/etc/machine-id) as a stored string value: its text followed by the
    // terminating zero byte.
    QByteArray productId() const;
    // Vendor and signature of the first processor; missing on processors that publish neither.
    std::optional<ProcessorIdentity> processor() const;
    // The interface name of the first network adapter backed by a device, and the name of its driver.
    QByteArray networkAdapterId() const;
    QByteArray networkAdapterDriver() const;
    // The firmware's serial numbers of the system and of its main board, and the system's model name.
    QByteArray systemSerialNumber() const;
    QByteArray baseBoardSerialNumber() const;
    QByteArray productName() const;
    // The size in bytes of the volume that holds the root folder.
    std::optional<int64_t> systemDriveSize() const;
    // The name of the machine's first battery, by name; a device's battery, such as a wireless mouse's, is none.
    QByteArray batteryId() const;
    // Bus, vendor, product and version of the first keyboard.
    QByteArray keyboardId() const;
    // The hardware ids (modalias) of the first sound card and of the first USB host controller.
    QByteArray soundDeviceId() const;
    QByteArray usbControllerId() const;
    // The login name of the user the process runs as (its effective user id), from the user database.
    QByteArray userName() const;
    // The user's language (LC_ALL, else LC_MESSAGES, else LANG) as a Windows language id: 0x0406 for Danish.
    // A language without such an id gives 0x1000, the id of a custom locale; no language (unset, "C",
    // "POSIX", unreadable) is missing.
    std::optional<uint16_t> userLanguageId() const;
    // The size in pixels of the first connected display's preferred mode.
    std::optional<ScreenSize> screenSize() const;

private:
    QString path(const char* relative) const;

    QString _root;
    QProcessEnvironment _environment;
    UserDatabase _users;
};

// The Windows language id of a POSIX locale name ("language[_TERRITORY][.codeset][@modifier]"); see
// FingerprintSources::userLanguageId.
std::optional<uint16_t> windowsLanguageId(const QString& localeName);

} // namespace platform
