// Picture files for the reliability tests, made at test time: small good
// pictures of every format the loader reads, and the ways to spoil them
// (cut short, a broken header, a header that claims an enormous picture).
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include "tests/support/files.h"

#include <functional>
#include <string>
#include <vector>

namespace mozario::test {

// A picture with a colour of its own in nearly every pixel, so that views and
// icons made from it differ from those of any other picture.
QImage testPicture(int width, int height, int seed);

struct Format {
    std::string name; // "png", ..., also the file name extension
    QByteArray good; // a small valid file
    QByteArray truncated; // cut short where no decoder can make a picture of it
    QByteArray corrupted; // the format's header with a wrong value in it
    QByteArray bomb; // claims a picture of enormous dimensions
    std::string extension; // when it is not the name
};

// PNG, JPEG, GIF, BMP, ICO (also holding a PNG), PSD, WebP, TIFF, TGA, SVG, HEIC, AVIF (also turned,
// with alpha), JPEG XL and TGA without its footer. Made once per process (the
// HEIC, AVIF and JPEG XL files by their encoders).
const std::vector<Format>& formats();

// The file name extension of `format`.
std::string extensionOf(const Format& format);

// Individual files.
QByteArray pngBytes(const QImage& image);
// A PNG of `width` x `height` RGBA whose rows are all zero: a few hundred
// bytes that decode to width * height * 4 bytes.
QByteArray pngZeroBomb(int width, int height);
// A PSD of 4 channels whose colour values lie below the white matte that the
// alpha channel implies (no writer makes such a file).
QByteArray psdBelowMatte();
// The header of an 8-bit RGB PSD of no channels that claims `width` x
// `height`, and nothing after it.
QByteArray psdWithoutChannels(int width, int height);
// An icon file of `count` directory records (16 x 16, 32 bits) that all
// point at `image`, which follows the directory.
QByteArray iconRecordsOnOneImage(int count, const QByteArray& image);
// `size` bytes of noise from a fixed seed.
QByteArray noise(int size, unsigned seed);

// `bytes` in a gzip member, as an SVGZ file holds its document.
QByteArray gzipped(const QByteArray& bytes);

// SVG pictures that name other files, or would take more memory or work than
// a picture may, made at test time (nothing large is stored). Each is a
// 40 x 40 canvas whose left half is a blue rectangle; on the right half lies
// what it names (a file of red pixels, which must never show) or what it
// embeds.
struct HostileSvg {
    std::string name;
    // Makes the SVG (and whatever it names) in `folder`; returns its path.
    std::function<QString(const QString& folder)> make;
    bool loads = false; // drawn without what it names; else refused
    QImage shown; // when it loads: the picture at its natural size, Format_ARGB32
    QString told; // when it loads, a part of the converter's note (none if empty); else of its reason
};
const std::vector<HostileSvg>& hostileSvgs();

} // namespace mozario::test
