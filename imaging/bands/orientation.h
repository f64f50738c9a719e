// The orientation of a picture read in bands (the EXIF values 1..8): how a
// stored pixel is shown, the stored region that a shown one comes from, and
// the value read from a JPEG's EXIF block. The rows are accumulated as
// stored and the results turned afterwards. A JPEG read whole is turned here
// too, by the same reader of its EXIF block.
#pragma once

#include "imaging/resample.h"

#include <QFile>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <cstddef>

namespace mozario::imaging::detail {

// True for the orientations that show the picture turned a quarter.
bool swapsAxes(int orientation) noexcept;

// The size shown of a picture stored as `stored`.
QSize shownSize(QSize stored, int orientation) noexcept;

// The stored pixel shown at (x, y).
QPoint storedPoint(int x, int y, QSize stored, int orientation) noexcept;

// The axes along which the stored rows mirror the picture shown, for the
// stretch of the rows as stored.
Mirror storedMirror(int orientation) noexcept;

// `stored` (Format_ARGB32) as shown; throws std::bad_alloc when memory runs
// out.
QImage shown(const QImage& stored, int orientation);

// The stored pixels that the shown rectangle (0, 0, region) shows.
QRect storedRegion(QSize region, QSize stored, int orientation);

// The orientation in a JPEG's EXIF block (the APP1 "Exif" marker's first
// image directory, `size` bytes at `data`); 1 when there is none. The one
// reader of it, for a JPEG read whole and one read in bands alike.
int exifOrientation(const unsigned char* data, std::size_t size);

// The orientation of the JPEG file whose first `size` bytes are at `data`:
// from its first APP1 segment that holds EXIF, among the markers before the
// image data; 1 when there is none.
int jpegOrientation(const unsigned char* data, std::size_t size);

// The same for the first `size` bytes of the file open as `descriptor`,
// read through a window (formats/bytewindow.h) without moving its position.
int jpegFileOrientation(int descriptor, std::size_t size);

// `image`, a JPEG read whole from `file`, turned as the file's EXIF
// orientation says (read from the file's descriptor, or from its first MiB
// when it has none); its colour space kept.
QImage turnedAsExifSays(QImage image, QFile& file);

} // namespace mozario::imaging::detail
