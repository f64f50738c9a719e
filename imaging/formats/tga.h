// TGA files that Qt's reader refuses (without the version 2 footer,
// run-length coded, colour-mapped or grey), decoded by stb_image. A TGA file
// has no signature: only its name says that it is one, and its header must
// make sense.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QSize>
#include <QString>

namespace mozario::imaging::detail {

// The length of the file header, which holds the dimensions.
inline constexpr qint64 kTgaHeaderBytes = 18;

// True for a file to be decoded here: named .tga or .tpic, with a header
// that makes sense, and not one that Qt's reader takes (uncompressed
// true-colour with the version 2 footer). Any other picture of that name is
// left to Qt. `file` is open at its start and is left there; throws
// Failure if it cannot be put back.
bool isTgaForStb(const QString& path, QFile& file);

// The dimensions that the header claims, or an invalid size if it is not a
// TGA header stb_image reads (colour-mapped, true-colour or grey, raw or
// run-length).
QSize tgaSize(const QByteArray& header) noexcept;

// False if the pixel data ends before the last pixel. (stb_image would read
// zeros past the end of a cut-off file and report success.)
bool tgaComplete(const QByteArray& bytes) noexcept;

// The image as Format_ARGB32, or a null image if the file is cut off or
// cannot be decoded. `bytes` must be at most kMaxFileInMemoryBytes long.
QImage decodeTga(const QByteArray& bytes);

// The image of the TGA file `file`, open at its start: its size checked from
// the header before the file is read whole, then its pixel data measured
// against the file. Throws Failure with the reason (damaged, too large, cut
// off, unreadable).
QImage loadTga(QFile& file);

} // namespace mozario::imaging::detail
