/*
 * Settles what the icon choices leave open: depths are worked out first where sizes depend on
 * them, and explicit sizes or fit win over defaults.
 */
#include "making/choices.h"

#include <algorithm>

namespace mozario::making {

bool isEntrySide(int side) noexcept
{
    return std::find(kEntrySides.begin(), kEntrySides.end(), side) != kEntrySides.end();
}

std::vector<int> defaultSides(ColorCount colors)
{
    if (colors == ColorCount::Rgba)
        return {16, 24, 32, 48, 64, 256};
    return {kIconSide};
}

std::vector<ColorCount> depthsOf(const IconChoices& choices)
{
    if (choices.depths.empty())
        return {choices.colors};
    std::vector<ColorCount> depths;
    // Walking a fixed order sorts the result and drops duplicates: {Colors16, Rgba, Colors16}
    // gives {Rgba, Colors16}.
    for (ColorCount depth : {ColorCount::Rgba, ColorCount::Colors256, ColorCount::Colors16}) {
        if (std::find(choices.depths.begin(), choices.depths.end(), depth) != choices.depths.end())
            depths.push_back(depth);
    }
    return depths;
}

Framing framingFor(const IconChoices& choices, ColorCount depth)
{
    Framing framing;
    framing.fit = choices.fit.value_or(depth == ColorCount::Rgba ? Fit::Contain : Fit::Squeeze);
    framing.trim = choices.trim;
    framing.padding = choices.padding;
    // Palette depths are not sharpened, even when the choices ask for it.
    framing.sharpen = choices.sharpen && depth == ColorCount::Rgba;
    return framing;
}

std::vector<int> sidesOf(const IconChoices& choices)
{
    if (!choices.sizes.empty())
        return choices.sizes;
    const std::vector<ColorCount> depths = depthsOf(choices);
    // Rgba anywhere among the depths brings its six sides for all of them; Colors256 with Colors16
    // gives kIconSide alone.
    const bool rgba = std::find(depths.begin(), depths.end(), ColorCount::Rgba) != depths.end();
    return defaultSides(rgba ? ColorCount::Rgba : depths.front());
}

} // namespace mozario::making
