// The limits that every reader holds a file and its picture to: the largest
// picture accepted (the size guard, with its reason), the allocation limit of
// Qt's image readers, and the largest file read into memory whole.
#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

class QFile;

namespace mozario::imaging {

// Allocation limit given to Qt's image readers, in MiB, and the largest
// picture accepted, in pixels.
inline constexpr int kImageAllocationLimitMiB = 1024;
inline constexpr qint64 kMaxPicturePixels = 200'000'000;
// The largest file that is read into memory whole to be decoded (PSD, TGA
// without its footer, HEIF/AVIF, JPEG XL).
inline constexpr qint64 kMaxFileInMemoryBytes = qint64{1} << 30;

// The size guard that every way a picture comes in shares: true for a picture
// of more than kMaxPicturePixels, with the reason told to the user.
bool tooLarge(QSize size) noexcept;
QString tooLargeReason();

namespace detail {

// The whole file, for the decoders that read from memory. Throws Failure for
// a file larger than kMaxFileInMemoryBytes (too large) or one that cannot be
// read whole.
QByteArray readWhole(QFile& file);

} // namespace detail

} // namespace mozario::imaging
