#include "imaging/formats/dynamiclibrary.h"

#include "imaging/failure.h"

#include <dlfcn.h>

namespace mozario::imaging::detail {

void* openLibrary(const char* soname, const QString& missingReason)
{
    // dlopen() counts the openings of a library and returns the same handle;
    // the library stays loaded until the process ends.
    void* const library = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        fail(missingReason);
    return library;
}

void* librarySymbol(void* library, const char* name, const QString& missingReason)
{
    void* const address = ::dlsym(library, name);
    if (address == nullptr)
        fail(missingReason);
    return address;
}

} // namespace mozario::imaging::detail
