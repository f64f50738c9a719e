// What a picture read in bands keeps: the region and stretches that the views
// will draw, made as its rows are decoded, and when a picture is large enough
// to be read that way. The loader and the banded readers share it.
#pragma once

#include "imaging/product.h"

#include <QSize>

#include <vector>

namespace mozario::imaging {

// Pictures of more pixels than this, in JPEG and PNG files, are read in bands
// and not held whole (see picture.h).
inline constexpr qint64 kStreamAbovePixels = 4'000'000;

// What a picture read in bands keeps. The defaults are what the window and
// the 32x32 icons need: the crop view's top-left 32x32, the shrunk view's
// 32x32 stretch and the zoom view's 192x192.
struct LoadOptions {
    QSize topLeft{kIconSide * kIconUnitPixels, kIconSide* kIconUnitPixels};
    std::vector<QSize> stretches{{kIconSide * kIconUnitPixels, kIconSide* kIconUnitPixels},
                                 {kIconSide * kZoomUnitPixels, kIconSide* kZoomUnitPixels}};
    qint64 streamAbovePixels = kStreamAbovePixels;
    int threads = 0; // for decoding and stretching one picture; 0: one per core
};

// True for a picture of `stored` size that is large enough to be read in
// bands by `options` (the banded readers ask this of the size they find).
bool largeEnoughForBands(QSize stored, const LoadOptions& options) noexcept;

} // namespace mozario::imaging
