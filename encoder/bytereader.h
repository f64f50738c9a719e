// Little- and big-endian readers for the structure checks of the files that
// are read (icon, bitmap, JPEG, PSD, TGA, HEIF boxes, EXIF ...), beside the
// writers of bytewriter.h. Each function reads an unsigned field of 2 or 4
// bytes at `p`, which must have that many bytes; ByteReader reads the fields
// of a record one after another, as ByteWriter writes them. Usable in
// constant expressions, so that a record's reader can be run against its
// writer at compile time (see iconrecords.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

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

// The fields of a record, from its first byte on. The caller sees that the
// bytes hold the whole record (a reader is never asked past their end).
class ByteReader {
public:
    constexpr explicit ByteReader(std::span<const std::uint8_t> in) noexcept : m_in(in) {}

    constexpr std::uint8_t u8() noexcept { return m_in[m_pos++]; }
    constexpr std::uint16_t u16() noexcept
    {
        const std::uint8_t low = u8();
        return static_cast<std::uint16_t>(low | (u8() << 8));
    }
    constexpr std::uint32_t u32() noexcept
    {
        const std::uint32_t low = u16();
        return low | (static_cast<std::uint32_t>(u16()) << 16);
    }
    constexpr std::int32_t i32() noexcept { return static_cast<std::int32_t>(u32()); }
    constexpr std::uint16_t be16() noexcept
    {
        const std::uint8_t high = u8();
        return static_cast<std::uint16_t>((high << 8) | u8());
    }
    constexpr std::uint32_t be32() noexcept
    {
        const std::uint32_t high = be16();
        return (high << 16) | be16();
    }

    constexpr std::size_t position() const noexcept { return m_pos; }

private:
    std::span<const std::uint8_t> m_in;
    std::size_t m_pos = 0;
};

namespace bytereader_check {
constexpr unsigned char kSample[] = {0x12, 0x34, 0x56, 0xF8};
static_assert(le16(kSample) == 0x3412u && be16(kSample) == 0x1234u);
static_assert(le32(kSample) == 0xF8563412u && be32(kSample) == 0x123456F8u);
static_assert([] {
    ByteReader little(kSample);
    ByteReader big(kSample);
    ByteReader mixed(kSample);
    return little.u32() == 0xF8563412u && big.be32() == 0x123456F8u && mixed.u8() == 0x12 && mixed.u16() == 0x5634
        && mixed.position() == 3;
}());
} // namespace bytereader_check

} // namespace mozario::detail
