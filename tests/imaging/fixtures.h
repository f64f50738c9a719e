// Picture files made by the tests themselves, byte by byte or through Qt's
// writers, so that no binary fixture is kept in the tree.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include "tests/support/files.h"

namespace mozario::test {

// An image of `w` x `h` in one colour.
QImage filled(int w, int h, QRgb colour, QImage::Format format = QImage::Format_ARGB32);
// A black and white checkerboard of single pixels, black at (0, 0).
QImage checkerboard(int w, int h);

// True if both images have the same size and the same pixels in
// Format_ARGB32 (whatever colour space they are tagged with).
bool samePixels(const QImage& a, const QImage& b);

// An 8-bit RGB PSD file with its composite image, raw or run-length coded
// (rows of at most 128 pixels).
QByteArray psdBytes(const QImage& image, bool runLength = false);
// A 24-bit uncompressed TGA file (version 2), rows stored top first.
QByteArray tgaBytes(const QImage& image);
// A GIF with one frame per image, all of the same size; each frame may use
// at most four distinct colours.
QByteArray gifBytes(const QList<QImage>& frames);
// An icon file holding every image, in the given order.
QByteArray icoBytes(const QList<QImage>& images);
// A baseline JPEG of `image` carrying an EXIF orientation tag.
QByteArray jpegWithOrientation(const QImage& image, int orientation);
// A PNG of `image` with an eXIf chunk that carries an EXIF orientation tag.
QByteArray pngWithOrientation(const QImage& image, int orientation);
// A chunk to put into a PNG file; with `badCrc`, its CRC is wrong.
struct PngChunk {
    QByteArray type;
    QByteArray data;
    bool badCrc = false;
};
// A PNG of `image` (Qt's writer) with `chunks` put right after its header,
// in the given order.
QByteArray pngWithChunks(const QImage& image, const QList<PngChunk>& chunks);
// Where each chunk of a PNG file lies: from its length field to just past
// its CRC.
struct PngChunkAt {
    QByteArray type;
    qsizetype start = 0;
    qsizetype end = 0;
};
QList<PngChunkAt> pngChunksOf(const QByteArray& png);
// `png` with its image data cut into IDAT chunks of `idatSize` bytes and
// `beforeEnd` put in front of its IEND chunk.
QByteArray pngRechunked(const QByteArray& png, int idatSize, const QList<PngChunk>& beforeEnd = {});
// The index (in pngChunksOf's order) of the `occurrence`th chunk of `type`
// in `png`, from 0; -1 for the last; -1 if there is none such.
int pngChunkIndex(const QByteArray& png, const char* type, int occurrence = 0);
// `png` with the CRC of its chunk `index` (in pngChunksOf's order) made wrong.
QByteArray withBadCrc(QByteArray png, int index);
// A PNG whose header claims `w` x `h` and whose data is cut off.
QByteArray pngClaiming(int w, int h);

// Runs a program; its standard output, or a null array if it did not exit 0.
QByteArray run(const QString& program, const QStringList& arguments, QString* errors = nullptr);

} // namespace mozario::test
