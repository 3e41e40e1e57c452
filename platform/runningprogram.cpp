#include "platform/runningprogram.h"

namespace platform {

QString runningProgramFile() {
    // The kernel's link to the mapped executable, not a name looked up again on disk.
    return QStringLiteral("/proc/self/exe");
}

} // namespace platform
