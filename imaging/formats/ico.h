// What the loader knows of ICO and CUR files before one of their images is
// decoded: the size each directory record's image really has, from its own
// header (a PNG's IHDR or a bitmap's BITMAPINFOHEADER, which readers go by)
// rather than the directory's one-byte fields, so that only the largest image
// is decoded and one that is too large is refused before any of it is; and
// where a PNG image lies, so that it is read as any other PNG file is (by
// libpng, imaging/bands/pngreader.h) while Qt's reader decodes the bitmaps.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QSize>
#include <QString>

#include <cstdint>
#include <vector>

namespace mozario::imaging::detail {

// One directory record's image: its size (invalid where it cannot be told),
// the place and length of its bytes as the record gives them, and whether
// those bytes start as a PNG file does.
struct IcoEntry {
    QSize size;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    bool png = false;
};

// The records of the icon or cursor file at `path`, in directory order (the
// order of Qt's image numbers). Empty when the file is not an icon or cursor
// file, or cannot be read.
std::vector<IcoEntry> icoEntries(const QString& path);

// One size a directory record of the icon or cursor file at `path`, in
// directory order (the order of Qt's image numbers); an invalid QSize where
// the record's image cannot be told. Empty when the file is not an icon or
// cursor file, or cannot be read.
std::vector<QSize> icoEntrySizes(const QString& path);

// The bytes of `entry` in `file`: as many of them as the file holds, as Qt's
// reader takes them. Throws Failure when they cannot be read or are
// too many to hold.
QByteArray icoEntryBytes(QFile& file, const IcoEntry& entry);

// The number of the largest of `sizes` (the first of equal ones), or -1 if
// none is valid.
int largestEntry(const std::vector<QSize>& sizes) noexcept;

} // namespace mozario::imaging::detail
