// What a picture read in bands gives: its size, the top-left region and the
// stretches asked for, in the picture's displayed orientation. The decoders
// make it (through rowsink) and imaging/bands/streaming.h hands it on.
#pragma once

#include <QImage>
#include <QSize>

#include <vector>

namespace mozario::imaging::detail {

struct StreamedPicture {
    QSize size; // displayed orientation
    QImage topLeft; // the whole picture when it fits the region
    std::vector<QImage> stretches; // in the order asked for
    bool whole = false; // topLeft is the whole picture
};

} // namespace mozario::imaging::detail
