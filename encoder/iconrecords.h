// The records of .ico and .cur files, field for field as the file holds
// them. The encoders fill these and then lay them out with the writers below;
// the readers beside them take the same fields back out of a file, in the
// same order. The size of each record on disk and the offset of its fields
// are pinned at compile time by running the writers in constant expressions,
// and each reader is run on its writer's bytes there too.
#pragma once

#include "encoder/bytereader.h"
#include "encoder/bytewriter.h"
#include "encoder/palette.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace mozario {

struct IconDir { // ICONDIR
    std::uint16_t idReserved = 0;
    std::uint16_t idType = 0;
    std::uint16_t idCount = 0;

    constexpr bool operator==(const IconDir&) const = default;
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

    constexpr bool operator==(const IconDirEntry&) const = default;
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

    constexpr bool operator==(const BitmapInfoHeader&) const = default;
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

constexpr void writeRgbQuad(ByteWriter& w, const RgbQuad& r) noexcept
{
    w.u8(r.rgbBlue);
    w.u8(r.rgbGreen);
    w.u8(r.rgbRed);
    w.u8(r.rgbReserved);
}

// The readers: each takes its record's fields from `r`, which must hold
// the whole record (kIconDirBytes, kIconDirEntryBytes ... from where it
// stands).
constexpr IconDir readIconDir(ByteReader& r) noexcept
{
    IconDir d;
    d.idReserved = r.u16();
    d.idType = r.u16();
    d.idCount = r.u16();
    return d;
}

constexpr IconDirEntry readIconDirEntry(ByteReader& r) noexcept
{
    IconDirEntry e;
    e.bWidth = r.u8();
    e.bHeight = r.u8();
    e.bColorCount = r.u8();
    e.bReserved = r.u8();
    e.wPlanes = r.u16();
    e.wBitCount = r.u16();
    e.dwBytesInRes = r.u32();
    e.dwImageOffset = r.u32();
    return e;
}

constexpr BitmapInfoHeader readBitmapInfoHeader(ByteReader& r) noexcept
{
    BitmapInfoHeader h;
    h.biSize = r.u32();
    h.biWidth = r.i32();
    h.biHeight = r.i32();
    h.biPlanes = r.u16();
    h.biBitCount = r.u16();
    h.biCompression = r.u32();
    h.biSizeImage = r.u32();
    h.biXPelsPerMeter = r.i32();
    h.biYPelsPerMeter = r.i32();
    h.biClrUsed = r.u32();
    h.biClrImportant = r.u32();
    return h;
}

constexpr RgbQuad readRgbQuad(ByteReader& r) noexcept
{
    RgbQuad q;
    q.rgbBlue = r.u8();
    q.rgbGreen = r.u8();
    q.rgbRed = r.u8();
    q.rgbReserved = r.u8();
    return q;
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

// True if `read` gives back the record that `write` laid out, having taken
// exactly the N bytes that were written.
template <std::size_t N, class Record, class Write, class Read>
constexpr bool readsBack(Write write, Read read, const Record& r) noexcept
{
    std::array<std::uint8_t, N> buf{};
    ByteWriter w(buf);
    write(w, r);
    ByteReader in(buf);
    const Record back = read(in);
    return w.position() == N && in.position() == N && back == r;
}

static_assert(laidOutSize<IconDir>(writeIconDir) == kIconDirBytes);
static_assert(laidOutSize<IconDirEntry>(writeIconDirEntry) == kIconDirEntryBytes);
static_assert(laidOutSize<BitmapInfoHeader>(writeBitmapInfoHeader) == kBitmapInfoHeaderBytes);
static_assert(laidOutSize<RgbQuad>(writeRgbQuad) == kRgbQuadBytes);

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
static_assert([] {
    constexpr auto b = laidOut<kRgbQuadBytes>(writeRgbQuad, RgbQuad{0x01, 0x02, 0x03, 0x04});
    return fieldAt(b, 0, 1) == 0x01 && fieldAt(b, 1, 1) == 0x02 && fieldAt(b, 2, 1) == 0x03 && fieldAt(b, 3, 1) == 0x04;
}());

// Every field comes back from its writer's bytes through the reader, the
// signed ones with their sign.
static_assert(readsBack<kIconDirBytes>(writeIconDir, readIconDir, IconDir{0x0102, 0x0304, 0xFFFE}));
static_assert(readsBack<kIconDirEntryBytes>(writeIconDirEntry, readIconDirEntry,
                                            IconDirEntry{0x11, 0x12, 0x13, 0xF4, 0x2122, 0xF324, 0x31323334,
                                                         0xF1424344}));
static_assert(readsBack<kBitmapInfoHeaderBytes>(writeBitmapInfoHeader, readBitmapInfoHeader,
                                                BitmapInfoHeader{0x01020304, -5, -2, 0x0B0C, 0x0D0E, 0x11121314,
                                                                 0xF5161718, -7, 0x1D1E1F20, 0x21222324, 0xF5262728}));
static_assert(readsBack<kRgbQuadBytes>(writeRgbQuad, readRgbQuad, RgbQuad{0xF1, 0x02, 0x83, 0x04}));

} // namespace detail

} // namespace mozario
