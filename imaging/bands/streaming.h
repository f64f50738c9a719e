// Large JPEG and PNG files read in bands of rows, straight into the
// stretches that the views draw, so that the picture is never held whole.
// What is kept: the picture's size, its top-left region at full resolution
// and the stretches asked for, all in the picture's displayed orientation
// (the rows are accumulated as stored and the results turned afterwards:
// area averaging commutes with quarter turns and flips).
//
// The parts: jpegreader and pngreader (the decoders), pngcolorspace (a PNG's
// colour space as Qt's reader takes it), orientation (EXIF orientation),
// rowsink (what a read keeps), streamedpicture (what it gives) and pipeline
// (the decoding thread and the stretch workers).
#pragma once

#include "imaging/bands/streamedpicture.h"
#include "imaging/loadoptions.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace mozario::imaging::detail {

// True for the formats (Qt's names) that are read here.
bool streamsFormat(const QByteArray& format) noexcept;

// Reads the JPEG or PNG file at `path`, keeping the region and the stretches
// that `options` asks for, with options.threads threads. For a picture of at
// most options.streamAbovePixels pixels: nothing (std::nullopt) for a JPEG,
// which Qt's reader reads, and the whole picture for a PNG (pngreader.h).
// Throws Failure with the reason for the user, std::bad_alloc when
// memory runs out.
std::optional<StreamedPicture> streamPicture(const QString& path, const QByteArray& format, const LoadOptions& options);

} // namespace mozario::imaging::detail
