// A reader of any icon (.ico), cursor (.cur) or macOS icon (.icns) file, ours
// or anyone's: it lists the entries, and the defects (what a real reader
// fails on or draws wrongly) and notes (departures from convention that
// readers take, or that only some older readers do not) that the file has;
// and it decodes each entry for the preview sheet and --extract. The .icns
// side is in icnscheck.cpp.
//
// Its work is bounded by the file's size whatever the directory claims: each
// kind of defect or note is told once, with how many more of its kind there
// are; entries whose records point at the same bytes are examined once; the
// pixels of an entry that overlaps another are not examined (the overlap is
// its defect), and a PNG entry larger than kMaxDecodedSide on a side is not
// decoded.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace mozario::convert {

// What the data of an .icns element holds.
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

// Reads the bytes of an icon, cursor or .icns file. `fileName`, when given, is
// compared with the file's type: an icon named .cur or a cursor named .ico is
// a defect. Never throws on bad input.
IconCheck checkIconFile(const QByteArray& bytes, const QString& fileName = {});

// checkIconFile() without examining any pixel: the entries as it lists them,
// and what the directory and the entries' headers show (for the preview
// sheet, which decodes the entries it draws itself).
IconCheck checkIconStructure(const QByteArray& bytes);

// The report of one file, in Japanese, ending with a line that says whether it
// has defects.
QString checkReport(const QString& path, const IconCheck& check);

// The image of one entry as straight-alpha ARGB32, the AND mask applied to
// bitmaps without alpha (and an .icns legacy image's mask to it); a null
// image when the entry cannot be decoded or is itself an .icns mask.
QImage decodeEntry(const QByteArray& bytes, const CheckedEntry& entry);

// A PNG entry's `length` bytes at `p`, read as the loader reads any PNG, as
// ARGB32; a null image when it is broken or larger than kMaxDecodedSide.
QImage decodePngEntry(const unsigned char* p, std::uint32_t length);

} // namespace mozario::convert
