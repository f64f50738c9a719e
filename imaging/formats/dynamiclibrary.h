// Shared libraries opened when a picture first needs them rather than at
// start-up. libheif and libjxl bring in the HEVC, AV1 and JPEG XL codecs,
// whose loading, relocation and set-up cost more than the whole conversion of
// a small PNG, and libopenjp2 serves only the JPEG 2000 elements of old .icns
// files; a program that never reads such a picture never loads them.
#pragma once

#include <QString>

#include <cstring>

namespace mozario::imaging::detail {

// The library of that soname, opened once per process (later calls return the
// same handle); fail()s with `missingReason` if it cannot be opened.
void* openLibrary(const char* soname, const QString& missingReason);

// The address of the function `name` in `library`; fail()s with
// `missingReason` if the library has no such function.
void* librarySymbol(void* library, const char* name, const QString& missingReason);

// Sets `function` to the function `name` of `library`.
template <typename Function>
void bindFunction(Function*& function, void* library, const char* name, const QString& missingReason)
{
    void* const address = librarySymbol(library, name, missingReason);
    static_assert(sizeof function == sizeof address);
    std::memcpy(&function, &address, sizeof function);
}

} // namespace mozario::imaging::detail
