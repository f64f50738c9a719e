/*
 * Gives alpha 0 to the grid cells equal to the transparent colour and encodes the pixels as a lone
 * palette entry; without that colour all stay opaque.
 */
#include "encoder/ico256.h"

#include "encoder/iconfile.h"

#include <utility>

namespace mozario {

Ico256File encodeIco256(const PixelGrid& grid, std::optional<ColorValue> transparent, const Palette& palette)
{
    IconPixels pixels = iconPixelsOf(grid);
    if (transparent) {
        for (std::size_t i = 0; i < kIconPixels; ++i)
            pixels.alpha[i] = grid.values[i] == *transparent ? 0 : 255;
    }
    return encodeSingleEntryIcon<kIco256FileBytes>(IconEntry::palette256(std::move(pixels), palette));
}

} // namespace mozario
