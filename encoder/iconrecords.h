// The records of a single-image .ico file, field for field as the file holds
// them. The encoders fill these and then lay them out with the writers in
// iconrecords.cpp; sizes on disk are pinned below.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mozario {

struct IconDir {             // ICONDIR
    std::uint16_t idReserved = 0;
    std::uint16_t idType = 0;
    std::uint16_t idCount = 0;
};

struct IconDirEntry {        // ICONDIRENTRY
    std::uint8_t bWidth = 0;
    std::uint8_t bHeight = 0;
    std::uint8_t bColorCount = 0;
    std::uint8_t bReserved = 0;
    std::uint16_t wPlanes = 0;
    std::uint16_t wBitCount = 0;
    std::uint32_t dwBytesInRes = 0;
    std::uint32_t dwImageOffset = 0;
};

struct BitmapInfoHeader {    // BITMAPINFOHEADER
    std::uint32_t biSize = 0;
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0;
    std::uint16_t biPlanes = 0;
    std::uint16_t biBitCount = 0;
    std::uint32_t biCompression = 0;
    std::uint32_t biSizeImage = 0;
    std::int32_t biXPelsPerMeter = 0;
    std::int32_t biYPelsPerMeter = 0;
    std::uint32_t biClrUsed = 0;
    std::uint32_t biClrImportant = 0;
};

// Sizes of the records in the file (not sizeof: the file is packed).
inline constexpr std::size_t kIconDirBytes = 6;
inline constexpr std::size_t kIconDirEntryBytes = 16;
inline constexpr std::size_t kBitmapInfoHeaderBytes = 40;
inline constexpr std::size_t kIconHeaderBytes = kIconDirBytes + kIconDirEntryBytes;   // 22
inline constexpr std::size_t kMaskBytes = 128;   // 32 rows x 4 bytes, 1 bit per pixel

static_assert(kIconHeaderBytes == 22);

namespace detail {
class ByteWriter;
void writeIconDir(ByteWriter& w, const IconDir& r);
void writeIconDirEntry(ByteWriter& w, const IconDirEntry& r);
void writeBitmapInfoHeader(ByteWriter& w, const BitmapInfoHeader& r);
} // namespace detail

} // namespace mozario
