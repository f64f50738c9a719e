#include "imaging/vector.h"

#include "imaging/failure.h"
#include "imaging/formats/dynamiclibrary.h"
#include "imaging/reasons.h"
#include "imaging/svgdrawing.h"

#include <QByteArray>

#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace mozario::imaging {

namespace {

QString missingModuleReason()
{
    return QStringLiteral(u"SVG を描くためのモジュール (libmozario-svg.so) を読み込めません");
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

detail::DrawSvgFunction drawSvg()
{
    // Opened once; a failure is reported again at the next drawing.
    static const detail::DrawSvgFunction function = [] {
        const QString reason = missingModuleReason();
        void* const module = detail::openLibrary(modulePath().constData(), reason);
        detail::DrawSvgFunction bound = nullptr;
        detail::bindFunction(bound, module, detail::kDrawSvgSymbol, reason);
        return bound;
    }();
    return function;
}

} // namespace

QImage renderVector(const QByteArray& document, QSize size, const QRectF& bounds)
{
    if (document.isEmpty())
        fail(QStringLiteral(u"SVG の画像を描けません"));
    QImage image;
    switch (drawSvg()(document, size, bounds, image)) {
    case detail::SvgDrawing::Drawn:
        break;
    case detail::SvgDrawing::Unreadable:
        fail(QStringLiteral(u"SVG の画像を描けません"));
    case detail::SvgDrawing::OutOfMemory:
        fail(reasons::outOfMemoryForDrawing());
    }
    QImage straight = image.convertToFormat(QImage::Format_ARGB32);
    if (straight.isNull())
        fail(reasons::outOfMemoryForDrawing());
    return straight;
}

} // namespace mozario::imaging
