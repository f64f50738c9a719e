/*
 * Picks the band reader by Qt's format name and gives std::nullopt for any other; the names are
 * compared exactly, so "PNG" in capitals is not taken.
 */
#include "imaging/bands/streaming.h"

#include "imaging/bands/jpegreader.h"
#include "imaging/bands/pngreader.h"

namespace mozario::imaging::detail {

bool streamsFormat(const QByteArray& format) noexcept
{
    return format == "jpeg" || format == "jpg" || format == "png";
}

std::optional<StreamedPicture> streamPicture(const QString& path, const QByteArray& format, const LoadOptions& options)
{
    if (format == "png")
        return streamPng(path, options);
    if (format == "jpeg" || format == "jpg")
        return streamJpeg(path, options);
    return std::nullopt;
}

} // namespace mozario::imaging::detail
