// The SVG drawing module: Qt's SVG renderer behind three functions, in a
// shared module of its own (libmozario-svg.so) that imaging/vector.cpp opens
// when the first vector picture is read. Qt SVG is then loaded by the
// programs that draw one, and not at the start of every run.
//
// The module draws what it is given: the document has already been made safe
// to read (imaging/formats/svgdocument.h), so that the renderer never opens a
// file the document names.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QSize>

namespace mozario::imaging::detail {

// What drawing a document came to.
enum class SvgDrawing : int { Drawn, Unreadable, OutOfMemory };

// Reads `document` (SVG XML) once for any number of drawings, into `svg`
// (nullptr unless Drawn). `naturalSize` is the document's own size as Qt's
// renderer tells it, `animated` whether it animates (its frames then depend
// on when it is drawn). The renderer belongs to no thread: it may be drawn
// and closed on any thread, one at a time.
using OpenSvgFunction = SvgDrawing (*)(const QByteArray& document, void*& svg, QSize& naturalSize, bool& animated);

// Draws an opened document into a fully transparent image of `size`
// (Format_ARGB32_Premultiplied, in `image`) so that its whole canvas covers
// `bounds` (in pixels, may reach past the image), antialiased. With
// `asImageReader`, `bounds` is not used: the whole canvas covers the image,
// drawn as Qt's image reader draws an SVG file at its natural size (with
// the painter's default hints).
using DrawOpenedSvgFunction
    = SvgDrawing (*)(void* svg, QSize size, const QRectF& bounds, bool asImageReader, QImage& image);

// Frees what OpenSvgFunction read.
using CloseSvgFunction = void (*)(void* svg);

// The module's names for those functions.
inline constexpr char kOpenSvgSymbol[] = "mozarioOpenSvg";
inline constexpr char kDrawOpenedSvgSymbol[] = "mozarioDrawOpenedSvg";
inline constexpr char kCloseSvgSymbol[] = "mozarioCloseSvg";

} // namespace mozario::imaging::detail
