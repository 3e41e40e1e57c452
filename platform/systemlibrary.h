#pragma once

#include <QString>

namespace platform {

// A loaded shared library; null when loading failed.
using LibraryHandle = void*;

// The one folder from which the program loads the system's own libraries. It is fixed when the program is
// built: never the current folder, never a search path.
QString systemLibraryFolder();

// Loads the library at an absolute path. A relative path is refused (null), so the loader's own search
// rules never choose the file.
LibraryHandle loadLibrary(const QString& absolutePath);

// The address of an exported function of a loaded library, or null.
void* libraryFunction(LibraryHandle library, const char* name);

// Releases what loadLibrary returned; null is ignored.
void freeLibrary(LibraryHandle library);

} // namespace platform
