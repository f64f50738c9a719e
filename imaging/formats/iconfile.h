// The one reader of icon files: Windows icons and cursors (.ico, .cur) and
// macOS icon files (.icns), for everything that reads them: the loader (an
// icon file's largest image is the picture), the memory estimate, and
// mozario-convert's --check, --extract and --preview, which so see the same
// entries and the same pixels. parseIconFile() reads a file's structure once
// (the directory or the elements, and each entry's own header); it decodes no
// pixel. decodeIconEntry() turns one entry into straight-alpha ARGB32.
//
// ICO and CUR (the records: encoder/iconrecords.h; every integer
// little-endian):
//   ICONDIR        idReserved 0, idType 1 (icon) or 2 (cursor), idCount
//   ICONDIRENTRY   one a entry: the directory's size (0 for 256), colour
//                  count, planes and depth (a cursor's hot spot x and y
//                  instead), and where the entry's data lies
//   data           a PNG file, or a bitmap:
//                    BITMAPINFOHEADER  biHeight counts the colour plane and
//                                      the AND mask together
//                    colour table      biClrUsed RGBQUADs (2^depth when 0)
//                                      for 8 bits or less
//                    colour plane      bottom row first, each row padded to
//                                      4 bytes: indices of 1, 4 or 8 bits
//                                      (the leftmost pixel in the high bits),
//                                      or B, G, R (24 bits), B, G, R, A (32)
//                    AND mask          1 bit a pixel, rows as the plane's;
//                                      1 = transparent
// An entry's size is its own header's (a PNG's IHDR, a bitmap's width and
// half its height), as readers go by, not the directory's one-byte fields.
// A bitmap of 32 bits with any alpha other than 0 is drawn by its alpha, and
// needs no mask (Pillow writes none); every other bitmap is drawn through its
// mask, as Windows draws one whose alpha is all 0. A pixel whose index lies
// past the colour table is transparent black, as Qt's reader gave it.
//
// .icns (the layout: encoder/icnsfile.h, the records: encoder/icnsrecords.h):
// the images are the elements of a type of kIcnsTypes: ARGB and legacy RGB
// data run-length coded (RGB also as 3 or 4 bytes a pixel), each RGB image
// drawn through the mask element of its side; the oldest 1-bit images with
// their masks in the same element; PNG data; JPEG 2000 data.
//
// PNG entries and elements are read as any PNG file is (libpng,
// imaging/bands/pngreader.h), JPEG 2000 elements through libopenjp2
// (formats/jpeg2000.h), the size from the first kIcnsJpeg2000HeadBytes of
// the element: one whose codestream's header lies further on is taken as
// damaged.
#pragma once

#include "encoder/icnsfile.h"
#include "encoder/icnsrecords.h"
#include "encoder/iconrecords.h"
#include "encoder/pngheader.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

class QIODevice;

namespace mozario::imaging::detail {

enum class IconFileType { None, Icon, Cursor, Icns };

// What an entry's data holds.
enum class IconData {
    None, // no bytes
    Bitmap, // ICO and CUR: a bitmap, or bytes that should be one
    Png,
    Jpeg2000, // .icns
    Argb, // .icns: 'ARGB' and four coded channels
    Rgb, // .icns legacy: three channels
    Mask, // .icns legacy: side x side alpha bytes
    OneBit, // .icns legacy: side x side bits of image, then of mask
    Unknown, // .icns: data of none of these kinds
};

// The bytes of a JPEG 2000 element that are read for its size and depth.
inline constexpr std::size_t kIcnsJpeg2000HeadBytes = std::size_t{1} << 20;

struct IconFileEntry {
    IconFileType fileType = IconFileType::None;
    int number = 0; // 1-based, in directory (or file) order
    std::uint32_t offset = 0; // of the data
    std::uint32_t length = 0;
    std::uint32_t available = 0; // of those bytes, the ones the file holds
    IconData data = IconData::None;
    // The image's own size: a PNG's or a JPEG 2000 codestream's header's, a
    // bitmap's header's, an .icns ARGB, RGB or 1-bit type's side. Invalid
    // where it cannot be told or the data is no image this reader decodes (a
    // mask).
    QSize size;
    // ICO and CUR
    IconDirEntry record;
    std::optional<QPoint> hotSpot; // cursors: the record's planes and depth
    std::optional<BitmapInfoHeader> bitmap; // the data's first 40 bytes, when they are a BITMAPINFOHEADER or larger
    std::optional<PngHeader> png; // ICO, CUR and .icns
    // .icns
    std::optional<IcnsType> icnsType;
    std::optional<int> jpeg2000Bits; // a JPEG 2000 element's bits a pixel, from its header
    // A legacy RGB image: the data of its mask (the first mask element of
    // its side, when that has side x side bytes); length 0 for none.
    std::uint32_t maskOffset = 0;
    std::uint32_t maskLength = 0;

