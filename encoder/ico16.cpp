/*
 * Turns a grid and its transparency mask into pixels of alpha 0 or 255 and encodes them as a lone
 * 16-colour entry.
 */
#include "encoder/ico16.h"

#include "encoder/iconfile.h"

#include <utility>

namespace mozario {

Ico16File encodeIco16(const PixelGrid& grid, const PixelMask& transparent)
{
    IconPixels pixels = iconPixelsOf(grid);
    for (std::size_t i = 0; i < kIconPixels; ++i)
        pixels.alpha[i] = transparent[i] ? 0 : 255;
    return encodeSingleEntryIcon<kIco16FileBytes>(IconEntry::colors16(std::move(pixels)));
}

} // namespace mozario
