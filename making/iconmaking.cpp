/*
 * Draws a picture into the 32-unit views and turns a view into icon file bytes. makeIconFile
 * settles the transparent colour, then either sends the work to makeIconSetFile or builds a single
 * 32 x 32 entry from a view, through an image list for 16 colours and through a PixelGrid for 256.
 * loadOptionsFor runs ahead of all that: it predicts which stretches and which corner region the
 * drawing will ask for, so it must follow the same choice of sides, framings and views.
 */
#include "making/iconmaking.h"

#include "encoder/ico256.h"
#include "imaging/bytes.h"
#include "imaging/failure.h"
#include "imaging/icon16.h"
#include "imaging/setup.h"
#include "making/framing.h"
#include "making/iconset.h"

#include <QString>

#include <algorithm>
#include <limits>
#include <vector>

namespace mozario::making {

imaging::Surface cropView(const imaging::Picture& picture, ColorValue face)
{
    imaging::Surface view(kIconSide, kIconUnitPixels, face);
    view.setPicture(picture);
    return view;
}

imaging::Surface shrunkView(const imaging::Picture& picture, ColorValue face)
{
    imaging::Surface view = cropView(picture, face);
    view.PaintPicture(picture, 0.0f, 0.0f, kViewUnits, kViewUnits);
    return view;
}

// Unlike shrunkView, this does not start from cropView, so no unscaled picture lies beneath the
// stretched one.
imaging::Surface zoomView(const imaging::Picture& picture, ColorValue face)
{
    imaging::Surface zoom(kIconSide, kZoomUnitPixels, face);
    zoom.Cls();
    zoom.PaintPicture(picture, 0.0f, 0.0f, kViewUnits, kViewUnits);
    return zoom;
}

imaging::Surface sourceView(const imaging::Picture& picture, SourceView view, ColorValue face)
{
    return view == SourceView::Crop ? cropView(picture, face) : shrunkView(picture, face);
}

ColorValue pickColor(const imaging::Surface& zoom, QPointF position)
{
    const ColorValue picked = zoom.Point(static_cast<float>(position.x()), static_cast<float>(position.y()));
    // Point answers kNoColor for a position outside the view, and that must not go on as if it
    // were a colour to make transparent.
    if (picked == kNoColor) {
        imaging::fail(QStringLiteral("スポイトの位置 %1,%2 がズーム表示の外です").arg(position.x()).arg(position.y()));
    }
    return picked;
}

imaging::Picture makeIcon(imaging::ImageList& imageList, const imaging::Picture& viewImage,
                          std::optional<ColorValue> transparent)
{
    // Emptying the list first makes the added image number 1, the index that is extracted at the
    // end, even when the caller reuses the list.
    imageList.ListImages().Clear();
    imageList.ListImages().Add(viewImage);
    if (transparent) {
        imageList.setMaskColor(*transparent);
        imageList.setUseMaskColor(true);
    } else {
        // A reused list may still have its mask switched on from an earlier icon, so it is
        // switched off explicitly.
        imageList.setUseMaskColor(false);
    }
    return imageList.ListImages()(1).ExtractIcon();
}

PixelGrid readGrid(const imaging::Surface& view)
{
    PixelGrid grid;
    for (int x = 0; x < kIconSide; ++x) {
        for (int y = 0; y < kIconSide; ++y)
            grid.at(x, y) = view.Point(static_cast<float>(x), static_cast<float>(y));
    }
    return grid;
}

QByteArray ico256Bytes(const PixelGrid& grid, std::optional<ColorValue> transparent, const Palette& palette)
{
    return imaging::toByteArray(encodeIco256(grid, transparent, palette));
}

imaging::LoadOptions loadOptionsFor(const IconChoices& choices)
{
    // An empty size makes stretchAt return nothing, so only the stretches that do not depend on
    // the picture's shape are kept.
    return loadOptionsFor(choices, QSize());
}

imaging::LoadOptions loadOptionsFor(const IconChoices& choices, QSize pictureSize)
{
    const std::vector<int> sides = sidesOf(choices);
    imaging::LoadOptions options;
    // Drops the default stretches, so that the list holds only what these choices draw.
    options.stretches.clear();
    auto keep = [&options](QSize size) {
        if (std::find(options.stretches.begin(), options.stretches.end(), size) == options.stretches.end())
            options.stretches.push_back(size);
    };
    int largest = 0;
    for (int side : sides)
        largest = std::max(largest, side);
    for (ColorCount depth : depthsOf(choices)) {
        const Framing framing = framingFor(choices, depth);
        // A threshold at the largest qint64 is never exceeded by a pixel count, which is how a
        // trimmed picture comes to be read whole.
        if (framing.trim && choices.view == SourceView::Shrink)
            options.streamAbovePixels = std::numeric_limits<qint64>::max();
        for (int side : sides) {
            if (framing.plain() || choices.view == SourceView::Crop) {
                keep(QSize(side, side));
                continue;
            }
            // The header's size may be the picture's before a quarter turn, so both orientations
            // are kept: 300 x 200 contained in 32 gives 32 x 21 and 21 x 32.
            for (const QSize size : {pictureSize, pictureSize.transposed()}) {
                if (const std::optional<QSize> stretch = stretchAt(size, framing, side))
                    keep(*stretch);
            }
        }
    }
    // A crop view takes unscaled pixels from the top-left corner, so the largest side covers the
    // smaller ones too.
    options.topLeft = QSize(largest, largest);
    if (choices.pick) {
        const int zoomSide = kIconSide * kZoomUnitPixels;
        options.stretches.emplace_back(zoomSide, zoomSide);
    }
    return options;
}

QByteArray makeIconFile(const imaging::Picture& picture, const IconChoices& choices, const Palette& palette,
                        const OwnSources& sources)
{
    const ColorValue face = imaging::defaultFaceColor();
    std::optional<ColorValue> transparent = choices.transparent;
    // A pick replaces any transparent colour already in the choices. It reads the main picture,
    // not a side's own source.
    if (choices.pick)
        transparent = pickColor(zoomView(picture, face), *choices.pick);

    // The view route makes one entry of 32 x 32 without alpha, so each condition rules out
    // something it cannot express: true colour, a cursor, several depths, other sizes, a framing
    // that is not plain, or separate sources. Framing is not asked about for a crop, which does
    // not use it.
    const bool windowFile = choices.colors != ColorCount::Rgba && !choices.cursor && depthsOf(choices).size() == 1
        && (choices.sizes.empty() || choices.sizes == std::vector<int>{kIconSide})
        && (choices.view == SourceView::Crop || framingFor(choices, choices.colors).plain()) && sources.empty();
    if (!windowFile)
        return makeIconSetFile(picture, choices, transparent, palette, sources);

    const imaging::Surface view = sourceView(picture, choices.view, face);
    if (choices.colors == ColorCount::Colors16) {
        imaging::ImageList imageList;
        return imaging::ico16Bytes(makeIcon(imageList, view.Image(), transparent));
    }
    return ico256Bytes(readGrid(view), transparent, palette);
}

} // namespace mozario::making
