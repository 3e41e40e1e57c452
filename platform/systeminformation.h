#pragma once

#include <QString>

namespace platform {

// The facts about the machine that the log's system-information block reports.
struct OperatingSystem {
    QString name;    // the distribution's own name, for example "Debian GNU/Linux 12 (bookworm)"
    QString version; // the kernel release; empty when it cannot be had
};

OperatingSystem operatingSystem();

struct KernelArchitecture {
    QString kernelName; // "Linux"
    QString machine;    // "x86_64", "aarch64", ...
    int bits = 0;       // the kernel's word size: 32 or 64
};

// Asks the running kernel; false when it does not answer.
bool kernelArchitecture(KernelArchitecture& result);

} // namespace platform
