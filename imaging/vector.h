// Vector pictures drawn at any size: the drawing a vector picture keeps
// (Picture::vectorDocument) rendered by Qt's SVG renderer straight into the
// pixels asked for, never through a raster of another size.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QSize>

namespace mozario::imaging {

// `document` (SVG, maybe compressed) drawn so that its whole canvas covers
// `bounds` (in pixels, may reach past the image) of a fully transparent
// image of `size`; straight-alpha Format_ARGB32. Throws Failure when
// the document cannot be read or memory runs out.
QImage renderVector(const QByteArray& document, QSize size, const QRectF& bounds);

} // namespace mozario::imaging
