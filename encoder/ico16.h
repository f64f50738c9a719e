// The 16-colour icon writer (the "save in 16 colours" file).
//
// File layout (766 bytes, all integers little-endian, no gaps):
//
//   offset  size  record
//        0     6  ICONDIR            idReserved 0, idType 1, idCount 1
//        6    16  ICONDIRENTRY       32 x 32, bColorCount 16, bReserved 0,
//                                    wPlanes 1, wBitCount 4,
//                                    dwBytesInRes 744, dwImageOffset 22
//       22    40  BITMAPINFOHEADER   biSize 40, 32 x 64 (colour plane + mask),
//                                    biPlanes 1, biBitCount 4, BI_RGB,
//                                    biSizeImage 640, the rest 0
//       62    64  colour table       the 16 standard colours as RGBQUADs
//      126   512  colour plane       two pixels per byte, the left one in the
//                                    high nibble; bottom row first
//      638   128  AND mask           as in the 256-colour file; 1 = transparent
//
// Opaque pixels take the nearest of the 16 colours by the same rule as the
// 256-colour writer. Transparent pixels take index 0 (black), so that renderers
// that AND the mask and then XOR the colour plane leave the screen untouched.
#pragma once

#include "encoder/colors16.h"
#include "encoder/iconrecords.h"
#include "encoder/palette.h"
#include "encoder/pixelgrid.h"

#include <array>
#include <cstdint>

namespace mozario {

inline constexpr std::size_t kIco16ColorTableOffset = kIconHeaderBytes + kBitmapInfoHeaderBytes; // 62
inline constexpr std::size_t kIco16ColorPlaneOffset = kIco16ColorTableOffset + kIco16Colors * kRgbQuadBytes; // 126
inline constexpr std::size_t kIco16ColorPlaneBytes = kIconPixels / 2; // 512
inline constexpr std::size_t kIco16MaskOffset = kIco16ColorPlaneOffset + kIco16ColorPlaneBytes; // 638
inline constexpr std::size_t kIco16FileBytes = kIco16MaskOffset + kMaskBytes; // 766

static_assert(kIco16ColorPlaneOffset == 126);
static_assert(kIco16MaskOffset == 638);
static_assert(kIco16FileBytes == 766);

using Ico16File = std::array<std::uint8_t, kIco16FileBytes>;

// Written by the shared icon writer (iconfile.h) as one 4-bit entry.
Ico16File encodeIco16(const PixelGrid& grid, const PixelMask& transparent);

} // namespace mozario
