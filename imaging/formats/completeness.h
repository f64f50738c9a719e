// Some of Qt's readers (JPEG, BMP, GIF) decode a cut-off file without
// complaint and fill the missing part with grey or black. These checks walk
// the file's own structure to see that the data of the first image is all
// there before the reader is trusted with it.
#pragma once

#include <QByteArray>

#include <cstddef>

namespace mozario::imaging::detail {

// True for the formats whose files are checked here.
bool needsCompletenessCheck(const QByteArray& format) noexcept;

// True if `data` holds the complete first image of a file of `format` (Qt's
// format name, e.g. "jpeg"); true as well for formats whose readers notice
// missing data themselves.
bool imageDataComplete(const QByteArray& format, const unsigned char* data, std::size_t size) noexcept;

// The same for the first `size` bytes of the file open as `descriptor`,
// read through a window (formats/bytewindow.h) without moving its position:
// false as well where the file cannot be read or ends sooner.
bool fileDataComplete(const QByteArray& format, int descriptor, std::size_t size);

bool jpegComplete(const unsigned char* data, std::size_t size) noexcept;
bool bmpComplete(const unsigned char* data, std::size_t size) noexcept;
bool gifComplete(const unsigned char* data, std::size_t size) noexcept;

} // namespace mozario::imaging::detail
