#include "tools/convert/checkedentry.h"

#include "imaging/failure.h"

#include <algorithm>
#include <new>

namespace mozario::convert {

QImage decodeEntry(const QByteArray& bytes, const CheckedEntry& entry)
{
    const imaging::detail::IconFileEntry& e = entry.source;
    if (!e.inFile() || e.length == 0 || static_cast<qsizetype>(e.offset) > bytes.size())
        return {};
    if (e.png
        && (e.png->width > static_cast<std::uint32_t>(kMaxDecodedSide)
            || e.png->height > static_cast<std::uint32_t>(kMaxDecodedSide)))
        return {};
    try {
        return imaging::detail::decodeIconEntry(e, bytes);
    } catch (const imaging::Failure&) {
        return {};
    } catch (const std::bad_alloc&) {
        return {};
    }
}

bool fullyTransparent(const QImage& argb)
{
    for (int y = 0; y < argb.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        if (std::any_of(row, row + argb.width(), [](QRgb p) { return qAlpha(p) != 0; }))
            return false;
    }
    return true;
}

} // namespace mozario::convert
