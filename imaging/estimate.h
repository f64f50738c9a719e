// How much memory reading a picture and making its icons may take at its
// peak, told from the file's header before anything is decoded and by the
// loader's own choice of reader (chooseReader), so that what the estimate
// takes as read in bands is what the loader reads in bands. mozario-convert
// converts side by side only as many pictures as fit its memory budget.
#pragma once

#include "imaging/loader.h"

#include <QSize>
#include <QString>

namespace mozario::imaging {

struct PeakEstimate {
    Reader reader = Reader::Qt;
    QSize size; // as the header claims (before any EXIF turn); invalid when unknown
    bool banded = false; // read in bands, never held whole
    qint64 bytes = 0;
};

// What a picture that is read at all may hold besides its pixels.
inline constexpr qint64 kPeakBaseBytes = qint64{16} << 20;

// The estimate for the file at `path` read with `options`:
// - read in bands (readInBands): twice kPeakBaseBytes, whatever its size;
// - read whole by Qt's readers: kPeakBaseBytes and its pixels twice over
//   (8 bytes a pixel: the decoded image and its sRGB or ARGB32 copy);
// - PSD and TGA (Reader::Psd, Reader::Tga: the file read into memory to be
//   decoded), sized by their headers: the same and the file's bytes;
// - HEIF/AVIF and JPEG XL, sized by their headers (formats/heif.h and formats/jxl.h):
//   the same, and 4 bytes a pixel more for the library's own decoded copy;
// - SVG, its document read within the loader's limits and sized by its root
//   (formats/svgdocument.h): the same, the document four times over, 512
//   bytes an element and 8 bytes a pixel of its embedded images;
// - a file the loader refuses before it holds any pixel (missing, not a
//   regular file, empty, of a format no reader takes, claiming more than
//   kMaxPicturePixels): kPeakBaseBytes, and the file's bytes for a reader
//   that reads the file into memory.
// Opens no file that is not a regular file (a FIFO would wait) and decodes
// no pixel. Never throws.
PeakEstimate estimatePeak(const QString& path, const LoadOptions& options);

} // namespace mozario::imaging
