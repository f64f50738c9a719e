/*
 * Builds the fixed palette once as a compile-time constant, which filling, recognising and
 * matching all share. A caller's palette gets a copy of it plus the same colours as file records.
 * Matching either scans any list in full or looks up a table made from the constant; both must
 * give the same index, ties included.
 */
#include "encoder/palette.h"

#include "encoder/nearestcolor.h"

#include <algorithm>

namespace mozario {
namespace {

// The 20 static colours at 0..9 and 246..255.
constexpr std::array<ColorValue, 10> kLowStatic = {
    0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xC0C0C0, 0xC0DCC0, 0xF0CAA6,
};
constexpr std::array<ColorValue, 10> kHighStatic = {
    0xF0FBFF, 0xA4A0A0, 0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF,
};

// Red sits in the low byte: i = 10 gives red 64, green 32, blue 0, so 0x002040.
constexpr ColorValue cubeColor(int i) noexcept
{
    const int red = 32 * (i % 8);
    const int green = 32 * ((i / 8) % 8);
    const int blue = 64 * (i / 64);
    return red + 256 * green + 65536 * blue;
}

constexpr std::array<ColorValue, kPaletteSize> fixedColors() noexcept
{
    std::array<ColorValue, kPaletteSize> colors{};
    for (std::size_t i = 0; i < kPaletteSize; ++i) {
        if (i < kLowStatic.size())
            colors[i] = kLowStatic[i];
        else if (i >= kPaletteSize - kHighStatic.size())
            colors[i] = kHighStatic[i - (kPaletteSize - kHighStatic.size())];
        else
            colors[i] = cubeColor(static_cast<int>(i));
    }
    return colors;
}

constexpr std::array<ColorValue, kPaletteSize> kFixedColors = fixedColors();

} // namespace

void buildPalette(Palette& palette) noexcept
{
    palette.palColors = kFixedColors;
    for (std::size_t i = 0; i < kPaletteSize; ++i) {
        const ColorValue c = palette.palColors[i];
        RgbQuad& q = palette.palQuads[i];
        q.rgbBlue = static_cast<std::uint8_t>(blueOf(c));
        q.rgbGreen = static_cast<std::uint8_t>(greenOf(c));
        q.rgbRed = static_cast<std::uint8_t>(redOf(c));
        q.rgbReserved = 0;
    }
}

bool isFixedPalette(std::span<const ColorValue> colors) noexcept
{
    // The four-iterator form compares lengths too, so a shorter list, even an empty one, is not a
    // match.
    return std::equal(colors.begin(), colors.end(), kFixedColors.begin(), kFixedColors.end());
}

std::size_t nearestFixedIndex(ColorValue c)
{
    static constexpr auto kTable = makeNearestColorTable<kFixedColors>();
    return kTable.nearest(c);
}

std::size_t nearestColorIndex(ColorValue c, std::span<const ColorValue> colors) noexcept
{
    const int red = redOf(c);
    const int green = greenOf(c);
    const int blue = blueOf(c);
    std::size_t best = 0;
    int bestDistance = 0x7FFFFFFF;
    for (std::size_t k = 0; k < colors.size(); ++k) {
        const int db = blueOf(colors[k]) - blue;
        const int dg = greenOf(colors[k]) - green;
        const int dr = redOf(colors[k]) - red;
        const int d = db * db + dg * dg + dr * dr;
        // Strictly less keeps the lowest index on a tie: 0x800000 is both entry 4 and cube entry
        // 128, and 4 wins. An empty list returns 0.
        if (d < bestDistance) {
            best = k;
            bestDistance = d;
        }
    }
    return best;
}

} // namespace mozario
