// Pictures come in as sRGB. A picture that carries a colour space (an
// embedded ICC profile, PNG gAMA/cHRM, a HEIF nclx box, a JPEG XL colour
// encoding) is converted to sRGB when it is loaded; an untagged picture is
// taken to be sRGB and keeps its bytes exactly, and so does one tagged as
// sRGB. A colour space that Qt cannot apply (LUT-based or CMYK profiles,
// HDR transfer curves) leaves the pixels as they are: never a failure.
#pragma once

#include <QColorSpace>
#include <QColorTransform>
#include <QImage>

#include <optional>

namespace mozario::imaging {

// The transform from `space` to sRGB, or none when pixels in `space` stay as
// they are (no colour space, sRGB itself, or one Qt cannot apply). A reader
// that delivers a picture a few rows at a time takes the transform once and
// applies it to every row with applyToSrgb.
std::optional<QColorTransform> transformToSrgb(const QColorSpace& space);

// Applies `toSrgb` to `image` in place: a whole picture, a band of rows or a
// single row (a QImage over the row's own memory). Any format, every one at
// 16 bits or more and rounded once at the end: indexed images have their
// colour table converted; 16-bit and floating-point images are
// converted at their own precision; every other format is first made
// Format_ARGB32 (straight alpha, which the transform keeps). Colours outside
// sRGB clip. Throws Failure if memory runs out.
void applyToSrgb(QImage& image, const QColorTransform& toSrgb);

// `image` in sRGB, by the rules above. The result carries no colour space
// (untagged means sRGB) unless its own was one Qt cannot apply.
QImage toSrgb(QImage image);

// The colour space that coding-independent code points (ITU-T H.273, as in
// a HEIF/AVIF nclx box) name, or an invalid one if Qt cannot apply it.
// Primaries 1 (BT.709, sRGB), 4-12 and 22; transfer characteristics 8
// (linear), 4 and 5 (gamma 2.2 and 2.8) and 13 (sRGB). The BT.709 family of
// transfer characteristics (1, 6, 7, 14, 15), which Qt cannot express, is
// taken as sRGB's curve: the primaries are converted, the tones kept.
// "Unspecified" (2) is sRGB's value. PQ, HLG and the logarithmic curves
// cannot be applied.
QColorSpace colorSpaceFromCicp(int primaries, int transfer);

} // namespace mozario::imaging
