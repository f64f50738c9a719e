// Large PNG files read in bands with libpng: every colour type and bit
// depth as 8-bit ARGB32 rows, interlaced files pass by pass, in the colour
// space that Qt's reader gives the same file (pngcolorspace.h).
#pragma once

#include "imaging/bands/streaming.h"
#include "imaging/loader.h"

#include <QString>

#include <optional>

namespace mozario::imaging::detail {

// As streamPicture (streaming.h), for a PNG file.
std::optional<StreamedPicture> streamPng(const QString& path, const LoadOptions& options);

} // namespace mozario::imaging::detail
