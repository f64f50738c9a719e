// stb_image, for the formats that Qt's readers do not read (PSD) or refuse
// (TGA without the version 2 footer). Its implementation is compiled once,
// in stbimage.cpp, with only those two loaders, from memory.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <stb_image.h>

namespace mozario::imaging::detail {

// The dimensions that stb_image reads from the start of a file, or an
// invalid size.
QSize stbSize(const QByteArray& bytes) noexcept;

// The file decoded by stb_image as a Format_ARGB32 image, or a null image if
// it cannot be decoded, there is no memory for it, or it is longer than
// kMaxFileInMemoryBytes.
QImage decodeWithStb(const QByteArray& bytes);

} // namespace mozario::imaging::detail
