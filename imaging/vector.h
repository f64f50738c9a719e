// Vector pictures drawn at any size: the drawing a vector picture keeps
// (Picture::vectorDrawing) rendered by Qt's SVG renderer straight into the
// pixels asked for, never through a raster of another size.
#pragma once

#include "imaging/picture.h"
#include "imaging/vectordrawing.h"

#include <QFile>
#include <QImage>
#include <QRectF>
#include <QSize>

namespace mozario::imaging {

// The vector picture `picture` drawn so that its whole canvas covers `bounds`
// (in pixels, may reach past the image) of a fully transparent image of
// `size`; straight-alpha Format_ARGB32. Throws Failure for a picture that is
// no vector picture, or when memory runs out.
QImage renderVector(const Picture& picture, QSize size, const QRectF& bounds);

namespace detail {

// An SVG (`compressed`: SVGZ) file, open at its start, read as a vector
// picture: its document made safe to draw (formats/svgdocument.h), refused
// past the limits there and past the size guard, drawn at its natural size,
// and kept to be drawn again at other sizes with the notes of what was left
// out. Throws Failure with the reason.
Picture readVectorPicture(QFile& file, bool compressed);

} // namespace detail

} // namespace mozario::imaging
