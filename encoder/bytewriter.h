// Little-endian writers for the icon encoders. Every record of a file is put
// down field by field through these, never by copying a struct's memory, so
// the bytes do not depend on the compiler's layout or the host's byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace mozario::detail {

class ByteWriter {
public:
    explicit ByteWriter(std::span<std::uint8_t> out) : m_out(out) {}

    void u8(std::uint8_t v) { m_out[m_pos++] = v; }
    void u16(std::uint16_t v)
    {
        u8(static_cast<std::uint8_t>(v & 0xFFu));
        u8(static_cast<std::uint8_t>(v >> 8));
    }
    void u32(std::uint32_t v)
    {
        u16(static_cast<std::uint16_t>(v & 0xFFFFu));
        u16(static_cast<std::uint16_t>(v >> 16));
    }
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void bytes(std::span<const std::uint8_t> v)
    {
        for (std::uint8_t b : v)
            u8(b);
    }

    std::size_t position() const { return m_pos; }

private:
    std::span<std::uint8_t> m_out;
    std::size_t m_pos = 0;
};

} // namespace mozario::detail
