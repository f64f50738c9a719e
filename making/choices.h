// What an icon is made with, shared by every unit of making/: the view it is
// made from, its colours, its sizes, how the shrunk view lays the picture on
// each side (the framing), and the pictures given for sizes of their own.
// The units depend on it and on each other one way only:
//   choices  <-  sideviews  <-  framing  <-  iconset  <-  iconmaking  <-  platformsets
#pragma once

#include "encoder/color.h"
#include "encoder/pixelgrid.h"
#include "imaging/picture.h"
#include "imaging/product.h"

#include <QPoint>
#include <QPointF>

#include <array>
#include <map>
#include <optional>
#include <vector>

namespace mozario::making {

// The view the icon is made from, numbered like the window's 作成 buttons.
enum class SourceView { Crop = 0, Shrink = 1 };

// 256 colours (the fixed palette), 16 colours, or true colour with alpha.
enum class ColorCount { Colors256, Colors16, Rgba };

enum class Fit { Contain, Cover, Squeeze };

// How the shrunk view lays a picture on each side (framing.h).
struct Framing {
    Fit fit = Fit::Squeeze;
    bool trim = false;
    double padding = 0.0; // percent of the side left empty on every side
    bool sharpen = false;

    // The window's own view: the whole picture squeezed into the square.
    bool plain() const noexcept { return fit == Fit::Squeeze && !trim && padding == 0.0; }
};

// The transparent colour right after a picture is shown.
inline constexpr ColorValue kDefaultTransparent = kLightGrey;

// The sides an entry may have.
inline constexpr std::array<int, 10> kEntrySides = {16, 20, 24, 32, 40, 48, 64, 96, 128, 256};

// The hot spot that a cursor takes when none is given: the centre of the
// 32x32 grid, where the check area's pointer has it.
inline constexpr QPoint kDefaultHotSpot{kIconSide / 2, kIconSide / 2};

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

// The pictures given for sizes of their own (--source), by side.
using OwnSources = std::map<int, imaging::Picture>;

bool isEntrySide(int side) noexcept;

// The entries written when no sizes are chosen: 32 for 256 and 16 colours,
// 16, 24, 32, 48, 64 and 256 for true colour.
std::vector<int> defaultSides(ColorCount colors);

// The depths written, deepest first.
std::vector<ColorCount> depthsOf(const IconChoices& choices);

// The framing of the entries of `depth`.
Framing framingFor(const IconChoices& choices, ColorCount depth);

// The sides written: choices.sizes, or the default of the depths (that of
// true colour when it is among them).
std::vector<int> sidesOf(const IconChoices& choices);

} // namespace mozario::making
