/*
 * Reads SVG documents into pictures and draws them again at other sizes. Reading builds one shared
 * drawing, checks its natural size, rasterises it and hands image, drawing and notes to the
 * picture; rendering takes that drawing back from the picture and converts its premultiplied
 * pixels to straight alpha.
 */
#include "imaging/vector.h"

#include "imaging/colormanage.h"
#include "imaging/failure.h"
#include "imaging/formats/svgdocument.h"
#include "imaging/readlimits.h"
#include "imaging/reasons.h"

#include <memory>
#include <utility>

namespace mozario::imaging {

QImage renderVector(const Picture& picture, QSize size, const QRectF& bounds)
{
    const VectorDrawing* const drawing = picture.vectorDrawing();
    if (drawing == nullptr)
        fail(QStringLiteral(u"SVG の画像を描けません"));
    QImage straight = drawing->render(size, bounds).convertToFormat(QImage::Format_ARGB32);
    if (straight.isNull())
        fail(reasons::outOfMemoryForDrawing());
    return straight;
}

namespace detail {

Picture readVectorPicture(QFile& file, bool compressed)
{
    SvgDocument document = makeSvgSafe(readSvgXml(file, compressed));
    auto drawing = std::make_shared<const VectorDrawing>(std::move(document.xml));
    // The size guard, as for the size any other picture's header claims.
    const QSize size = drawing->naturalSize();
    if (size.isValid() && tooLarge(size))
        fail(tooLargeReason());
    // Comes after the size guard, so a huge size gets its own reason; an invalid size or one like
    // 0x10 ends here.
    if (size.isEmpty())
        fail(svgUnreadableReason());
    QImage image = drawing->renderNatural();
    if (image.isNull())
        fail(reasons::outOfMemoryForPicture());
    return Picture::fromVector(toSrgb(std::move(image)), std::move(drawing), std::move(document.notes));
}

} // namespace detail

} // namespace mozario::imaging
