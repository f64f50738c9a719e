// Icon and cursor files of one or more square entries, N x N for N from 16 to
// 256: the one writer behind the 256- and 16-colour files (ico256.h, ico16.h)
// and the multi-size, true-colour and cursor files.
//
// File layout (all integers little-endian, no gaps):
//
//   ICONDIR        6  idReserved 0, idType 1 (icon) or 2 (cursor), idCount
//   ICONDIRENTRY  16  one per entry, the largest first:
//                       bWidth, bHeight   N, and 0 for 256
//                       bColorCount       16 for 4-bit entries, else 0
//                       bReserved         0
//                       wPlanes, wBitCount
//                         icon:   8-bit 0, 0 when it is the file's only
//                                 entry (as the 256-colour file has it), else
//                                 1, 8; 4-bit 1, 4; 32-bit and PNG 1, 32
//                         cursor: the hot spot's x and y in that entry
//                       dwBytesInRes, dwImageOffset
//   the images, in directory order, each one of
//     a bitmap   BITMAPINFOHEADER  biSize 40, biWidth N, biHeight 2N (colour
//                                  plane + mask), biPlanes 1, biBitCount 8, 4
//                                  or 32, BI_RGB, biSizeImage = plane + mask,
//                                  the rest 0
//                colour table      256 (8-bit) or 16 (4-bit) RGBQUADs; none
//                                  for 32-bit
//                colour plane      bottom row first, each row padded to a
//                                  multiple of 4 bytes: 8-bit one index a pixel;
//                                  4-bit two a byte, the left one in the high
//                                  nibble; 32-bit B, G, R, A with straight
//                                  alpha, fully transparent pixels 0, 0, 0, 0
//                AND mask          1 bit a pixel, the most significant bit the
//                                  leftmost, rows padded to 4 bytes, bottom row
//                                  first; 1 = transparent (alpha 0)
//     a PNG      the bytes the caller encoded, as they are
//
// Colours are matched as in the 256-colour file: the nearest palette entry by
// the plain sum of squared channel differences. Under every set mask bit the
// colour plane holds black: index 0 in 8-bit and 4-bit entries, 0, 0, 0, 0 in
// 32-bit ones. Windows draws an icon by ANDing the screen with the mask and
// then XORing the colour plane; black leaves a transparent pixel's background
// as it was, where any other colour would invert it.
#pragma once

#include "encoder/color.h"
#include "encoder/iconrecords.h"
#include "encoder/palette.h"
#include "encoder/pixelgrid.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

namespace mozario {

inline constexpr int kMinEntrySide = 16;
inline constexpr int kMaxEntrySide = 256;

// The input of every bitmap entry: a square of colour values with an alpha
// per pixel, both top row first and left to right. Alpha 0 is transparent
// (its mask bit is set); the indexed entries take any other alpha as opaque.
struct IconPixels {
    int side = 0;
    std::vector<ColorValue> colors;
    std::vector<std::uint8_t> alpha;

    IconPixels() = default;
    // side x side pixels, all of `color` and opaque.
    IconPixels(int side, ColorValue color);

    std::size_t index(int x, int y) const noexcept
    {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(side) + static_cast<std::size_t>(x);
    }
    bool transparentAt(int x, int y) const noexcept { return alpha[index(x, y)] == 0; }
};

// The 32x32 grid as icon pixels, every pixel opaque.
IconPixels iconPixelsOf(const PixelGrid& grid);

enum class EntryFormat {
    Palette256, // 8-bit, the fixed palette
    Colors16, // 4-bit, the standard 16 colours
    Rgba32, // 32-bit, straight alpha
    Png, // PNG bytes given by the caller
};

struct HotSpot {
    int x = 0;
    int y = 0;
};

struct IconEntry {
    EntryFormat format = EntryFormat::Rgba32;
    int side = 0;
    IconPixels pixels; // the bitmap formats
    const Palette* palette = nullptr; // Palette256
    std::vector<std::uint8_t> png; // Png
    HotSpot hotSpot; // cursors only

    static IconEntry palette256(IconPixels pixels, const Palette& palette);
    static IconEntry colors16(IconPixels pixels);
    static IconEntry rgba32(IconPixels pixels);
    static IconEntry pngImage(int side, std::vector<std::uint8_t> bytes);
};

enum class IconFileType : std::uint16_t { Icon = 1, Cursor = 2 };

// An entry or a list of entries that cannot be written (a side outside 16..256,
// pixel tables of the wrong size, an empty PNG, no entry at all ...).
class IconShapeError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The bytes of the file. Throws IconShapeError for entries that cannot be written.
std::vector<std::uint8_t> encodeIconFile(std::span<const IconEntry> entries, IconFileType type);

// The file of a single icon entry whose length is known in advance (the 256-
// and 16-colour files).
template <std::size_t FileBytes> std::array<std::uint8_t, FileBytes> encodeSingleEntryIcon(IconEntry entry)
{
    const std::array<IconEntry, 1> entries = {std::move(entry)};
    const std::vector<std::uint8_t> bytes = encodeIconFile(entries, IconFileType::Icon);
    assert(bytes.size() == FileBytes);
    std::array<std::uint8_t, FileBytes> out{};
    std::copy_n(bytes.begin(), out.size(), out.begin());
    return out;
}

// Bytes of one padded row of the colour plane and of the mask, and of a whole
// bitmap entry (header, colour table, plane, mask).
constexpr std::size_t paddedRowBytes(std::size_t bits) noexcept
{
    return (bits + 31) / 32 * 4;
}
constexpr std::size_t maskRowBytes(int side) noexcept
{
    return paddedRowBytes(static_cast<std::size_t>(side));
}
constexpr int bitCountOf(EntryFormat format) noexcept
{
    return format == EntryFormat::Palette256 ? 8 : format == EntryFormat::Colors16 ? 4 : 32;
}
constexpr std::size_t colorTableEntries(EntryFormat format) noexcept
{
    return format == EntryFormat::Palette256 ? kPaletteSize : format == EntryFormat::Colors16 ? 16 : 0;
}
constexpr std::size_t planeBytes(EntryFormat format, int side) noexcept
{
    return paddedRowBytes(static_cast<std::size_t>(side) * static_cast<std::size_t>(bitCountOf(format)))
        * static_cast<std::size_t>(side);
}
constexpr std::size_t maskBytes(int side) noexcept
{
    return maskRowBytes(side) * static_cast<std::size_t>(side);
}
constexpr std::size_t bitmapEntryBytes(EntryFormat format, int side) noexcept
{
    return kBitmapInfoHeaderBytes + colorTableEntries(format) * kRgbQuadBytes + planeBytes(format, side)
        + maskBytes(side);
}

static_assert(maskRowBytes(16) == 4 && maskRowBytes(20) == 4 && maskRowBytes(40) == 8 && maskRowBytes(256) == 32);
static_assert(maskBytes(32) == kMaskBytes);
static_assert(planeBytes(EntryFormat::Colors16, 20) == 12 * 20); // 10 bytes a row, padded to 12
static_assert(planeBytes(EntryFormat::Palette256, 20) == 20 * 20);
static_assert(planeBytes(EntryFormat::Rgba32, 48) == 48 * 48 * 4);
static_assert(bitmapEntryBytes(EntryFormat::Palette256, 32) == 2216); // the 256-colour file less its 22 header bytes
static_assert(bitmapEntryBytes(EntryFormat::Colors16, 32) == 744); // the 16-colour file less its 22 header bytes

} // namespace mozario
