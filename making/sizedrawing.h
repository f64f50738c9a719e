// Every size of one platform output drawn as the true-colour ICO entries
// are: the EntryDrawing of the true-colour framing, or the crop view's
// top-left, with the transparent colour applied. The .icns file, the folder
// sets and the app-store sets all draw through it, so that the same size is
// the same pixels in each.
#pragma once

#include "making/framing.h"
#include "making/iconset.h"
#include "making/sideviews.h"

#include <optional>

namespace mozario::making {

class SizeDrawing {
public:
    SizeDrawing(const imaging::Picture& picture, const IconChoices& choices, std::optional<ColorValue> transparent,
                const OwnSources& sources)
        : m_picture(picture),
          m_crop(choices.view == SourceView::Crop),
          m_transparent(transparent),
          m_drawing(picture, sources, framingFor(choices, ColorCount::Rgba))
    {}

    IconPixels at(int side) const
    {
        IconPixels pixels = m_crop ? rgbaView(m_picture, SourceView::Crop, side) : m_drawing.rgba(side);
        applyTransparent(pixels, m_transparent);
        return pixels;
    }

private:
    const imaging::Picture& m_picture;
    bool m_crop;
    std::optional<ColorValue> m_transparent;
    EntryDrawing m_drawing;
};

} // namespace mozario::making
