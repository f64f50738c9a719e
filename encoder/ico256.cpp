#include "encoder/ico256.h"

#include "encoder/iconfile.h"

#include <algorithm>
#include <array>
#include <cassert>

namespace mozario {

Ico256File encodeIco256(const PixelGrid& grid, std::optional<ColorValue> transparent,
                        const Palette& palette)
{
    IconPixels pixels = iconPixelsOf(grid);
    if (transparent) {
        for (std::size_t i = 0; i < kIconPixels; ++i)
            pixels.alpha[i] = grid.values[i] == *transparent ? 0 : 255;
    }
    const std::array<IconEntry, 1> entries = {IconEntry::palette256(std::move(pixels), palette)};
    const std::vector<std::uint8_t> bytes = encodeIconFile(entries, IconFileType::Icon);
    assert(bytes.size() == kIco256FileBytes);
    Ico256File out{};
    std::copy_n(bytes.begin(), out.size(), out.begin());
    return out;
}

} // namespace mozario
