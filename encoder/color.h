// Colour values as the whole program passes them around: a 24-bit colour in a
// signed 32-bit integer laid out 0x00BBGGRR (red in bits 0-7, green in 8-15,
// blue in 16-23). Pixel reads give -1 for "no pixel there".
#pragma once

#include <cstdint>

namespace mozario {

using ColorValue = std::int32_t;

inline constexpr ColorValue kNoColor = -1;

constexpr int redOf(ColorValue c) noexcept
{
    return c & 0xFF;
}
constexpr int greenOf(ColorValue c) noexcept
{
    return (c >> 8) & 0xFF;
}
constexpr int blueOf(ColorValue c) noexcept
{
    return (c >> 16) & 0xFF;
}

constexpr ColorValue rgbColor(int red, int green, int blue) noexcept
{
    return static_cast<ColorValue>((red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16));
}

} // namespace mozario
