#include "imaging/surface.h"
#include "imaging/reasons.h"

#include "imaging/failure.h"

#include <QPainter>

#include <cmath>
#include <new>

namespace mozario::imaging {

namespace {

// True if every pixel of `image` within `area` (in its own coordinates) is
// opaque.
bool opaqueWithin(const QImage& image, const QRect& area)
{
    if (!image.hasAlphaChannel())
        return true;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        QRgb alpha = 0xff000000u;
        for (int x = area.left(); x <= area.right(); ++x)
            alpha &= row[x];
        if (alpha != 0xff000000u)
            return false;
    }
    return true;
}

// Draws `image` over the persistent image (RGB32) with its top-left at `at`.
// Where the drawn pixels are all opaque, source-over gives the pixels
// themselves, so they are copied as they are; the painter, whose first use
// in a process sets up its raster engine, draws everything else.
void drawOver(QImage& target, const QPoint& at, const QImage& image)
{
    const QImage::Format format = image.format();
    const bool copyable = target.format() == QImage::Format_RGB32 && target.devicePixelRatio() == 1.0
        && image.devicePixelRatio() == 1.0
        && (format == QImage::Format_RGB32 || format == QImage::Format_ARGB32
            || format == QImage::Format_ARGB32_Premultiplied);
    const QRect area = QRect(at, image.size()).intersected(target.rect());
    if (copyable && opaqueWithin(image, area.translated(-at))) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            const auto* in = reinterpret_cast<const QRgb*>(image.constScanLine(y - at.y()));
            auto* out = reinterpret_cast<QRgb*>(target.scanLine(y));
            for (int x = area.left(); x <= area.right(); ++x)
                out[x] = in[x - at.x()] | 0xff000000u;
        }
        return;
    }
    QPainter painter(&target);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(at, image);
}

// Scale units -> device pixels, to the nearest pixel; false for values that
// no drawing can use.
bool toPixels(double units, int unitPixels, qint64& pixels)
{
    const double value = units * unitPixels;
    if (!std::isfinite(value) || std::fabs(value) > 1e9)
        return false;
    pixels = std::llround(value);
    return true;
}

// The largest rectangle, in pixels per side, that PaintPicture stretches to.
constexpr qint64 kMaxPaintSide = 1 << 15;

} // namespace

Surface::Surface(int units, int unitPixels, ColorValue backColor)
    : m_units(units),
      m_unitPixels(unitPixels),
      m_backColor(backColor)
{
    if (units <= 0 || unitPixels <= 0 || qint64{units} * unitPixels > kMaxPaintSide)
        throw Failure(QStringLiteral(u"描画面の大きさが正しくありません"));
    m_image = QImage(pixelWidth(), pixelHeight(), QImage::Format_RGB32);
    resetImage();
}

void Surface::setBackColor(ColorValue color)
{
    m_backColor = color;
    resetImage();
}

void Surface::setPicture(const mozario::imaging::Picture& picture)
{
    m_picture = picture;
    resetImage();
}

void Surface::Cls()
{
    resetImage();
}

void Surface::resetImage()
{
    m_image.fill(rgbFromColorValue(m_backColor));
    if (!m_picture.isEmpty())
        drawOver(m_image, QPoint(0, 0), m_picture.topLeft(m_image.size()));
}

void Surface::PaintPicture(const mozario::imaging::Picture& picture, float x, float y, float w, float h)
{
    if (picture.isEmpty())
        return;
    qint64 left = 0;
    qint64 top = 0;
    qint64 right = 0;
    qint64 bottom = 0;
    if (!toPixels(static_cast<double>(x), m_unitPixels, left) || !toPixels(static_cast<double>(y), m_unitPixels, top)
        || !toPixels(static_cast<double>(x) + static_cast<double>(w), m_unitPixels, right)
        || !toPixels(static_cast<double>(y) + static_cast<double>(h), m_unitPixels, bottom))
        return;
    const qint64 width = right - left;
    const qint64 height = bottom - top;
    if (width <= 0 || height <= 0)
        return;
    if (right <= 0 || bottom <= 0 || left >= pixelWidth() || top >= pixelHeight())
        return; // entirely outside
    if (width > kMaxPaintSide || height > kMaxPaintSide)
        throw Failure(QStringLiteral(u"描画する範囲が大きすぎます"));
    QImage stretched;
    try {
        stretched = picture.stretched(QSize(static_cast<int>(width), static_cast<int>(height)));
    } catch (const std::bad_alloc&) {
        stretched = QImage();
    }
    if (stretched.isNull())
        throw Failure(reasons::outOfMemoryForPicture());
    drawOver(m_image, QPoint(static_cast<int>(left), static_cast<int>(top)), stretched);
}

ColorValue Surface::Point(float x, float y) const noexcept
{
    const double px = std::floor(static_cast<double>(x) * m_unitPixels);
    const double py = std::floor(static_cast<double>(y) * m_unitPixels);
    // NaN fails both comparisons and lands outside as well.
    if (!(px >= 0.0 && px < pixelWidth() && py >= 0.0 && py < pixelHeight()))
        return kNoColor;
    const auto* row = reinterpret_cast<const QRgb*>(m_image.constScanLine(static_cast<int>(py)));
    return colorValueFromRgb(row[static_cast<int>(px)]);
}

mozario::imaging::Picture Surface::Image() const
{
    return mozario::imaging::Picture::fromImage(m_image, mozario::imaging::Picture::Type::Bitmap);
}

} // namespace mozario::imaging
