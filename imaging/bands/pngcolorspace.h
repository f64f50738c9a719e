// The colour space of a PNG file, as Qt's own PNG reader makes it from the
// chunks before the image data that libpng accepted: an ICC profile that Qt
// can read (iCCP), else an sRGB chunk, else gAMA with the primaries of cHRM
// (sRGB's without them). A file read by our libpng reader, whole or in
// bands, converts exactly as Qt would convert it.
#pragma once

#include <png.h>

#include <QColorSpace>

namespace mozario::imaging::detail {

// The colour space of the file whose header libpng has read (png_read_info)
// into `png` and `info`; none (an invalid colour space) for a file without
// one or with colour chunks that libpng or Qt refused.
QColorSpace pngColorSpace(png_structp png, png_infop info);

} // namespace mozario::imaging::detail
