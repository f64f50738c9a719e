// What a check of an icon, cursor or .icns file (icocheck.h, icnscheck.h)
// gives: the entries as the listing shows them, each with the entry that the
// icon file reader (imaging/formats/iconfile.h) found, and the defects and
// notes; and an entry's image, decoded by that reader for the preview sheet
// and --extract.
#pragma once

#include "imaging/formats/iconfile.h"

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace mozario::convert {

// What the data of an .icns element holds, as the listing tells it.
enum class IcnsKind { None, Png, Jpeg2000, Argb, Rgb, Mask, Unreadable };

struct CheckedEntry {
    int number = 0; // 1-based, in directory order
    int width = 0; // as the directory gives it, 0 read as 256
    int height = 0;
    int bitDepth = 0; // of the image itself; 0 when it cannot be read
    bool png = false;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    std::optional<QPoint> hotSpot; // cursors
    // .icns: the element's type ("ic07" ...), empty for ICO and CUR; what its
    // data holds; offset and length are those of the data, after the
    // element's 8-byte header.
    QString type;
    IcnsKind kind = IcnsKind::None;
    bool legacy = false; // a type of the systems before macOS 11
    std::uint32_t maskOffset = 0; // a legacy RGB image: its mask element's data
    std::uint32_t maskLength = 0; // 0: it has none
    // The entry as the reader found it, which decodeEntry() decodes.
    imaging::detail::IconFileEntry source;
};

// The largest side of a PNG entry that is decoded (the directory cannot say
// more than 256).
inline constexpr int kMaxDecodedSide = 4096;

struct IconCheck {
    bool cursor = false;
    bool icns = false;
    std::vector<CheckedEntry> entries; // those whose directory record is in the file
    QStringList defects; // one line per kind, in the order first met
    QStringList notes;
};

// The image of one entry of the file `bytes` as straight-alpha ARGB32
// (imaging::detail::decodeIconEntry); a null image when the entry cannot be
// decoded, does not lie wholly in the file, is itself an .icns mask or JPEG
// 2000, or is a PNG larger than kMaxDecodedSide on a side.
QImage decodeEntry(const QByteArray& bytes, const CheckedEntry& entry);

// True if every pixel of an ARGB32 image is transparent.
bool fullyTransparent(const QImage& argb);

} // namespace mozario::convert
