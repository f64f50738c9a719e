// The SVG drawing module: Qt's SVG renderer behind one function, in a shared
// module of its own (libmozario-svg.so) that imaging/vector.cpp opens when
// the first vector picture is drawn. Qt SVG is then loaded by the programs
// that draw one, and not at the start of every run.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QSize>

namespace mozario::imaging::detail {

// What drawing a document came to.
enum class SvgDrawing : int { Drawn, Unreadable, OutOfMemory };

// Draws `document` (SVG, maybe compressed) into a fully transparent image of
// `size` (Format_ARGB32_Premultiplied, in `image`) so that its whole canvas
// covers `bounds` (in pixels, may reach past the image), antialiased. The
// document is read before the image is made.
using DrawSvgFunction = SvgDrawing (*)(const QByteArray& document, QSize size, const QRectF& bounds, QImage& image);

// The module's name for that function.
inline constexpr char kDrawSvgSymbol[] = "mozarioDrawSvg";

} // namespace mozario::imaging::detail
