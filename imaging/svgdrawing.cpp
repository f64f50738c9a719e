// libmozario-svg.so: see imaging/svgdrawing.h.
#include "imaging/svgdrawing.h"

#include <QPainter>
#include <QSvgRenderer>

#include <memory>
#include <new>
#include <type_traits>

using mozario::imaging::detail::SvgDrawing;

extern "C" [[gnu::visibility("default")]] SvgDrawing mozarioOpenSvg(const QByteArray& document, void*& svg,
                                                                    QSize& naturalSize, bool& animated)
{
    svg = nullptr;
    try {
        auto renderer = std::make_unique<QSvgRenderer>();
        // No frame timer: an animated document is drawn at the frames asked
        // for, never repainted on its own (and a timer would tie the
        // renderer to this thread).
        renderer->setFramesPerSecond(0);
        if (!renderer->load(document) || !renderer->isValid())
            return SvgDrawing::Unreadable;
        naturalSize = renderer->defaultSize();
        animated = renderer->animated();
        // Drawn later on whichever thread draws the picture.
        renderer->moveToThread(nullptr);
        svg = renderer.release();
        return SvgDrawing::Drawn;
    } catch (const std::bad_alloc&) {
        return SvgDrawing::OutOfMemory;
    }
}

extern "C" [[gnu::visibility("default")]] SvgDrawing mozarioDrawOpenedSvg(void* svg, QSize size, const QRectF& bounds,
                                                                          bool asImageReader, QImage& image)
{
    auto* const renderer = static_cast<QSvgRenderer*>(svg);
    try {
        image = QImage(size, QImage::Format_ARGB32_Premultiplied);
        if (image.isNull())
            return SvgDrawing::OutOfMemory;
        image.fill(Qt::transparent);
        QPainter painter(&image);
        if (asImageReader) {
            renderer->render(&painter);
        } else {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            renderer->render(&painter, bounds);
        }
        return SvgDrawing::Drawn;
    } catch (const std::bad_alloc&) {
        image = QImage();
        return SvgDrawing::OutOfMemory;
    }
}

extern "C" [[gnu::visibility("default")]] void mozarioCloseSvg(void* svg)
{
    delete static_cast<QSvgRenderer*>(svg);
}

// The module's functions have the types the program calls them through.
static_assert(std::is_same_v<decltype(&mozarioOpenSvg), mozario::imaging::detail::OpenSvgFunction>);
static_assert(std::is_same_v<decltype(&mozarioDrawOpenedSvg), mozario::imaging::detail::DrawOpenedSvgFunction>);
static_assert(std::is_same_v<decltype(&mozarioCloseSvg), mozario::imaging::detail::CloseSvgFunction>);
