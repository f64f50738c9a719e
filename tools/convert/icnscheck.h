// The .icns side of the icon file checker (icocheck.h): the elements of a
// macOS icon file, as the icon file reader found them, listed and checked.
#pragma once

#include "tools/convert/checkedentry.h"

#include <QByteArray>
#include <QString>

namespace mozario::convert {

// The entries, defects and notes of the .icns file `bytes`, whose structure
// is `file`; without `examinePixels` no image is decoded (the structure
// alone). Never throws on bad input.
IconCheck checkIcnsFile(const QByteArray& bytes, const imaging::detail::IconFile& file, bool examinePixels = true);

// The report of an .icns file, as checkReport() gives it.
QString icnsReport(const QString& path, const IconCheck& check);

} // namespace mozario::convert
