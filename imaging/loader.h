// Reading picture files: every format the program opens, with the same
// guards for all of them (size claimed by the header, cut-off files, memory).
// What a picture read in bands keeps (imaging/loadoptions.h) and the limits
// that every reader holds a file and its picture to (imaging/readlimits.h)
// have rooms of their own, which the readers include.
#pragma once

#include "imaging/loadoptions.h"
#include "imaging/picture.h"
#include "imaging/readlimits.h"

#include <QByteArray>
#include <QSize>
#include <QString>

class QFile;
class QImageReader;

namespace mozario::imaging {

// loadPicture(): the empty picture.
Picture loadPicture();

// loadPicture(path): reads a picture file. BMP, GIF (first frame), JPEG, PNG,
// WebP, TIFF, TGA through Qt's readers with EXIF orientation applied; SVG (at
// its natural size, made safe to draw first: imaging/formats/svgdocument.h)
// by Qt's renderer; ICO, CUR and .icns (the largest image) through the icon
// file reader (formats/iconfile.h); PSD (the composite image) and TGA without
// the version 2 footer through stb_image; HEIC/HEIF and AVIF (the primary
// image) through libheif and JPEG XL (the first frame) through
// libjxl, with their rotation and mirroring applied. Every picture comes out
// in sRGB (imaging/colormanage.h).
// Throws Failure for a missing, unreadable or unsupported file, a folder,
// a cut-off or damaged file, or a picture too large. An empty path also fails.
Picture loadPicture(const QString& path);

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

} // namespace mozario::imaging
