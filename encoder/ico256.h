// The 256-colour icon writer.
//
// File layout (2238 bytes, all integers little-endian, no gaps):
//
//   offset  size  record
//        0     6  ICONDIR            idReserved 0, idType 1, idCount 1
//        6    16  ICONDIRENTRY       32 x 32, bColorCount 0, bReserved 0,
//                                    wPlanes 0, wBitCount 0,
//                                    dwBytesInRes 2216, dwImageOffset 22
//       22    40  BITMAPINFOHEADER   biSize 40, 32 x 64 (colour plane + mask),
//                                    biPlanes 1, biBitCount 8, BI_RGB,
//                                    biSizeImage 1152, the rest 0
//       62  1024  colour table       the fixed palette as RGBQUADs (B, G, R, 0)
//     1086  1024  colour plane       one palette index per pixel; bottom row
//                                    of the picture first, leftmost pixel first
//     2110   128  AND mask           4 bytes per row, bottom row first; the
//                                    most significant bit is the leftmost
//                                    pixel; 1 = transparent
//
// Each pixel becomes the nearest palette entry by the unweighted sum of squared
// channel differences (lowest index on ties, no dithering). With a transparent
// colour, exactly the pixels of that whole value are set in the mask and
// their colour-plane byte is 0 (black), which leaves the background untouched
// where Windows ANDs the mask and then XORs the colour plane. Every other byte
// is the same as without the transparent colour.
#pragma once

#include "encoder/iconrecords.h"
#include "encoder/palette.h"
#include "encoder/pixelgrid.h"

#include <array>
#include <cstdint>
#include <optional>

namespace mozario {

inline constexpr std::size_t kIco256ColorTableOffset = kIconHeaderBytes + kBitmapInfoHeaderBytes; // 62
inline constexpr std::size_t kIco256ColorPlaneOffset = kIco256ColorTableOffset + kPaletteSize * kRgbQuadBytes; // 1086
inline constexpr std::size_t kIco256MaskOffset = kIco256ColorPlaneOffset + kIconPixels; // 2110
inline constexpr std::size_t kIco256FileBytes = kIco256MaskOffset + kMaskBytes; // 2238

static_assert(kIco256ColorTableOffset == 62);
static_assert(kIco256ColorPlaneOffset == 1086);
static_assert(kIco256MaskOffset == 2110);
static_assert(kIco256FileBytes == 2238);

using Ico256File = std::array<std::uint8_t, kIco256FileBytes>;

// Encodes a 32x32 grid into the bytes of a 256-colour icon file, through the
// shared icon writer (iconfile.h) as one 8-bit entry.
Ico256File encodeIco256(const PixelGrid& grid, std::optional<ColorValue> transparent, const Palette& palette);

} // namespace mozario
