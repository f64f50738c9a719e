// Helpers shared by the encoder tests: reading little-endian fields out of an
// encoded file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace mozario::test {

// The unsigned little-endian integer of `size` bytes at `offset`.
inline std::uint32_t fieldAt(std::span<const std::uint8_t> file, std::size_t offset, std::size_t size)
{
    std::uint32_t v = 0;
    for (std::size_t i = size; i-- > 0;)
        v = (v << 8) | file[offset + i];
    return v;
}

struct HeaderField {
    std::size_t offset;
    std::size_t size;
    std::uint32_t value;
    const char* name;
};

} // namespace mozario::test
