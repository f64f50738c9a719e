/*
 * Limits what decoding an icon file's entries can cost, and words the results for messages.
 * PixelBudget charges each entry by the size its headers state, before anything is decoded, and
 * counts those it turns away for pixelBudgetNote. decodeEntry applies the limit on sides itself
 * but knows nothing of the budget, so a caller has to ask take first.
 */
#include "tools/convert/checkedentry.h"

#include "imaging/failure.h"
#include "imaging/reasons.h"

#include <algorithm>
#include <new>

namespace mozario::convert {

namespace {

// The pixels that decoding the entry makes, as its own header tells them.
qint64 pixelsOf(const imaging::detail::IconFileEntry& e) noexcept
{
    // Widened before multiplying, so that large sides cannot overflow int.
    if (e.size.isValid() && !e.size.isEmpty())
        return qint64{e.size.width()} * e.size.height();
    // A bitmap of one row is drawn at the directory's height, 256 at most.
    if (e.bitmap)
        return qint64{std::clamp(e.bitmap->biWidth, 0, 1024)} * 256;
    return 0;
}

} // namespace

bool PixelBudget::take(const CheckedEntry& entry) noexcept
{
    const qint64 pixels = pixelsOf(entry.source);
    // A refusal leaves the budget as it was: with 100 left, 150 is refused and a later 80 still
    // fits.
    if (pixels > m_left) {
        ++m_refused;
        return false;
    }
    m_left -= pixels;
    return true;
}

QString pixelBudgetNote(qsizetype refused)
{
    return QStringLiteral(
               "画素を確かめるのは 1 つのファイルで %1 万画素までなので、ほかの %2 個の画像は確かめていません")
        .arg(kMaxDecodedPixelsPerFile / 10000)
        .arg(refused);
}

bool tooLargeToDecode(const CheckedEntry& entry) noexcept
{
    const imaging::detail::IconFileEntry& e = entry.source;
    if (e.png) {
        return e.png->width > static_cast<std::uint32_t>(kMaxDecodedSide)
            || e.png->height > static_cast<std::uint32_t>(kMaxDecodedSide);
    }
    return e.data == imaging::detail::IconData::Jpeg2000
        && (e.size.width() > kMaxDecodedSide || e.size.height() > kMaxDecodedSide);
}

QImage decodeEntry(const QByteArray& bytes, const CheckedEntry& entry, QString* reason)
{
    const imaging::detail::IconFileEntry& e = entry.source;
    // These refusals leave *reason untouched; only a caught exception sets it.
    if (!e.inFile() || e.length == 0 || static_cast<qsizetype>(e.offset) > bytes.size() || tooLargeToDecode(entry))
        return {};
    try {
        return imaging::detail::decodeIconEntry(e, bytes);
    } catch (const imaging::Failure& failure) {
        if (reason != nullptr)
            *reason = failure.reason();
        return {};
    } catch (const std::bad_alloc&) {
        if (reason != nullptr)
            *reason = imaging::reasons::outOfMemory();
        return {};
    }
}

// Runs are joined after sorting a copy: 5, 1, 2, 3 gives "1〜3、5". A repeated number breaks a run
// and is listed again.
QString entryNumbersText(std::vector<int> numbers)
{
    std::sort(numbers.begin(), numbers.end());
    QString text;
    for (std::size_t i = 0; i < numbers.size();) {
        std::size_t last = i;
        while (last + 1 < numbers.size() && numbers[last + 1] == numbers[last] + 1)
            ++last;
        if (!text.isEmpty())
            text += QStringLiteral("、");
        text += last == i ? QString::number(numbers[i]) : QStringLiteral("%1〜%2").arg(numbers[i]).arg(numbers[last]);
        i = last + 1;
    }
    return text;
}

// Needs 32-bit pixels, as rows are read as QRgb. A null image has no rows and yields true, so
// check for a failed decode first.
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
