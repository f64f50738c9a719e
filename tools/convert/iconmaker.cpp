#include "tools/convert/iconmaker.h"

#include "encoder/ico256.h"
#include "encoder/pixelgrid.h"
#include "platform/controls.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/imagelist.h"
#include "platform/surface.h"

#include <QString>

namespace mozario::convert {

namespace {

// Scale units of a view's side, and the pixels of one unit in the 32x32 views
// and in the zoom view.
constexpr float kViewUnits = static_cast<float>(kIconSide);
constexpr int kIconUnitPixels = 1;
constexpr int kZoomUnitPixels = 6;

// The colour the dropper takes from the zoom view at `position`.
ColorValue pickFromZoomView(const platform::Picture& picture, QPointF position, ColorValue face)
{
    platform::Surface zoom(kIconSide, kZoomUnitPixels, face);
    zoom.Cls();
    zoom.PaintPicture(picture, 0.0f, 0.0f, kViewUnits, kViewUnits);
    const ColorValue picked = zoom.Point(static_cast<float>(position.x()), static_cast<float>(position.y()));
    if (picked == kNoColor) {
        throw platform::PlatformError(QStringLiteral("スポイトの位置 %1,%2 がズーム表示の外です")
                                          .arg(position.x())
                                          .arg(position.y()));
    }
    return picked;
}

} // namespace

QByteArray makeIconFile(const platform::Picture& picture, const IconChoices& choices, const Palette& palette)
{
    const ColorValue face = platform::defaultFaceColor();

    // Picture2(0) shows the picture unscaled; Picture2(1) has it stretched
    // over the whole area on top of that.
    platform::Surface view(kIconSide, kIconUnitPixels, face);
    view.setPicture(picture);
    if (choices.view == SourceView::Shrink)
        view.PaintPicture(picture, 0.0f, 0.0f, kViewUnits, kViewUnits);

    std::optional<ColorValue> transparent = choices.transparent;
    if (choices.pick)
        transparent = pickFromZoomView(picture, *choices.pick, face);

    if (choices.colors == ColorCount::Colors16) {
        platform::ImageList imageList;
        imageList.ListImages().Clear();
        imageList.ListImages().Add(view.Image());
        if (transparent) {
            imageList.setMaskColor(*transparent);
            imageList.setUseMaskColor(true);
        } else {
            imageList.setUseMaskColor(false);
        }
        return platform::ico16Bytes(imageList.ListImages()(1).ExtractIcon());
    }

    PixelGrid grid;
    for (int x = 0; x < kIconSide; ++x) {
        for (int y = 0; y < kIconSide; ++y)
            grid.at(x, y) = view.Point(static_cast<float>(x), static_cast<float>(y));
    }
    const Ico256File file = encodeIco256(grid, transparent, palette);
    return QByteArray(reinterpret_cast<const char*>(file.data()), static_cast<qsizetype>(file.size()));
}

} // namespace mozario::convert
