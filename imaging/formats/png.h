// What the program knows of the PNG format itself, wherever a PNG file is
// recognised or its header is read: the signature that starts every file and
// the samples a pixel of each colour type has.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include <QSize>

namespace mozario::imaging::detail {

inline constexpr std::array<unsigned char, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// True if the `size` bytes at `data` start with the PNG signature.
constexpr bool hasPngSignature(const unsigned char* data, std::size_t size) noexcept
{
    return size >= kPngSignature.size() && std::equal(kPngSignature.begin(), kPngSignature.end(), data);
}

// The size that the IHDR chunk at the start of a PNG file (its first
// kPngHeaderBytes bytes at `data`) claims; an invalid size if there is none.
// Read here, not by libpng, whose failures would be told on the terminal.
inline constexpr std::size_t kPngHeaderBytes = 24;
inline QSize pngHeaderSize(const unsigned char* data, std::size_t size) noexcept
{
    if (size < kPngHeaderBytes || !hasPngSignature(data, size) || !std::equal(data + 12, data + 16, "IHDR"))
        return {};
    const auto be = [data](std::size_t at) {
        return (std::uint32_t{data[at]} << 24) | (std::uint32_t{data[at + 1]} << 16)
            | (std::uint32_t{data[at + 2]} << 8) | std::uint32_t{data[at + 3]};
    };
    const std::uint32_t width = be(16);
    const std::uint32_t height = be(20);
    if (width == 0 || height == 0 || width > 0x7fffffffu || height > 0x7fffffffu)
        return {};
    return {static_cast<int>(width), static_cast<int>(height)};
}

// The samples of a pixel of a PNG colour type (the IHDR chunk's); 0 for a
// colour type that does not exist.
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

} // namespace mozario::imaging::detail
