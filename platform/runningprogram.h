#pragma once

#include <QString>

namespace platform {

// A path from which the running program's own executable can be read. Its bytes are those the process was
// started from, even when the file on disk has been replaced or removed since.
QString runningProgramFile();

} // namespace platform
