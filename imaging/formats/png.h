// What the program knows of the PNG format itself, wherever a PNG file is
// recognised or its header is read, in Qt's terms: the signature and the
// header of encoder/pngheader.h (the one reader of a PNG's IHDR, which the
// encoder uses too) read from a picture's bytes, and the size it claims.
#pragma once

#include "encoder/pngheader.h"

#include <QByteArrayView>
#include <QSize>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace mozario::imaging::detail {

using mozario::kPngHeaderBytes;
using mozario::pngChannels;
using mozario::PngHeader;
using mozario::pngPixelBits;

// The bytes of a QByteArray or a view of one, as the encoder's readers take
// them.
inline std::span<const std::uint8_t> byteSpan(QByteArrayView bytes) noexcept
{
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::size_t>(bytes.size())};
}

// True if the `size` bytes at `data` start with the PNG signature.
constexpr bool hasPngSignature(const unsigned char* data, std::size_t size) noexcept
{
    return mozario::hasPngSignature(std::span<const std::uint8_t>(data, size));
}

inline bool hasPngSignature(QByteArrayView bytes) noexcept
{
    return mozario::hasPngSignature(byteSpan(bytes));
}

// The header of the PNG that `bytes` start (their first kPngHeaderBytes).
inline std::optional<PngHeader> pngHeader(QByteArrayView bytes) noexcept
{
    return mozario::readPngHeader(byteSpan(bytes));
}

// The size that a PNG header claims; an invalid size for a side of 0 or of
// more than an int holds.
inline QSize pngHeaderSize(const PngHeader& header) noexcept
{
    if (header.width == 0 || header.height == 0 || header.width > 0x7fffffffu || header.height > 0x7fffffffu)
        return {};
    return {static_cast<int>(header.width), static_cast<int>(header.height)};
}

// The size that the header at the start of a PNG file (its first
// kPngHeaderBytes bytes at `data`) claims; an invalid size if there is none.
inline QSize pngHeaderSize(const unsigned char* data, std::size_t size) noexcept
{
    const std::optional<PngHeader> header = mozario::readPngHeader(std::span<const std::uint8_t>(data, size));
    return header ? pngHeaderSize(*header) : QSize();
}

} // namespace mozario::imaging::detail
