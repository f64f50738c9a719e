#include "encoder/ico16.h"

#include "encoder/iconfile.h"

#include <algorithm>
#include <array>
#include <cassert>

namespace mozario {

Ico16File encodeIco16(const PixelGrid& grid, const PixelMask& transparent)
{
    IconPixels pixels = iconPixelsOf(grid);
    for (std::size_t i = 0; i < kIconPixels; ++i)
        pixels.alpha[i] = transparent[i] ? 0 : 255;
    const std::array<IconEntry, 1> entries = {IconEntry::colors16(std::move(pixels))};
    const std::vector<std::uint8_t> bytes = encodeIconFile(entries, IconFileType::Icon);
    assert(bytes.size() == kIco16FileBytes);
    Ico16File out{};
    std::copy_n(bytes.begin(), out.size(), out.begin());
    return out;
}

} // namespace mozario
