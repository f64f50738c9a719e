#include "imaging/vector.h"

#include "imaging/error.h"
#include "imaging/reasons.h"

#include <QPainter>
#include <QSvgRenderer>

namespace mozario::imaging {

QImage renderVector(const QByteArray& document, QSize size, const QRectF& bounds)
{
    QSvgRenderer renderer;
    if (document.isEmpty() || !renderer.load(document) || !renderer.isValid())
        fail(QStringLiteral(u"SVG の画像を描けません"));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        fail(reasons::outOfMemoryForDrawing());
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        renderer.render(&painter, bounds);
    }
    QImage straight = image.convertToFormat(QImage::Format_ARGB32);
    if (straight.isNull())
        fail(reasons::outOfMemoryForDrawing());
    return straight;
}

} // namespace mozario::imaging
