// Icon making without the window: a picture drawn into the views as the
// window draws them, the icon made from a view through the image list with a
// transparency choice, and the bytes of the 256- and 16-colour files. The
// window, mozario-convert, the fuzzer and the benchmark all make icons here.
#pragma once

#include "encoder/color.h"
#include "encoder/palette.h"
#include "encoder/pixelgrid.h"
#include "imaging/imagelist.h"
#include "imaging/loader.h"
#include "imaging/picture.h"
#include "imaging/product.h"
#include "imaging/surface.h"
#include "making/framing.h"

#include <QByteArray>
#include <QPoint>
#include <QPointF>
#include <QSize>

#include <optional>
#include <vector>

namespace mozario::making {

// The view the icon is made from, numbered like the window's 作成 buttons.
enum class SourceView { Crop = 0, Shrink = 1 };

// 256 colours (the fixed palette), 16 colours, or true colour with alpha.
enum class ColorCount { Colors256, Colors16, Rgba };

// The transparent colour right after a picture is shown.
inline constexpr ColorValue kDefaultTransparent = kLightGrey;

struct IconChoices {
    SourceView view = SourceView::Shrink;
    ColorCount colors = ColorCount::Colors256;
    // The transparent colour; none switches transparency off.
    std::optional<ColorValue> transparent = kDefaultTransparent;
    // When set, the transparent colour is the zoom view's pixel read at this
    // position in scale units (as the dropper takes it) instead.
    std::optional<QPointF> pick;
    // The sides of the entries to write (see iconset.h); empty: the default
    // for the colours, 32 alone for 256 and 16 colours.
    std::vector<int> sizes;
    // When set, a cursor with its hot spot at this point of the 32x32 grid.
    std::optional<QPoint> cursor;
    // Every depth written when there are several (each size in each of
    // them); empty: `colors` alone.
    std::vector<ColorCount> depths;
    // With several depths: the true-colour entries keep the picture's alpha
    // alone, the transparent colour going to 256 and 16 colours.
    bool rgbaKeepsAlpha = false;
    // How the shrunk view lays the picture on each side (framing.h); none:
    // contain for true colour, squeeze (the window's view) for 256 and 16
    // colours.
    std::optional<Fit> fit;
    bool trim = false;
    double padding = 0.0; // percent of each side
    bool sharpen = false; // true-colour entries of 48 and below
};

// The depths written, deepest first.
std::vector<ColorCount> depthsOf(const IconChoices& choices);

// The framing of the entries of `depth`.
Framing framingFor(const IconChoices& choices, ColorCount depth);

// The sides written: choices.sizes, or the default of the depths (that of
// true colour when it is among them).
std::vector<int> sidesOf(const IconChoices& choices);

// The views over `face` (the window's background colour): the crop view
// shows the picture unscaled from the top-left, the shrunk view has the whole
// picture stretched over that, and the zoom view is cleared and has the whole
// picture stretched over it at six pixels a unit.
imaging::Surface cropView(const imaging::Picture& picture, ColorValue face);
imaging::Surface shrunkView(const imaging::Picture& picture, ColorValue face);
imaging::Surface zoomView(const imaging::Picture& picture, ColorValue face);
imaging::Surface sourceView(const imaging::Picture& picture, SourceView view, ColorValue face);

// The colour the dropper takes from the zoom view at `position` (scale
// units); throws imaging::Failure for a position outside the view.
ColorValue pickColor(const imaging::Surface& zoom, QPointF position);

// The icon of a 32x32 view image through `imageList`: the list is emptied,
// the image added, the mask set from the transparency choice (none: no mask),
// and the icon extracted.
imaging::Picture makeIcon(imaging::ImageList& imageList, const imaging::Picture& viewImage,
                          std::optional<ColorValue> transparent);

// The 32x32 pixel reads of a view, as the 256-colour writer takes them.
PixelGrid readGrid(const imaging::Surface& view);

// The 256-colour file of a grid.
QByteArray ico256Bytes(const PixelGrid& grid, std::optional<ColorValue> transparent, const Palette& palette);

// What the loader must keep of a large picture for these choices: the
// top-left region and the stretches that the views of every chosen size (and
// the zoom view, for a pick) draw. A fitted view's stretches depend on the
// picture's size: given `pictureSize` (as the file's header tells it, either
// way round), those are kept too. A trimmed view reads the picture's pixels,
// so with --trim the picture is read whole.
imaging::LoadOptions loadOptionsFor(const IconChoices& choices);
imaging::LoadOptions loadOptionsFor(const IconChoices& choices, QSize pictureSize);

// The whole way from a picture to the bytes of the icon file that the window
// would save with the same choices; `palette` is the fixed palette. Choices
// the window does not have (true colour, other sizes, a cursor) give the file
// of makeIconSetFile (iconset.h). Throws
// imaging::Failure when the platform fails or a pick lies outside the
// zoom view.
// `sources`: the pictures of the sizes that have their own (framing.h).
QByteArray makeIconFile(const imaging::Picture& picture, const IconChoices& choices, const Palette& palette,
                        const OwnSources& sources = {});

} // namespace mozario::making
