// The icon file that the window would save for a picture, made without the
// window: the picture is drawn into surfaces exactly as the window draws its
// views, the 16-colour icon goes through the image list and the platform's
// picture saver bytes, the 256-colour file through the view's pixel reads and
// the encoder.
#pragma once

#include "encoder/color.h"
#include "encoder/palette.h"
#include "platform/picture.h"

#include <QByteArray>
#include <QPointF>

#include <optional>

namespace mozario::convert {

// The view the icon is made from, numbered like the window's 作成 buttons.
enum class SourceView { Crop = 0, Shrink = 1 };

enum class ColorCount { Colors256, Colors16 };

// The transparent colour right after a picture is shown: light grey.
inline constexpr ColorValue kDefaultTransparent = 0xC0C0C0;

struct IconChoices {
    SourceView view = SourceView::Shrink;
    ColorCount colors = ColorCount::Colors256;
    // The transparent colour; none switches transparency off.
    std::optional<ColorValue> transparent = kDefaultTransparent;
    // When set, the transparent colour is the zoom view's pixel read at this
    // position in scale units (as the dropper takes it) instead.
    std::optional<QPointF> pick;
};

// The bytes of the icon file for `picture`; `palette` is the fixed palette
// (buildPalette). Throws platform::PlatformError when the platform fails, and
// when a pick lies outside the zoom view.
QByteArray makeIconFile(const platform::Picture& picture, const IconChoices& choices,
                        const Palette& palette);

} // namespace mozario::convert
