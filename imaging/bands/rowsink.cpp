/*
 * Sorts decoded bands into their results: the constructor lays out the kept region and one plan,
 * target and accumulator per stretch, all in stored orientation, then starts the pipeline over
 * them. The pipeline calls prepare() on a band to convert its colours and copy out the kept
 * pixels. finish() ends the pipeline first and only then turns the results to the displayed
 * orientation.
 */
#include "imaging/bands/rowsink.h"

#include "imaging/bands/common.h"
#include "imaging/bands/orientation.h"
#include "imaging/colormanage.h"

#include <algorithm>
#include <new>
#include <utility>

namespace mozario::imaging::detail {

RowSink::RowSink(QSize stored, int orientation, const LoadOptions& options, const std::vector<RowLayout>& passLayouts,
                 std::optional<QColorTransform> toSrgb, bool opaque, PixelOrder order)
    : m_stored(stored),
      m_orientation(orientation),
      m_toSrgb(std::move(toSrgb)),
      m_order(order)
{
    Q_ASSERT(order == PixelOrder::Argb32 || !m_toSrgb);
    const QSize size = shownSize(stored, orientation);
    const QSize region = options.topLeft.boundedTo(size);
    m_whole = region == size;
    m_region = storedRegion(region.expandedTo(QSize(1, 1)), stored, orientation);
    // An empty region is mapped above as one pixel and dropped here. The null QRect has top 0 and
    // bottom -1, so prepare() skips each row and never uses the null m_keptBits.
    if (region.isEmpty())
        m_region = QRect();
    m_kept = QImage(m_region.size(), QImage::Format_ARGB32);
    if (!m_region.isEmpty() && m_kept.isNull())
        throw std::bad_alloc();
    // Bands are prepared on several threads: the rows are reached through
    // the bits, never through a call that might detach the image.
    m_keptBits = m_kept.isNull() ? nullptr : m_kept.bits();
    m_keptStride = m_kept.bytesPerLine();

    if (!m_whole) {
        for (const QSize& wanted : options.stretches) {
            // Stretches are made from rows as stored: where the orientation swaps the axes, a
            // wanted 300 x 200 becomes a target of 200 x 300.
            const QSize target = swapsAxes(orientation) ? wanted.transposed() : wanted;
            Stretch stretch;
            stretch.plan
                = std::make_unique<StretchPlan>(stored.width(), stored.height(), target.width(), target.height(),
                                                opaque, passLayouts, storedMirror(orientation), order);
            stretch.target = std::make_unique<QImage>(target, QImage::Format_ARGB32);
            if (stretch.target->isNull())
                throw std::bad_alloc();
            stretch.accumulator = std::make_unique<StretchAccumulator>(*stretch.plan, *stretch.target, 0,
                                                                       target.height(), passLayouts.empty());
            m_stretches.push_back(std::move(stretch));
        }
    }

    // With 8 threads, one stretch gives min(7, 4, 8) = 4 workers and three give min(7, 8, 8) = 7.
    const int threads = decodingThreads(options);
    // A few workers keep up with the decoder; each stretch adds work.
    const int workers = m_stretches.empty() || threads <= 1
        ? 0
        : std::min({threads - 1, 2 * static_cast<int>(m_stretches.size()) + 2, 8});
    // Bands of about a million bytes.
    const int bandRows = std::clamp((1 << 18) / std::max(1, stored.width()), 1, 64);
    // Made last, because prepare() reads the region and the kept bits set above. The callback
    // holds `this`, so the sink must stay at its address.
    m_pipeline = std::make_unique<RowPipeline>(m_stretches, stored.width(), bandRows, workers,
                                               [this](Band& band) { prepare(band); });
}

StreamedPicture RowSink::finish()
{
    // Has to come before the targets and m_kept are read. With the pipeline gone afterwards,
    // take(), submit() and bandRows() must not be called again.
    m_pipeline->finish();
    m_pipeline.reset();
    StreamedPicture picture;
    picture.size = shownSize(m_stored, m_orientation);
    picture.whole = m_whole;
    picture.topLeft = shown(m_kept, m_orientation);
    for (Stretch& stretch : m_stretches)
        picture.stretches.push_back(shown(*stretch.target, m_orientation));
    return picture;
}

void RowSink::prepare(Band& band)
{
    if (m_toSrgb) {
        for (int i = 0; i < band.rows; ++i) {
            // The image wraps the band's own memory, one row high, rather than a copy of it.
            QImage row(reinterpret_cast<uchar*>(band.row(i)), band.width, 1, QImage::Format_ARGB32);
            applyToSrgb(row, *m_toSrgb);
        }
    }
    for (int i = 0; i < band.rows; ++i) {
        // An interlaced band's rows lie apart in the picture: with firstRow 4 and rowStep 8, its
        // third row (i = 2) is row 20.
        const int y = band.firstRow + i * band.rowStep;
        if (y < m_region.top() || y > m_region.bottom())
            continue;
        const QRgb* in = band.row(i);
        auto* out = reinterpret_cast<QRgb*>(m_keptBits + static_cast<qsizetype>(y - m_region.top()) * m_keptStride);
        const bool swaps = m_order == PixelOrder::Rgba8888;
        for (int k = 0; k < band.width; ++k) {
            const int x = band.layout.first + k * band.layout.step;
            if (x >= m_region.left() && x <= m_region.right()) {
                const QRgb p = in[k];
                // Red and blue change places while alpha and green stay: 0xff332211 becomes
                // 0xff112233.
                out[x - m_region.left()] = swaps ? (p & 0xff00ff00u) | ((p >> 16) & 0xffu) | ((p & 0xffu) << 16) : p;
            }
        }
    }
}

} // namespace mozario::imaging::detail
