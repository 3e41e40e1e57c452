#include "platform/systeminformation.h"

#include <sys/utsname.h>

#include <QSysInfo>

namespace platform {

OperatingSystem operatingSystem() {
    return {QSysInfo::prettyProductName(), QSysInfo::kernelVersion()};
}

bool kernelArchitecture(KernelArchitecture& result) {
    struct utsname names {};
    if (::uname(&names) != 0)
        return false;
    result.kernelName = QString::fromLocal8Bit(names.sysname);
    result.machine = QString::fromLocal8Bit(names.machine);
    // A 32-bit process may run on a 64-bit kernel; the machine name is the kernel's, not the process's.
    const bool wide = result.machine.contains(QLatin1String("64")) || result.machine == QLatin1String("s390x") ||
                      result.machine == QLatin1String("alpha");
    result.bits = wide ? 64 : 32;
    return true;
}

} // namespace platform
