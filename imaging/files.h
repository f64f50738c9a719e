// Saving pictures and writing files. Every write is atomic: the bytes go to a
// temporary file beside the target, which replaces the target only once it is
// complete, so a failed write leaves neither a partial nor a damaged file.
#pragma once

#include <QByteArray>
#include <QString>

namespace mozario::imaging {

// Writes `bytes` to `path`; throws PlatformError with a Japanese reason.
void writeFileAtomically(const QString& path, const QByteArray& bytes);

} // namespace mozario::imaging
