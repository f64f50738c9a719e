// What the loader knows of ICO and CUR files before Qt's reader decodes one:
// the size each directory record's image really has, from its own header (a
// PNG's IHDR or a bitmap's BITMAPINFOHEADER, which readers go by) rather than
// the directory's one-byte fields, so that only the largest image is decoded
// and one that is too large is refused before any of it is.
#pragma once

#include <QSize>
#include <QString>

#include <vector>

namespace mozario::imaging::detail {

// One size a directory record of the icon or cursor file at `path`, in
// directory order (the order of Qt's image numbers); an invalid QSize where
// the record's image cannot be told. Empty when the file is not an icon or
// cursor file, or cannot be read.
std::vector<QSize> icoEntrySizes(const QString& path);

// The number of the largest of `sizes` (the first of equal ones), or -1 if
// none is valid.
int largestEntry(const std::vector<QSize>& sizes) noexcept;

} // namespace mozario::imaging::detail
