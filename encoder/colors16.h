// The standard 16 colours that every 4-bit icon entry carries as its colour
// table (the 16-colour file of ico16.h, and the 4-bit entries of iconfile.h).
#pragma once

#include "encoder/color.h"

#include <array>
#include <cstddef>

namespace mozario {

inline constexpr std::size_t kIco16Colors = 16;

// The standard 16 colours, as colour values (0x00BBGGRR), in file order.
inline constexpr std::array<ColorValue, kIco16Colors> kIco16Palette = {
    0x000000, // black
    0x000080, // dark red
    0x008000, // dark green
    0x008080, // olive
    0x800000, // navy
    0x800080, // purple
    0x808000, // teal
    0xC0C0C0, // light grey
    0x808080, // dark grey
    0x0000FF, // red
    0x00FF00, // green
    0x00FFFF, // yellow
    0xFF0000, // blue
    0xFF00FF, // magenta
    0xFFFF00, // cyan
    0xFFFFFF, // white
};

// nearestColorIndex(c, kIco16Palette), looked up in a table (nearestcolor.h).
std::size_t nearestIco16Index(ColorValue c);

} // namespace mozario
