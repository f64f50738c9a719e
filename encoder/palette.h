// The fixed 256-colour palette that every 256-colour icon file carries.
//
// Entries 10..245 are a cube of 8 reds x 8 greens x 4 blues in index order
// (red = 32*(i%8), green = 32*((i/8)%8), blue = 64*(i/64)); entries 0..9 and
// 246..255 hold the 20 static colours of the system palette instead.
// The palette is kept twice: as colour values for matching (palColors) and as
// the RGBQUAD records that the file stores (palQuads).
#pragma once

#include "encoder/color.h"

#include <array>
#include <cstdint>
#include <span>

namespace mozario {

struct RgbQuad {
    std::uint8_t rgbBlue = 0;
    std::uint8_t rgbGreen = 0;
    std::uint8_t rgbRed = 0;
    std::uint8_t rgbReserved = 0;

    constexpr bool operator==(const RgbQuad&) const = default;
};

inline constexpr std::size_t kPaletteSize = 256;
inline constexpr std::size_t kRgbQuadBytes = 4;

struct Palette {
    std::array<ColorValue, kPaletteSize> palColors{};
    std::array<RgbQuad, kPaletteSize> palQuads{};
};

// Fills both tables of the fixed palette. Cannot fail.
void buildPalette(Palette& palette) noexcept;

// The index of the colour nearest to `c` by the plain sum of squared channel
// differences; among equally near entries the lowest index wins. Only the low
// 24 bits of `c` take part.
std::size_t nearestColorIndex(ColorValue c, std::span<const ColorValue> colors) noexcept;

// Whether `colors` are the fixed palette's colours, in its order.
bool isFixedPalette(std::span<const ColorValue> colors) noexcept;

// nearestColorIndex(c, palette.palColors) for the fixed palette, looked up in a
// table of the entries near each part of the colour cube (nearestcolor.h),
// built at its first use.
std::size_t nearestFixedIndex(ColorValue c);

} // namespace mozario
