// The colour space of a PNG file read in bands, as Qt's reader makes it from
// the chunks before the image data (iCCP, sRGB, gAMA, cHRM, ...): those very
// chunks are put around an image of one pixel and read by Qt, so that a file
// read in bands converts exactly as a file read whole.
#pragma once

#include <QByteArray>
#include <QColorSpace>
#include <QString>

namespace mozario::imaging::detail {

// The colour space of the PNG file at `path`; none (an invalid colour space)
// for a file without one or one whose chunks cannot be read.
QColorSpace pngColorSpace(const QString& path);

// The same for a PNG file held in memory (an image of an icon file).
QColorSpace pngColorSpace(const QByteArray& bytes);

} // namespace mozario::imaging::detail
