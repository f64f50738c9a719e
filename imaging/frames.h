// The frames of an animated picture (GIF and animated WebP as Qt's image
// reader gives them, APNG by a reader of its own, since Qt's takes its first
// frame alone): each frame whole, as it is shown, with the time it is shown
// for. Only the animated
// cursors ask for them; every other way in reads one picture through the
// loader (loader.h).
#pragma once

#include "imaging/readlimits.h"

#include <QImage>
#include <QString>

#include <vector>

namespace mozario::imaging {

// A picture read as frames is held whole, every frame at once: these bound
// the work a file that claims a million frames or huge ones may ask for.
struct FrameLimits {
    int maxFrames = 1000;
    qint64 maxTotalPixels = kMaxPicturePixels;
};

struct Frame {
    QImage image; // Format_ARGB32, straight alpha, in sRGB
    int delayMs = 0; // as the file says; 0 when it says nothing
};

// The frames of the picture at `path` when Qt's reader reads it as an
// animation of two frames or more; none for a still picture (one frame, or
// a format without animation), which the caller reads through the loader.
// Throws Failure for a file that cannot be opened or read, a frame too
// large, more frames than `limits` allow or more pixels in all of them.
std::vector<Frame> loadFrames(const QString& path, const FrameLimits& limits = {});

} // namespace mozario::imaging
