// The records of a single-image .ico file, field for field as the file holds
// them. The encoders fill these and then lay them out with the writers below;
// the size of each record on disk and the offset of its fields are pinned at
// compile time by running the writers in constant expressions.
#pragma once

#include "encoder/bytewriter.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace mozario {

struct IconDir { // ICONDIR
    std::uint16_t idReserved = 0;
    std::uint16_t idType = 0;
    std::uint16_t idCount = 0;
};

struct IconDirEntry { // ICONDIRENTRY
    std::uint8_t bWidth = 0;
    std::uint8_t bHeight = 0;
    std::uint8_t bColorCount = 0;
    std::uint8_t bReserved = 0;
    std::uint16_t wPlanes = 0;
    std::uint16_t wBitCount = 0;
    std::uint32_t dwBytesInRes = 0;
    std::uint32_t dwImageOffset = 0;
};

struct BitmapInfoHeader { // BITMAPINFOHEADER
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
inline constexpr std::size_t kIconHeaderBytes = kIconDirBytes + kIconDirEntryBytes; // 22
inline constexpr std::size_t kMaskBytes = 128; // 32 rows x 4 bytes, 1 bit per pixel

static_assert(kIconHeaderBytes == 22);

namespace detail {

constexpr void writeIconDir(ByteWriter& w, const IconDir& r) noexcept
{
    w.u16(r.idReserved);
    w.u16(r.idType);
    w.u16(r.idCount);
}

constexpr void writeIconDirEntry(ByteWriter& w, const IconDirEntry& r) noexcept
{
    w.u8(r.bWidth);
    w.u8(r.bHeight);
    w.u8(r.bColorCount);
    w.u8(r.bReserved);
    w.u16(r.wPlanes);
    w.u16(r.wBitCount);
    w.u32(r.dwBytesInRes);
    w.u32(r.dwImageOffset);
}

constexpr void writeBitmapInfoHeader(ByteWriter& w, const BitmapInfoHeader& r) noexcept
{
    w.u32(r.biSize);
    w.i32(r.biWidth);
    w.i32(r.biHeight);
    w.u16(r.biPlanes);
    w.u16(r.biBitCount);
    w.u32(r.biCompression);
    w.u32(r.biSizeImage);
    w.i32(r.biXPelsPerMeter);
    w.i32(r.biYPelsPerMeter);
    w.u32(r.biClrUsed);
    w.u32(r.biClrImportant);
}

// Lays out one record into a scratch buffer; for the compile-time checks below.
template <std::size_t N, class Record, class Write>
constexpr std::array<std::uint8_t, N> laidOut(Write write, const Record& r) noexcept
{
    std::array<std::uint8_t, N> buf{};
    ByteWriter w(buf);
    write(w, r);
    return buf;
}

template <class Record, class Write> constexpr std::size_t laidOutSize(Write write) noexcept
{
    std::array<std::uint8_t, 64> buf{};
    ByteWriter w(buf);
    write(w, Record{});
    return w.position();
}

// The value read back little-endian from `size` bytes at `offset`.
template <std::size_t N>
constexpr std::uint32_t fieldAt(const std::array<std::uint8_t, N>& b, std::size_t offset, std::size_t size) noexcept
{
    std::uint32_t v = 0;
    for (std::size_t i = size; i-- > 0;)
        v = (v << 8) | b[offset + i];
    return v;
}

static_assert(laidOutSize<IconDir>(writeIconDir) == kIconDirBytes);
static_assert(laidOutSize<IconDirEntry>(writeIconDirEntry) == kIconDirEntryBytes);
static_assert(laidOutSize<BitmapInfoHeader>(writeBitmapInfoHeader) == kBitmapInfoHeaderBytes);

// Each field lands at its own offset, least significant byte first.
static_assert([] {
    constexpr auto b = laidOut<kIconDirBytes>(writeIconDir, IconDir{0x0102, 0x0304, 0x0506});
    return fieldAt(b, 0, 2) == 0x0102 && fieldAt(b, 2, 2) == 0x0304 && fieldAt(b, 4, 2) == 0x0506;
}());
static_assert([] {
    constexpr auto b = laidOut<kIconDirEntryBytes>(
        writeIconDirEntry, IconDirEntry{0x11, 0x12, 0x13, 0x14, 0x2122, 0x2324, 0x31323334, 0x41424344});
    return fieldAt(b, 0, 1) == 0x11 && fieldAt(b, 1, 1) == 0x12 && fieldAt(b, 2, 1) == 0x13 && fieldAt(b, 3, 1) == 0x14
        && fieldAt(b, 4, 2) == 0x2122 && fieldAt(b, 6, 2) == 0x2324 && fieldAt(b, 8, 4) == 0x31323334
        && fieldAt(b, 12, 4) == 0x41424344;
}());
static_assert([] {
    constexpr auto b
        = laidOut<kBitmapInfoHeaderBytes>(writeBitmapInfoHeader,
                                          BitmapInfoHeader{0x01020304, 0x05060708, -2, 0x0B0C, 0x0D0E, 0x11121314,
                                                           0x15161718, 0x191A1B1C, 0x1D1E1F20, 0x21222324, 0x25262728});
    return fieldAt(b, 0, 4) == 0x01020304 && fieldAt(b, 4, 4) == 0x05060708 && fieldAt(b, 8, 4) == 0xFFFFFFFEu
        && fieldAt(b, 12, 2) == 0x0B0C && fieldAt(b, 14, 2) == 0x0D0E && fieldAt(b, 16, 4) == 0x11121314
        && fieldAt(b, 20, 4) == 0x15161718 && fieldAt(b, 24, 4) == 0x191A1B1C && fieldAt(b, 28, 4) == 0x1D1E1F20
        && fieldAt(b, 32, 4) == 0x21222324 && fieldAt(b, 36, 4) == 0x25262728;
}());

} // namespace detail

} // namespace mozario