    // True if every byte of the data lies in the file.
    bool inFile() const noexcept { return available == length; }
};

// One element of an .icns file.
struct IcnsElement {
    std::array<std::uint8_t, 4> type{};
    std::uint32_t offset = 0; // of its header
    std::uint32_t length = 0; // its header included
    std::optional<std::size_t> entry; // an image's place in IconFile::entries
    bool known = false; // an image, or an element that readers know ('TOC ', 'icnV', 'name' ...)
};

// How the walk over an .icns file's elements ended.
enum class IcnsWalkEnd {
    Whole, // at the end of the elements
    HeaderCut, // fewer than 8 bytes left at `stopOffset`
    TooShort, // the element at `stopOffset` claims fewer bytes than its header
    PastEnd, // the element at `stopOffset` claims more bytes than are left
};

struct IconFile {
    IconFileType type = IconFileType::None;
    std::uint64_t fileSize = 0;
    std::vector<IconFileEntry> entries; // ICO: those whose record lies in the file; .icns: the images
    // ICO and CUR
    std::optional<IconDir> directory; // a file of 6 bytes or more, icon or not
    std::uint64_t directoryEnd = 0; // of the records it claims
    // .icns
    std::optional<IcnsHeader> icnsHeader; // a file of 8 bytes or more
    std::uint64_t elementsEnd = 0; // the header's length, or the file's size when that is none
    std::vector<IcnsElement> elements; // every element walked, in file order
    IcnsWalkEnd walkEnd = IcnsWalkEnd::Whole;
    std::uint64_t stopOffset = 0;
    IcnsElementHeader stopHeader; // TooShort, PastEnd
};

// The structure of the icon, cursor or .icns file whose bytes are `bytes`.
// Never throws on bad input.
IconFile parseIconFile(const QByteArray& bytes);

// The same of the file open as `file`, reading only what it needs (the
// directory or the elements' headers, and the first bytes of each entry's
// data). Throws Failure when the file cannot be read.
IconFile parseIconFile(QIODevice& file);

// The entries of an .icns file's table of contents (its first 'TOC '
// element): as many whole ones as its data holds, `most` of them at most.
std::vector<IcnsTocEntry> icnsTocEntries(const QByteArray& bytes, const IconFile& file, std::size_t most);

// The entry of `file` that is its picture: the largest of those whose size
// is known, the first of equal ones. -1 if none is.
int largestIconEntry(const IconFile& file) noexcept;

// A bitmap entry's layout, from its header: the colour table's entries
// (biClrUsed, or 2^depth for 8 bits or less), and the bytes of the colour
// plane and the mask, each padded row by padded row (0 for a header whose
// width lies outside 1..1024 or whose height lies outside 1..2048).
struct BitmapLayout {
    std::size_t tableEntries = 0;
    std::size_t planeBytes = 0;
    std::size_t maskBytes = 0;
};
BitmapLayout bitmapLayout(const BitmapInfoHeader& header) noexcept;

// True for the depths of the bitmaps that are decoded.
constexpr bool isBitmapDepth(int bits) noexcept
{
    return bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32;
}

// The pixels of a bitmap entry, read where they lie in its data.
class BitmapPixels {
public:
    // The pixels of the bitmap `entry`, whose data are `data`: none when its
    // header is not one that is decoded (1, 4, 8, 24 or 32 bits; BI_RGB; 1
    // to 1024 pixels wide; a height of 1 to 2048, the directory's height
    // taken for a bitmap of 1 row; its planes are not looked at), or when its
    // colour plane does not lie within the data, or its mask does not (but
    // for 32 bits).
    static std::optional<BitmapPixels> of(const IconFileEntry& entry, QByteArrayView data);

    int width() const noexcept { return m_width; }
    int height() const noexcept { return m_height; }
    int bitCount() const noexcept { return m_bitCount; }
    std::size_t tableEntries() const noexcept { return m_tableEntries; }
    bool hasMask() const noexcept { return m_hasMask; }

    // The colour of pixel (x, y), top row first; alpha 255 but for 32 bits;
    // none for an index past the colour table.
    std::optional<QRgb> colourAt(int x, int y) const noexcept;
    // The colour table index of pixel (x, y) of an entry of 8 bits or less.
    std::size_t indexAt(int x, int y) const noexcept;
    // The pixel's mask bit (false where there is no mask).
    bool maskedAt(int x, int y) const noexcept;
    // 32 bits with any alpha other than 0, or without a mask: drawn by its
    // alpha, the mask unused. Every other bitmap is drawn through its mask.
    bool drawnByAlpha() const noexcept { return m_byAlpha; }

private:
    BitmapPixels() = default;
    const unsigned char* row(std::size_t start, std::size_t rowBytes, int y) const noexcept;

    const unsigned char* m_data = nullptr;
    int m_width = 0;
    int m_height = 0;
    int m_bitCount = 0;
    std::size_t m_tableEntries = 0;
    std::size_t m_table = 0; // offsets in the data
    std::size_t m_plane = 0;
    std::size_t m_planeRow = 0;
    std::size_t m_mask = 0;
    std::size_t m_maskRow = 0;
    bool m_hasMask = false;
    bool m_byAlpha = false;
};

// The image of `entry` as straight-alpha ARGB32 (a fully transparent pixel
// black), from `data`, its bytes (those the file holds), and for a legacy
// .icns RGB image `mask`, its mask's data (empty: none, opaque). Throws
// Failure when the entry cannot be decoded (the PNG and JPEG 2000 readers'
// reasons, the cut-off reason for an entry that runs past the file's end; a
// mask is no image it decodes), bad_alloc when memory runs out.
QImage decodeIconEntry(const IconFileEntry& entry, QByteArrayView data, QByteArrayView mask = {});

// The same, the entry's bytes taken from `bytes`, the whole file.
QImage decodeIconEntry(const IconFileEntry& entry, const QByteArray& bytes);

// The same, the entry's bytes read from the file open as `file`; throws
// Failure as well when they cannot be read.
QImage decodeIconEntry(const IconFileEntry& entry, QIODevice& file);

// True if `file` ends before what its directory or header claims: records
// or entries (an .icns file's elements) that run past its end.
bool iconFileCutOff(const IconFile& file) noexcept;

// True for the formats (Qt's names, as chooseReader gives them) whose files
// are read here: "ico", "cur" and "icns".
bool isIconFileFormat(QByteArrayView format) noexcept;

// The reason given for an icon file of `type` that is damaged
// (「ICO ファイルが壊れています」, CUR, ICNS).
QString iconFileDamaged(IconFileType type);

} // namespace mozario::imaging::detail
