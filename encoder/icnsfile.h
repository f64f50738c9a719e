// macOS icon files (.icns): the entry set that current macOS takes, from
// images of 16 to 1024 pixels, and on request the types of the systems before
// macOS 11.
//
// File layout (all integers big-endian, no gaps):
//
//   header         8  magic 'icns', the length of the whole file
//   elements, one after another, each
//     type         4  four ASCII characters ('ic07', 'TOC ' ...)
//     length       4  of the element, these 8 bytes included
//     data            length - 8 bytes
//
// The first element is the table of contents, 'TOC ': for every element
// after it, in file order, its type and its length (8 bytes each). Then, for
// each size given (the pixel sides; "@2x" types are the double-density image
// of half the side in points):
//
//   16    ic04              ARGB, run-length coded
//   32    ic05              ARGB, run-length coded
//         ic11              PNG (16 @2x)
//   64    ic12              PNG (32 @2x)
//   128   ic07              PNG
//   256   ic08, ic13        PNG (256; 128 @2x)
//   512   ic09, ic14        PNG (512; 256 @2x)
//   1024  ic10              PNG (512 @2x)
//
// and with the legacy types also is32/s8mk (16), il32/l8mk (32), ih32/h8mk
// (48) and it32/t8mk (128): RGB run-length coded, 'it32' after 4 zero bytes,
// and the alpha as an uncompressed 8-bit mask of side x side bytes.
//
// Read but never written are the 1-bit types of the oldest systems, ics#
// (16), ICN# (32) and ich# (48): the image and then its mask, each side x
// side bits, 8 pixels a byte (the leftmost in the high bit), rows one after
// another; an image bit of 1 is black, 0 white, and a mask bit of 1 opaque.
//
// ARGB data: the 4 bytes 'ARGB', then the alpha, red, green and blue
// channels one after another, each run-length coded. RGB data: red, green and
// blue likewise. Colours are straight (not premultiplied), and a fully
// transparent pixel is black. The run-length code of one channel, top row
// first: a byte b < 0x80 is followed by b + 1 bytes taken as they are; a byte
// b >= 0x80 by one byte repeated b - 0x80 + 3 times. A channel's code never
// leaves a coded image exactly as long as its uncompressed form, which some
// readers take it for.
//
// PNG entries are 8-bit RGBA, given by the caller. PNG never goes into the
// old 'icp4'/'icp5' types, which Finder's list view draws as noise.
#pragma once

#include "encoder/icnsrecords.h"
#include "encoder/iconfile.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace mozario {

// The pixel sides of .icns images, and the one that only the legacy types have.
inline constexpr std::array<int, 7> kIcnsSides = {16, 32, 64, 128, 256, 512, 1024};
inline constexpr int kIcnsLegacyOnlySide = 48;

// What comes before the coded channels: 'ARGB' in ARGB data, 4 zero bytes in
// 'it32'.
inline constexpr std::array<std::uint8_t, 4> kIcnsArgbMagic = {'A', 'R', 'G', 'B'};
inline constexpr std::size_t kIcnsIt32ZeroBytes = 4;

// What an element's data holds.
enum class IcnsData {
    Argb, // 'ARGB' and four run-length coded channels
    Png, // a PNG (or, written by others, JPEG 2000)
    Rgb, // three run-length coded channels (legacy)
    RgbAfterZeros, // the same after 4 zero bytes ('it32')
    Mask, // side x side alpha bytes (legacy)
    OneBitWithMask, // side x side bits of image, then as many of mask (legacy, never written)
};

struct IcnsType {
    std::string_view name; // the four characters
    int side = 0; // pixels
    int scale = 1; // 2 for the @2x types
    IcnsData data = IcnsData::Png;
    bool legacy = false; // written only with the legacy types
    bool written = true; // false: read, never written ('icp4' ...)
};

// Every element type with an image that the file format knows, the written
// ones in the order they are written.
inline constexpr std::array<IcnsType, 24> kIcnsTypes = {{
    {"is32", 16, 1, IcnsData::Rgb, true},
    {"s8mk", 16, 1, IcnsData::Mask, true},
    {"il32", 32, 1, IcnsData::Rgb, true},
    {"l8mk", 32, 1, IcnsData::Mask, true},
    {"ih32", 48, 1, IcnsData::Rgb, true},
    {"h8mk", 48, 1, IcnsData::Mask, true},
    {"it32", 128, 1, IcnsData::RgbAfterZeros, true},
    {"t8mk", 128, 1, IcnsData::Mask, true},
    {"ic04", 16, 1, IcnsData::Argb},
    {"ic05", 32, 1, IcnsData::Argb},
    {"ic11", 32, 2, IcnsData::Png},
    {"ic12", 64, 2, IcnsData::Png},
    {"ic07", 128, 1, IcnsData::Png},
    {"ic08", 256, 1, IcnsData::Png},
    {"ic13", 256, 2, IcnsData::Png},
    {"ic09", 512, 1, IcnsData::Png},
    {"ic14", 512, 2, IcnsData::Png},
    {"ic10", 1024, 2, IcnsData::Png},
    {"icp4", 16, 1, IcnsData::Png, false, false},
    {"icp5", 32, 1, IcnsData::Png, false, false},
    {"icp6", 64, 1, IcnsData::Png, false, false},
    {"ics#", 16, 1, IcnsData::OneBitWithMask, true, false},
    {"ICN#", 32, 1, IcnsData::OneBitWithMask, true, false},
    {"ich#", 48, 1, IcnsData::OneBitWithMask, true, false},
}};

// The type named by these four bytes, if it is one of kIcnsTypes.
std::optional<IcnsType> icnsType(std::span<const std::uint8_t, 4> name) noexcept;

// True if `side` is an image side of .icns files (48 only with the legacy types).
bool isIcnsSide(int side, bool legacy) noexcept;

// True if the types of this side take a PNG (and so IcnsImage::png is needed).
bool icnsSideTakesPng(int side) noexcept;

// One image for every type of its side: the straight-alpha pixels (for the
// ARGB and legacy types) and its PNG (for the PNG types; empty when none of
// the side's types takes one).
struct IcnsImage {
    int side = 0;
    IconPixels pixels;
    std::vector<std::uint8_t> png;
};

// The run-length code of one channel (see the layout above).
std::vector<std::uint8_t> packIcnsChannel(std::span<const std::uint8_t> channel);

// The `channels` channels of `pixels` bytes each that `code` holds one after
// another, as packIcnsChannel codes each; none when the code runs past a
// channel or ends before the last one is full. `used` is set to the bytes of
// the code taken.
std::optional<std::vector<std::uint8_t>> unpackIcnsChannels(std::span<const std::uint8_t> code, std::size_t pixels,
                                                            int channels, std::size_t* used = nullptr);

// The bytes of the file: every type of each image's side (the legacy ones
// when `legacy`), a TOC first. Throws IconShapeError for images that cannot
// be written (a side not of .icns, pixels of the wrong size, a missing PNG or
// one whose size is not the side, two images of one side, none at all).
std::vector<std::uint8_t> encodeIcnsFile(std::span<const IcnsImage> images, bool legacy);

} // namespace mozario
