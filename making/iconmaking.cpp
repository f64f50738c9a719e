#include "making/iconmaking.h"

#include "encoder/ico256.h"
#include "making/iconset.h"
#include "imaging/bytes.h"
#include "imaging/setup.h"
#include "imaging/error.h"
#include "imaging/icon16.h"

#include <QString>

#include <algorithm>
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
    if (picked == kNoColor) {
        imaging::fail(QStringLiteral("スポイトの位置 %1,%2 がズーム表示の外です").arg(position.x()).arg(position.y()));
    }
    return picked;
}

imaging::Picture makeIcon(imaging::ImageList& imageList, const imaging::Picture& viewImage,
                           std::optional<ColorValue> transparent)
{
    imageList.ListImages().Clear();
    imageList.ListImages().Add(viewImage);
    if (transparent) {
        imageList.setMaskColor(*transparent);
        imageList.setUseMaskColor(true);
    } else {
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
    const std::vector<int> sides = choices.sizes.empty() ? defaultSides(choices.colors) : choices.sizes;
    imaging::LoadOptions options;
    options.stretches.clear();
    int largest = 0;
    for (int side : sides) {
        largest = std::max(largest, side);
        options.stretches.emplace_back(side, side);
    }
    options.topLeft = QSize(largest, largest);
    if (choices.pick) {
        const int zoomSide = kIconSide * kZoomUnitPixels;
        options.stretches.emplace_back(zoomSide, zoomSide);
    }
    return options;
}

QByteArray makeIconFile(const imaging::Picture& picture, const IconChoices& choices, const Palette& palette)
{
    const ColorValue face = imaging::defaultFaceColor();
    std::optional<ColorValue> transparent = choices.transparent;
    if (choices.pick)
        transparent = pickColor(zoomView(picture, face), *choices.pick);

    const bool windowFile = choices.colors != ColorCount::Rgba && !choices.cursor
                            && (choices.sizes.empty() || choices.sizes == std::vector<int>{kIconSide});
    if (!windowFile)
        return makeIconSetFile(picture, choices, transparent, palette);

    const imaging::Surface view = sourceView(picture, choices.view, face);
    if (choices.colors == ColorCount::Colors16) {
        imaging::ImageList imageList;
        return imaging::ico16Bytes(makeIcon(imageList, view.Image(), transparent));
    }
    return ico256Bytes(readGrid(view), transparent, palette);
}

} // namespace mozario::making
