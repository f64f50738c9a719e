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
#include "making/choices.h"

#include <QByteArray>
#include <QPoint>
#include <QPointF>
#include <QSize>

#include <optional>
#include <vector>

namespace mozario::making {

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
