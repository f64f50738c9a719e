// A 32x32 grid of colour values, addressed (x, y): x the column from the left,
// y the row from the top.
#pragma once

#include "encoder/color.h"

#include <array>
#include <cstddef>

namespace mozario {

inline constexpr int kIconSide = 32;
inline constexpr std::size_t kIconPixels = kIconSide * kIconSide;

struct PixelGrid {
    std::array<ColorValue, kIconPixels> values{};

    ColorValue& at(int x, int y) { return values[index(x, y)]; }
    ColorValue at(int x, int y) const { return values[index(x, y)]; }

    static constexpr std::size_t index(int x, int y)
    {
        return static_cast<std::size_t>(y) * kIconSide + static_cast<std::size_t>(x);
    }
};

// One flag per pixel, indexed like PixelGrid: true = transparent.
using PixelMask = std::array<bool, kIconPixels>;

} // namespace mozario
