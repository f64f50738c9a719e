// Icons and cursors of several sizes: the entries of each size (the per-size
// views of sideviews.h, or the fitted drawings of framing.h), the true-colour
// (straight alpha) pixels, PNG entries, and the file of all the entries
// through the encoder's icon writer.
//
// For 256 and 16 colours each size N has the window's views drawn at N units
// of one pixel over the face colour (crop: the picture unscaled from the
// top-left; shrink: the whole picture stretched over that), with the fixed
// palette or the 16 colours as in the 32x32 files. For true colour the views
// keep the picture's alpha: shrink is the whole picture stretched to N x N
// (averaged premultiplied in linear light), crop its top-left N x N pixels,
// fully transparent past the picture's edge.
#pragma once

#include "encoder/iconfile.h"
#include "encoder/palette.h"
#include "making/choices.h"
#include "making/framing.h"
#include "making/sideviews.h"

#include <QByteArray>
#include <QPoint>

#include <optional>
#include <vector>

namespace mozario::making {

// True-colour icon entries of this side and more are PNG; smaller ones, every
// entry of a cursor and an entry whose every pixel is transparent, bitmaps.
inline constexpr int kFirstPngSide = 96;

// Makes exactly the pixels of colour `transparent` fully transparent (alpha 0).
void applyTransparent(IconPixels& pixels, std::optional<ColorValue> transparent);

// The pixels as an 8-bit RGBA PNG (colour type 6), fully transparent pixels
// black; throws imaging::Failure if the PNG cannot be made.
std::vector<std::uint8_t> pngBytes(const IconPixels& pixels);

// The colours as an 8-bit RGB PNG (colour type 2, no alpha channel), the
// alpha ignored: for stores that refuse any alpha channel, the pixels
// flattened first. Throws imaging::Failure if the PNG cannot be made.
std::vector<std::uint8_t> rgbPngBytes(const IconPixels& pixels);

// The hot spot (x, y) of the 32x32 grid in an entry of side N: the entry's
// pixel under the centre of the grid's pixel (3,5 at 48 gives 5,8).
HotSpot hotSpotAt(QPoint gridPoint, int side) noexcept;

// The file of every chosen size (sidesOf) in every chosen depth (depthsOf),
// as an icon or, with choices.cursor, as a cursor. One depth keeps the order
// of the sizes; several are written largest size first, the deeper depth
// first within a size. The shrunk view draws each side through an
// EntryDrawing (framing.h) of the depth's framing, `sources` giving sizes
// their own pictures. `transparent` is the transparent colour already
// resolved (a pick taken). Throws imaging::Failure.
QByteArray makeIconSetFile(const imaging::Picture& picture, const IconChoices& choices,
                           std::optional<ColorValue> transparent, const Palette& palette,
                           const OwnSources& sources = {});

} // namespace mozario::making
