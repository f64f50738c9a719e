// PNG files read with libpng: large ones in bands, every colour type and
// bit depth as 8-bit ARGB32 rows, interlaced files pass by pass, small ones
// whole (16-bit files as RGBA64); both in the colour space that Qt's reader
// gives the same file (pngcolorspace.h), converted at 16 bits when the file
// has them.
#pragma once

#include "imaging/bands/streamedpicture.h"
#include "imaging/loadoptions.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

namespace mozario::imaging::detail {

// As streamPicture (streaming.h), for a PNG file; a picture of at most
// options.streamAbovePixels pixels comes whole (StreamedPicture::whole),
// in sRGB: every PNG file is read here, never by Qt's reader.
std::optional<StreamedPicture> streamPng(const QString& path, const LoadOptions& options);

// A PNG file held in memory (an image inside an icon or cursor file), read
// as a PNG file of its own is read whole: the same pixels in the same
// colour space. Throws Failure with the reason, std::bad_alloc when
// memory runs out.
QImage decodePng(const QByteArray& bytes);

} // namespace mozario::imaging::detail
