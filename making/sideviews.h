// The views of one side N, as the window's views lay the picture: for 256
// and 16 colours the colour values read from a surface of N units over the
// face colour, every pixel opaque; for true colour the straight-alpha pixels
// of the squeezed stretch or of the top-left, fully transparent past the
// picture's edge. The fitted drawings are EntryDrawing's (framing.h).
#pragma once

#include "encoder/color.h"
#include "encoder/iconfile.h"
#include "imaging/picture.h"
#include "making/choices.h"

namespace mozario::making {

// The view of side N, 256 and 16 colours: the colour values read from a
// surface of N units over `face`, every pixel opaque.
IconPixels paletteView(const imaging::Picture& picture, SourceView view, int side, ColorValue face);

// The true-colour view of side N, straight alpha, as the window's views lay
// the picture (the squeezed stretch, or the top-left).
IconPixels rgbaView(const imaging::Picture& picture, SourceView view, int side);

} // namespace mozario::making
