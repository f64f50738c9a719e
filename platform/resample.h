// The stretch that every view draws with: shrinking averages, per axis, the
// source area that each destination pixel covers (a box filter with
// fractional coverage at its edges) in linear light with premultiplied alpha;
// enlarging repeats the nearest source pixel.
#pragma once

#include <QImage>

namespace mozario::platform {

// The whole of `source` resampled to width x height (straight-alpha ARGB32
// result); a null image for an empty source or size, or when memory runs out.
QImage stretchImage(const QImage& source, int width, int height);

} // namespace mozario::platform
