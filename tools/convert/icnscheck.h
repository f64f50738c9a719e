// The .icns side of the icon file reader (icocheck.h): the elements of a
// macOS icon file listed, checked and decoded.
#pragma once

#include "tools/convert/icocheck.h"

namespace mozario::convert {

// True if the bytes start as an .icns file does ('icns').
bool isIcnsFile(const QByteArray& bytes) noexcept;

// The entries, defects and notes of an .icns file; without `examinePixels`
// no image is decoded (the structure alone). Never throws on bad input.
IconCheck checkIcnsFile(const QByteArray& bytes, bool examinePixels = true);

// The image of an .icns entry (straight-alpha ARGB32); null for a mask, a
// JPEG 2000 image or data that cannot be decoded.
QImage decodeIcnsEntry(const QByteArray& bytes, const CheckedEntry& entry);

// The report of an .icns file, as checkReport() gives it.
QString icnsReport(const QString& path, const IconCheck& check);

} // namespace mozario::convert
