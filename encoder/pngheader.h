// What the program reads of a PNG file before it is decoded, wherever a PNG
// is recognised or its size told (a PNG picture, the PNG entries of icon
// files, the PNG elements of .icns files): the signature that starts every
// PNG file, and its header, the IHDR chunk that must follow it.
//
//   signature   8  89 50 4E 47 0D 0A 1A 0A
//   IHDR chunk     length 13 (4 bytes), type "IHDR" (4), then
//                    width, height       4 each
//                    bit depth, colour type, compression, filter,
//                    interlace           1 each
//                  and its CRC (4)
//
// Every integer big-endian. Read here, not by libpng, whose failures would
// be told on the terminal.
#pragma once

#include "encoder/bytereader.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace mozario {

inline constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// The signature and the whole IHDR chunk, its CRC included.
inline constexpr std::size_t kPngHeaderBytes = 33;

struct PngHeader { // the IHDR chunk's data
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t bitDepth = 0;
    std::uint8_t colourType = 0;
    std::uint8_t compression = 0;
    std::uint8_t filter = 0;
    std::uint8_t interlace = 0;

    constexpr bool operator==(const PngHeader&) const = default;
};

// True if `bytes` start with the PNG signature.
constexpr bool hasPngSignature(std::span<const std::uint8_t> bytes) noexcept
{
    return bytes.size() >= kPngSignature.size()
        && std::equal(kPngSignature.begin(), kPngSignature.end(), bytes.begin());
}

// The header of the PNG file that `bytes` start: none when they are fewer
// than kPngHeaderBytes, or have no signature or no IHDR chunk after it.
constexpr std::optional<PngHeader> readPngHeader(std::span<const std::uint8_t> bytes) noexcept
{
    constexpr std::array<std::uint8_t, 4> kIhdr = {'I', 'H', 'D', 'R'};
    if (bytes.size() < kPngHeaderBytes || !hasPngSignature(bytes)
        || !std::equal(kIhdr.begin(), kIhdr.end(), bytes.begin() + 12))
        return std::nullopt;
    detail::ByteReader r(bytes.subspan(16));
    PngHeader h;
    h.width = r.be32();
    h.height = r.be32();
    h.bitDepth = r.u8();
    h.colourType = r.u8();
    h.compression = r.u8();
    h.filter = r.u8();
    h.interlace = r.u8();
    return h;
}

// The samples of a pixel of a PNG colour type; 0 for a colour type that does
// not exist.
constexpr int pngChannels(int colourType) noexcept
{
    switch (colourType) {
    case 0:
        return 1; // grey
    case 2:
        return 3; // RGB
    case 3:
        return 1; // palette index
    case 4:
        return 2; // grey and alpha
    case 6:
        return 4; // RGBA
    default:
        return 0;
    }
}

// The bits of a pixel of a PNG of this header; 0 for a colour type that does
// not exist.
constexpr int pngPixelBits(const PngHeader& h) noexcept
{
    return pngChannels(h.colourType) * h.bitDepth;
}

namespace detail::pngheader_check {
constexpr std::uint8_t kHeader[kPngHeaderBytes]
    = {0x89, 'P',  'N',  'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0x00,
       0x01, 0x02, 0x03, 0,   0,    0xF0, 0x0F, 16,   6, 0, 0, 1,  0,   0,   0,   0};
static_assert(readPngHeader(kHeader) == PngHeader{0x00010203, 0xF00F, 16, 6, 0, 0, 1});
static_assert(pngPixelBits(*readPngHeader(kHeader)) == 64);
static_assert(!readPngHeader(std::span(kHeader).first(kPngHeaderBytes - 1)));
constexpr std::uint8_t kNoIhdr[kPngHeaderBytes]
    = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'D', 'A', 'T'};
static_assert(!readPngHeader(kNoIhdr) && hasPngSignature(kNoIhdr));
} // namespace detail::pngheader_check

} // namespace mozario
