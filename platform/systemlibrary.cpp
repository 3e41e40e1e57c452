#include "platform/systemlibrary.h"

#include <dlfcn.h>

#include <QDir>
#include <QFile>

namespace platform {

QString systemLibraryFolder() {
    return QStringLiteral(TAVLO_SYSTEM_LIBRARY_DIR);
}

LibraryHandle loadLibrary(const QString& absolutePath) {
    // With a slash in the name the dynamic loader opens that file and searches nowhere else.
    if (!QDir::isAbsolutePath(absolutePath) || absolutePath.contains(QChar(0)))
        return nullptr;
    const QByteArray path = QFile::encodeName(absolutePath);
    return ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
}

void* libraryFunction(LibraryHandle library, const char* name) {
    if (library == nullptr || name == nullptr)
        return nullptr;
    return ::dlsym(library, name);
}

void freeLibrary(LibraryHandle library) {
    if (library != nullptr)
        ::dlclose(library);
}

} // namespace platform
