// Vector pictures drawn at any size: the drawing a vector picture keeps
// (Picture::vectorDrawing) rendered by Qt's SVG renderer straight into the
// pixels asked for, never through a raster of another size.
#pragma once

#include "imaging/picture.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QRectF>
#include <QSize>

#include <mutex>

namespace mozario::imaging {

// A document read once by Qt's renderer (in the drawing module) and drawn
// as often as asked, on any thread (one drawing at a time). An animated
// document is read again for every drawing, so that each is its first frame.
class VectorDrawing {
public:
    // Reads `document`, SVG XML made safe to draw (formats/svgdocument.h).
    // Throws Failure when the renderer cannot read it or memory runs out.
    explicit VectorDrawing(QByteArray document);
    ~VectorDrawing();
    VectorDrawing(const VectorDrawing&) = delete;
    VectorDrawing& operator=(const VectorDrawing&) = delete;

    const QByteArray& document() const noexcept { return m_document; }
    // The size Qt's renderer gives the document.
    QSize naturalSize() const noexcept { return m_naturalSize; }

    // The whole canvas at its natural size, as Qt's image reader draws an
    // SVG file; Format_ARGB32_Premultiplied.
    QImage renderNatural() const;
    // The whole canvas covering `bounds` (in pixels, may reach past the
    // image) of a fully transparent image of `size`, antialiased;
    // Format_ARGB32_Premultiplied.
    QImage render(QSize size, const QRectF& bounds) const;

private:
    QImage draw(QSize size, const QRectF& bounds, bool asImageReader) const;

    QByteArray m_document;
    QSize m_naturalSize;
    bool m_animated = false;
    void* m_svg = nullptr; // the module's renderer; none for an animated document
    mutable std::mutex m_mutex;
};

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
