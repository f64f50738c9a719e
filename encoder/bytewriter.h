// Little-endian writers for the icon encoders (and the big-endian ones that the
// .icns records take). Every record of a file is put down field by field
// through these, never by copying a struct's memory, so the bytes do not
// depend on the compiler's layout or the host's byte order.
// The writer is usable in constant expressions, which lets the record layouts
// be checked at compile time (see iconrecords.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace mozario::detail {

class ByteWriter {
public:
    constexpr explicit ByteWriter(std::span<std::uint8_t> out) noexcept : m_out(out) {}

    constexpr void u8(std::uint8_t v) noexcept { m_out[m_pos++] = v; }
    constexpr void u16(std::uint16_t v) noexcept
    {
        u8(static_cast<std::uint8_t>(v & 0xFFu));
        u8(static_cast<std::uint8_t>(v >> 8));
    }
    constexpr void u32(std::uint32_t v) noexcept
    {
        u16(static_cast<std::uint16_t>(v & 0xFFFFu));
        u16(static_cast<std::uint16_t>(v >> 16));
    }
    constexpr void i32(std::int32_t v) noexcept { u32(static_cast<std::uint32_t>(v)); }
    constexpr void be16(std::uint16_t v) noexcept
    {
        u8(static_cast<std::uint8_t>(v >> 8));
        u8(static_cast<std::uint8_t>(v & 0xFFu));
    }
    constexpr void be32(std::uint32_t v) noexcept
    {
        be16(static_cast<std::uint16_t>(v >> 16));
        be16(static_cast<std::uint16_t>(v & 0xFFFFu));
    }
    constexpr void bytes(std::span<const std::uint8_t> v) noexcept
    {
        for (std::uint8_t b : v)
            u8(b);
    }

    constexpr std::size_t position() const noexcept { return m_pos; }
    constexpr std::size_t capacity() const noexcept { return m_out.size(); }

private:
    std::span<std::uint8_t> m_out;
    std::size_t m_pos = 0;
};

} // namespace mozario::detail
