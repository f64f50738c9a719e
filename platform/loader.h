// Reading picture files: every format the program opens, with the same
// guards for all of them (size claimed by the header, cut-off files, memory).
#pragma once

#include "platform/picture.h"

#include <QSize>
#include <QString>

namespace mozario::platform {

// LoadPicture(): the empty picture.
Picture LoadPicture();

// LoadPicture(path): reads a picture file. BMP, GIF (first frame), JPEG, PNG,
// ICO (its largest image), WebP, TIFF, TGA, SVG (at its natural size) through
// Qt's readers with EXIF orientation applied, and PSD (the composite image).
// Throws PlatformError for a missing, unreadable or unsupported file, a folder,
// or a picture too large. An empty path also fails.
Picture LoadPicture(const QString& path);

// Allocation limit given to Qt's image readers, in MiB, and the largest
// picture accepted, in pixels.
inline constexpr int kImageAllocationLimitMiB = 1024;
inline constexpr qint64 kMaxPicturePixels = 200'000'000;

// The size guard that every way a picture comes in shares: true for a picture
// of more than kMaxPicturePixels, with the reason told to the user.
bool tooLarge(QSize size) noexcept;
QString tooLargeReason();

} // namespace mozario::platform
