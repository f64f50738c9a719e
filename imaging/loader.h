// Reading picture files: every format the program opens, with the same
// guards for all of them (size claimed by the header, cut-off files, memory).
#pragma once

#include "imaging/picture.h"
#include "imaging/product.h"

#include <QByteArray>
#include <QSize>
#include <QString>

#include <vector>

class QFile;
class QImageReader;

namespace mozario::imaging {

// loadPicture(): the empty picture.
Picture loadPicture();

// loadPicture(path): reads a picture file. BMP, GIF (first frame), JPEG, PNG,
// ICO (its largest image), WebP, TIFF, TGA through Qt's readers with EXIF
// orientation applied; SVG (at its natural size, made safe to draw first:
// imaging/formats/svgdocument.h) by Qt's renderer; PSD (the composite image)
// and TGA without the version 2 footer through stb_image; HEIC/HEIF and AVIF
// (the primary image) through libheif and JPEG XL (the first frame) through
// libjxl, with their rotation and mirroring applied. Every picture comes out
// in sRGB (imaging/colormanage.h).
// Throws Failure for a missing, unreadable or unsupported file, a folder,
// a cut-off or damaged file, or a picture too large. An empty path also fails.
Picture loadPicture(const QString& path);

// Pictures of more pixels than this, in JPEG and PNG files, are read in bands
// and not held whole (see picture.h).
inline constexpr qint64 kStreamAbovePixels = 4'000'000;

// What a picture read in bands keeps. The defaults are what the window and
// the 32x32 icons need: the crop view's top-left 32x32, the shrunk view's
// 32x32 stretch and the zoom view's 192x192.
struct LoadOptions {
    QSize topLeft{kIconSide * kIconUnitPixels, kIconSide* kIconUnitPixels};
    std::vector<QSize> stretches{{kIconSide * kIconUnitPixels, kIconSide* kIconUnitPixels},
                                 {kIconSide * kZoomUnitPixels, kIconSide* kZoomUnitPixels}};
    qint64 streamAbovePixels = kStreamAbovePixels;
    int threads = 0; // for decoding and stretching one picture; 0: one per core
};

// loadPicture(path) with `options`; the picture gives the same views whatever
// the options, only a region or stretch that was not kept costs another read
// of the file. Runs on the calling thread.
Picture loadPicture(const QString& path, const LoadOptions& options);

// The reader that loadPicture() gives a file to: PSD, HEIF/AVIF, JPEG XL and
// the TGA files that Qt refuses to the readers in imaging/formats, every
// other file to Qt's.
enum class Reader { Psd, Heif, Jxl, Tga, Qt };

struct ReaderChoice {
    Reader reader = Reader::Qt;
    QByteArray format; // Reader::Qt: the format Qt's reader takes the file as; empty if none
    bool banded = false; // a JPEG or PNG, read in bands when it is large enough (readInBands)
};

// The loader's own choice for `file`, open for reading at its start and
// named `path`: from its first bytes, its name and, for a TGA, its last
// bytes. For Reader::Qt, `reader` is set on `file` with the format chosen;
// it has read the header and nothing more. Throws Failure when the
// file cannot be read.
ReaderChoice chooseReader(const QString& path, QFile& file, QImageReader& reader);

// True if a picture of `stored` size (as its header claims) in a file of
// `choice` is read in bands under `options` rather than held whole.
bool readInBands(const ReaderChoice& choice, QSize stored, const LoadOptions& options) noexcept;

// True for a picture of `stored` size that is large enough to be read in
// bands by `options` (the banded readers ask this of the size they find).
bool largeEnoughForBands(QSize stored, const LoadOptions& options) noexcept;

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

} // namespace mozario::imaging
