// Large JPEG files read in bands with libjpeg-turbo: grey, YCbCr, RGB and
// (Adobe's inverted) CMYK, with the EXIF orientation and the embedded ICC
// profile applied as Qt's reader applies them.
#pragma once

#include "imaging/bands/streamedpicture.h"
#include "imaging/loadoptions.h"

#include <QIODevice>
#include <QSize>
#include <QString>

#include <optional>

namespace mozario::imaging::detail {

// As streamPicture (streaming.h), for a JPEG file; nothing as well for a
// colour space that Qt's reader is left to take or refuse.
std::optional<StreamedPicture> streamJpeg(const QString& path, const LoadOptions& options);

// The size that the header of the JPEG in `device` (read from its current
// place) gives, as Qt's JPEG reader reads it: libjpeg's header read, the
// end of the data taken as the end of the picture; an invalid size when
// libjpeg refuses the header. Nothing is decoded, and Qt's plugin is not
// loaded.
QSize jpegHeaderSize(QIODevice& device);

} // namespace mozario::imaging::detail
