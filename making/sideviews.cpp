/*
 * Reads a picture into the pixels of one icon side, in two ways. paletteView paints it on a
 * Surface over the face colour and reads back one colour a unit, while rgbaView takes the
 * picture's own pixels with their alpha and has pixelsOf copy them.
 */
#include "making/sideviews.h"

#include "imaging/failure.h"
#include "imaging/reasons.h"
#include "imaging/surface.h"

#include <QImage>

#include <algorithm>

namespace mozario::making {

namespace {

// The straight-alpha pixels of an ARGB32 image, `side` x `side` from its
// top-left; past the image's edge fully transparent (black, alpha 0).
IconPixels pixelsOf(const QImage& image, int side)
{
    IconPixels p(side, 0);
    // IconPixels starts out opaque, so the alpha is cleared first; whatever the image does not
    // reach then stays transparent.
    std::fill(p.alpha.begin(), p.alpha.end(), std::uint8_t{0});
    const int width = std::min(side, image.width());
    const int height = std::min(side, image.height());
    for (int y = 0; y < height; ++y) {
        // The cast holds for 32-bit straight-alpha rows only. A premultiplied image would give
        // colours that are too dark wherever alpha is partial.
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            const std::size_t i = p.index(x, y);
            p.alpha[i] = static_cast<std::uint8_t>(qAlpha(row[x]));
            // Depends on the alpha stored on the line before: colours under alpha 0 become black,
            // the same as the pixels past the edge.
            p.colors[i] = p.alpha[i] == 0 ? 0 : imaging::colorValueFromRgb(row[x]);
        }
    }
    return p;
}

} // namespace

IconPixels paletteView(const imaging::Picture& picture, SourceView view, int side, ColorValue face)
{
    imaging::Surface surface(side, kIconUnitPixels, face);
    surface.setPicture(picture);
    // setPicture has already laid the picture unscaled, which is the crop view. Shrink paints the
    // whole picture over that, squeezed to the square.
    if (view == SourceView::Shrink)
        surface.PaintPicture(picture, 0.0f, 0.0f, static_cast<float>(side), static_cast<float>(side));
    IconPixels p(side, 0);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x)
            p.colors[p.index(x, y)] = surface.Point(static_cast<float>(x), static_cast<float>(y));
    }
    return p;
}

IconPixels rgbaView(const imaging::Picture& picture, SourceView view, int side)
{
    if (picture.isEmpty())
        imaging::fail(QStringLiteral("画像がありません"));
    // The crop may come back smaller than asked for, and pixelsOf fills up the rest.
    if (view == SourceView::Crop)
        return pixelsOf(picture.topLeft(QSize(side, side)), side);
    const QImage stretched = picture.stretched(QSize(side, side));
    if (stretched.isNull())
        imaging::fail(imaging::reasons::outOfMemoryForDrawing());
    return pixelsOf(stretched, side);
}

} // namespace mozario::making
