// How a picture is laid on each side of an icon: fitted keeping its shape
// (contain), filling the side and cutting the overflow (cover) or squeezed
// into the square (squeeze, the window's view); its transparent or uniform
// border trimmed; a share of each side left empty; small sizes sharpened.
//
// The placement (the part of the picture drawn, the fit and the padding's
// share) is made once for a picture and laid on every side in whole pixels,
// so that every size frames the same part:
//   pad    = round(side * padding / 100), inner = side - 2 * pad
//   contain: the region's longer axis takes `inner`, the shorter
//            round(inner * shorter / longer) (at least 1), centred (the
//            odd pixel left of and above the picture is on the right and below)
//   cover:   the shorter axis takes `inner`, the longer
//            round(inner * longer / shorter); the middle inner x inner of that
//            stretch is drawn (the odd pixel cut on the left and top is the
//            smaller half)
//   squeeze: inner x inner
// The region is stretched by imaging/resample.h's stretch (a raster) or
// drawn by Qt's SVG renderer at the very size of the stretch (a vector
// picture), never from a raster of another size.
#pragma once

#include "encoder/iconfile.h"
#include "imaging/picture.h"
#include "making/choices.h"

#include <QPoint>
#include <QRect>
#include <QSize>

#include <map>
#include <optional>

namespace mozario::making {

// A border pixel whose alpha is below this is transparent for --trim: soft
// shadows and the anti-aliased edge of dark outlines lie above it.
inline constexpr int kTrimAlpha = 8;
// How far (in each 8-bit channel) a pixel may lie from the corners' colour
// and still be part of a uniform border.
inline constexpr int kTrimColorTolerance = 4;
// Padding is a share of each side below half of it, in percent.
inline constexpr double kMaxPaddingPercent = 50.0;
// --sharpen touches the sides of this and below.
inline constexpr int kSharpenLargestSide = 48;

// Where the picture lands on one side: the region is stretched to `stretch`,
// and its part `window` (in stretch pixels) is drawn at `at` of the side.
struct SideLayout {
    QSize stretch;
    QRect window;
    QPoint at;
};

SideLayout layoutAt(QSize region, const Framing& framing, int side) noexcept;

// The picture's bounds less its transparent border (alpha below kTrimAlpha)
// when a corner is transparent, else less its uniform border when the four
// corners are of one colour; the whole picture when nothing is to be cut,
// and an empty rectangle when nothing is left (every pixel transparent).
QRect trimmedRegion(const QImage& image);

struct Placement {
    Framing framing;
    QRect region; // the part of the picture drawn, in its pixels
};

// The placement of `picture` under `framing`. Trimming reads the whole
// picture; without it only the picture's size is used. Throws
// imaging::Failure when trimming leaves nothing.
Placement placementFor(const imaging::Picture& picture, const Framing& framing);

// The sizes of the whole-picture stretches that the placement of a
// picture of `size` draws at `side` (none when it trims, which draws from
// the picture's pixels), for the loader to keep.
std::optional<QSize> stretchAt(QSize size, const Framing& framing, int side) noexcept;

// The side x side straight-alpha drawing of the picture as placed, fully
// transparent (black, alpha 0) where the picture does not reach; sharpened
// (sharpenPixels) at the sides of kSharpenLargestSide and below when the
// framing asks for it. Throws imaging::Failure.
IconPixels drawEntry(const imaging::Picture& picture, int side, const Placement& placement);

// A light unsharp mask on the colours, in linear light, weighted by alpha so
// that transparent pixels lend no colour; alpha is kept as it is.
void sharpenPixels(IconPixels& pixels);

// Every side's drawing of one picture (and its own sources) under one
// framing, the placements made once. A source of exactly side x side is
// drawn as it is; any other is placed like the main picture, on its own.
class EntryDrawing {
public:
    EntryDrawing(const imaging::Picture& picture, const OwnSources& sources, const Framing& framing);

    bool ownSource(int side) const;

    // The side x side straight-alpha drawing (drawEntry of the picture that
    // the side takes).
    IconPixels rgba(int side) const;

    // The same over `face`, every pixel opaque: for the plain framing the
    // window's view (the shrunk view at `side` units), else the drawing
    // over the face colour alone.
    IconPixels palette(int side, ColorValue face) const;

private:
    const imaging::Picture& pictureFor(int side) const;
    const Placement& placementOf(int side) const;

    imaging::Picture m_picture;
    Placement m_placement;
    OwnSources m_sources;
    std::map<int, Placement> m_sourcePlacements;
};

} // namespace mozario::making
