#pragma once

#include <QString>

namespace tavlo {
namespace test {

// Points HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and XDG_RUNTIME_DIR at fresh folders under one
// temporary root, removed at exit, so no test touches the real user's settings, stores or logs. Selects the
// offscreen platform unless one is chosen. Call before the application object exists.
QString prepareTestEnvironment();

// The temporary root made by prepareTestEnvironment().
QString testRoot();

// A file of the source tree (for test data): $TAVLO_SOURCE_DIR/relativePath.
QString sourceFile(const QString& relativePath);

} // namespace test
} // namespace tavlo
