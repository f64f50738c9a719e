// The drawing a vector picture keeps (Picture::vectorDrawing): its document
// read once by Qt's SVG renderer, which lives in a module of its own
// (libmozario-svg.so, svgdrawing.h) opened when the first vector picture is
// drawn, and drawn straight into the pixels asked for.
#pragma once

#include <QByteArray>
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

} // namespace mozario::imaging
