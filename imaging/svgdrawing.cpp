// libmozario-svg.so: see imaging/svgdrawing.h.
#include "imaging/svgdrawing.h"

#include <QPainter>
#include <QSvgRenderer>

#include <type_traits>

extern "C" [[gnu::visibility("default")]] mozario::imaging::detail::SvgDrawing mozarioDrawSvg(
    const QByteArray& document, QSize size, const QRectF& bounds, QImage& image)
{
    using mozario::imaging::detail::SvgDrawing;
    QSvgRenderer renderer;
    if (!renderer.load(document) || !renderer.isValid())
        return SvgDrawing::Unreadable;
    image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return SvgDrawing::OutOfMemory;
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    renderer.render(&painter, bounds);
    return SvgDrawing::Drawn;
}

// The module's function has the type the program calls it through.
static_assert(std::is_same_v<decltype(&mozarioDrawSvg), mozario::imaging::detail::DrawSvgFunction>);
