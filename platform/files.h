// Saving pictures and writing files. Every write is atomic: the bytes go to a
// temporary file beside the target, which replaces the target only once it is
// complete, so a failed write leaves neither a partial nor a damaged file.
#pragma once

#include "platform/picture.h"

#include <QByteArray>
#include <QString>

namespace mozario::platform {

// Writes `bytes` to `path`; throws PlatformError with a Japanese reason.
void writeFileAtomically(const QString& path, const QByteArray& bytes);

// The 16-colour icon file of a 32x32 picture (for an icon picture, its
// transparent pixels become the mask).
QByteArray ico16Bytes(const Picture& picture);

// SavePicture(picture, path): writes ico16Bytes(picture) to `path` atomically.
void SavePicture(const Picture& picture, const QString& path);

} // namespace mozario::platform
