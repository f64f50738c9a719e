// The system clipboard, asked for pictures only.
#pragma once

#include "imaging/picture.h"

namespace mozario::platform {

// The clipboard.
namespace Clipboard {
// Format 2 is the bitmap format: true exactly when the system clipboard offers
// an image. Other formats are never present.
inline constexpr int vbCFBitmap = 2;
bool GetFormat(int format);
// The clipboard's image as a picture; throws Failure if there is none.
imaging::Picture GetData();
} // namespace Clipboard

} // namespace mozario::platform
