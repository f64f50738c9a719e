// The colour that the icon tool gives to the "None" pixels of the pixel art
// before encoding, and passes as the transparent colour. The art must not use
// it for a visible pixel.
#pragma once

#include "encoder/color.h"

namespace mozario {

inline constexpr ColorValue kXpmTransparentKey = rgbColor(0xFF, 0x00, 0xFF); // magenta

} // namespace mozario
