// The platform's picture saver: a 32x32 icon picture as a 16-colour icon
// file, through the 16-colour writer.
#pragma once

#include "imaging/picture.h"

#include <QByteArray>
#include <QString>

namespace mozario::imaging {

// The 16-colour icon file of a 32x32 picture (for an icon picture, its
// transparent pixels become the mask).
QByteArray ico16Bytes(const Picture& picture);

// SavePicture(picture, path): writes ico16Bytes(picture) to `path` atomically.
void SavePicture(const Picture& picture, const QString& path);

} // namespace mozario::imaging
