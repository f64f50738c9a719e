// The picture loader as the window's handlers call it.
#pragma once

#include "imaging/picture.h"

#include <QString>

namespace mozario::platform {

// The empty picture (handle 0).
imaging::Picture LoadPicture();

// Reads a picture file (imaging::loadPicture with the window's options). On
// the window's thread, a large file is read on a thread of its own while the
// window goes on repainting, with the busy pointer after a moment; the
// handler that asked still waits for the picture, and user input waits with
// it. Throws Failure as imaging::loadPicture does.
imaging::Picture LoadPicture(const QString& path);

} // namespace mozario::platform
