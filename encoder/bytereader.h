// Little- and big-endian readers for the structure checks of the files that
// are read (icon, bitmap, JPEG, PSD, TGA, HEIF boxes, EXIF ...), beside the
// writers of bytewriter.h. Each reads an unsigned field of 2 or 4 bytes at
// `p`, which must have that many bytes; usable in constant expressions.
#pragma once

#include <cstdint>

namespace mozario::detail {

constexpr std::uint32_t le16(const unsigned char* p) noexcept
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8);
}

constexpr std::uint32_t le32(const unsigned char* p) noexcept
{
    return le16(p) | (le16(p + 2) << 16);
}

constexpr std::uint32_t be16(const unsigned char* p) noexcept
{
    return (static_cast<std::uint32_t>(p[0]) << 8) | static_cast<std::uint32_t>(p[1]);
}

constexpr std::uint32_t be32(const unsigned char* p) noexcept
{
    return (be16(p) << 16) | be16(p + 2);
}

namespace bytereader_check {
constexpr unsigned char kSample[] = {0x12, 0x34, 0x56, 0xF8};
static_assert(le16(kSample) == 0x3412u && be16(kSample) == 0x1234u);
static_assert(le32(kSample) == 0xF8563412u && be32(kSample) == 0x123456F8u);
} // namespace bytereader_check

} // namespace mozario::detail
