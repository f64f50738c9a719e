#include "imaging/vectordrawing.h"

#include "imaging/failure.h"
#include "imaging/formats/dynamiclibrary.h"
#include "imaging/reasons.h"
#include "imaging/formats/svgdocument.h"
#include "imaging/svgdrawing.h"

#include <QByteArray>

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <utility>

namespace mozario::imaging {

namespace {

QString missingModuleReason()
{
    return QStringLiteral(u"SVG を描くためのモジュール (libmozario-svg.so) を読み込めません");
}

QString cannotDrawReason()
{
    return QStringLiteral(u"SVG の画像を描けません");
}

// Where the drawing module lies: where the installation puts it, beside the
// program's folder (bin/../lib/mozario/modules), or else where this build
// made it (for the programs and tests run from the build).
QByteArray modulePath()
{
    char program[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", program, sizeof program - 1);
    if (length > 0) {
        const QByteArray path(program, length);
        const QByteArray installed = path.left(path.lastIndexOf('/')) + "/" MOZARIO_SVG_MODULE_FROM_BINDIR;
        char resolved[PATH_MAX];
        if (::realpath(installed.constData(), resolved) != nullptr && ::access(resolved, R_OK) == 0)
            return QByteArray(resolved);
    }
    return QByteArrayLiteral(MOZARIO_SVG_MODULE_BUILT);
}

// The module's functions.
struct Module {
    detail::OpenSvgFunction open = nullptr;
    detail::DrawOpenedSvgFunction draw = nullptr;
    detail::CloseSvgFunction close = nullptr;
};

const Module& module()
{
    // Opened once; a failure is reported again at the next drawing.
    static const Module functions = [] {
        const QString reason = missingModuleReason();
        void* const library = detail::openLibrary(modulePath().constData(), reason);
        Module bound;
        detail::bindFunction(bound.open, library, detail::kOpenSvgSymbol, reason);
        detail::bindFunction(bound.draw, library, detail::kDrawOpenedSvgSymbol, reason);
        detail::bindFunction(bound.close, library, detail::kCloseSvgSymbol, reason);
        return bound;
    }();
    return functions;
}

// `document` read by the module's renderer, or a Failure.
void* openDocument(const QByteArray& document, QSize& naturalSize, bool& animated)
{
    void* svg = nullptr;
    switch (module().open(document, svg, naturalSize, animated)) {
    case detail::SvgDrawing::Drawn:
        return svg;
    case detail::SvgDrawing::Unreadable:
        fail(detail::svgUnreadableReason());
    case detail::SvgDrawing::OutOfMemory:
        break;
    }
    fail(reasons::outOfMemoryForPicture());
}

} // namespace

VectorDrawing::VectorDrawing(QByteArray document) : m_document(std::move(document))
{
    if (m_document.isEmpty())
        fail(detail::svgUnreadableReason());
    m_svg = openDocument(m_document, m_naturalSize, m_animated);
    if (m_animated) {
        // Each drawing of an animated document reads it afresh, so that its
        // clock starts at that drawing: every size shows the same frame.
        module().close(m_svg);
        m_svg = nullptr;
    }
}

VectorDrawing::~VectorDrawing()
{
    if (m_svg != nullptr)
        module().close(m_svg);
}

QImage VectorDrawing::renderNatural() const
{
    return draw(m_naturalSize, QRectF(), true);
}

QImage VectorDrawing::render(QSize size, const QRectF& bounds) const
{
    return draw(size, bounds, false);
}

QImage VectorDrawing::draw(QSize size, const QRectF& bounds, bool asImageReader) const
{
    QImage image;
    detail::SvgDrawing drawn = detail::SvgDrawing::Drawn;
    if (m_svg == nullptr) {
        QSize naturalSize;
        bool animated = false;
        void* const svg = openDocument(m_document, naturalSize, animated);
        drawn = module().draw(svg, size, bounds, asImageReader, image);
        module().close(svg);
    } else {
        const std::lock_guard lock(m_mutex);
        drawn = module().draw(m_svg, size, bounds, asImageReader, image);
    }
    switch (drawn) {
    case detail::SvgDrawing::Drawn:
        return image;
    case detail::SvgDrawing::Unreadable:
        fail(cannotDrawReason());
    case detail::SvgDrawing::OutOfMemory:
        break;
    }
    fail(reasons::outOfMemoryForDrawing());
}

} // namespace mozario::imaging
