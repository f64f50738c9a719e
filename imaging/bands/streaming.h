// Large JPEG and PNG files read in bands of rows, straight into the
// stretches that the views draw, so that the picture is never held whole.
// What is kept: the picture's size, its top-left region at full resolution
// and the stretches asked for, all in the picture's displayed orientation
// (the rows are accumulated as stored and the results turned afterwards:
// area averaging commutes with quarter turns and flips).
#pragma once

#include "imaging/picture.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>
#include <vector>

namespace mozario::imaging::detail {

// True for the formats (Qt's names) that are read here.
bool streamsFormat(const QByteArray& format) noexcept;

struct StreamRequest {
    QSize topLeft;                 // the region kept at full resolution
    std::vector<QSize> stretches;  // the stretches of the whole picture kept
    qint64 streamAbovePixels = 0;  // smaller pictures are left to the usual path
    int threads = 0;               // 0: one per core
};

struct StreamedPicture {
    QSize size;                    // displayed orientation
    QImage topLeft;                // the whole picture when it fits the region
    std::vector<QImage> stretches; // in the order asked for
    bool whole = false;            // topLeft is the whole picture
};

// Reads the JPEG or PNG file at `path`. Nothing (std::nullopt) for a picture
// of at most request.streamAbovePixels pixels. Throws PlatformError with the
// reason for the user, std::bad_alloc when memory runs out.
std::optional<StreamedPicture> streamPicture(const QString& path, const QByteArray& format,
                                             const StreamRequest& request);

} // namespace mozario::imaging::detail
