// stb_image, for the formats that Qt's readers do not read (PSD) or refuse
// (TGA without the version 2 footer). Its implementation is compiled once,
// in stbimage.cpp, with only those two loaders, from memory.
#pragma once

#include <QImage>

#include <stb_image.h>

namespace mozario::platform::detail {

// The pixels that stb_image decoded with 4 channels (RGBA), as a
// Format_ARGB32 image; frees `pixels` in every case. A null image if there
// is no memory for it.
QImage imageFromStb(stbi_uc* pixels, int width, int height);

} // namespace mozario::platform::detail
