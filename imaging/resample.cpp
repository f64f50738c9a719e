#include "imaging/resample.h"

#include "imaging/resamplekernel.h"
#include "imaging/threads.h"

#include "imaging/cores.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <thread>
#include <utility>
#include <vector>

namespace mozario::imaging {

namespace {

// Resampling
//
// Shrinking averages, per axis, the source area that each destination pixel
// covers (a box filter with fractional coverage at its edges), in linear light
// with premultiplied alpha. Enlarging repeats the nearest source pixel. The
// two axes are done one after the other: every source row is filtered
// horizontally once and accumulated with its vertical weight into the
// destination rows that cover it, so no full-size intermediate image is ever
// made and the rows may come from a file as it is decoded. The filter's
// inner loop is in resamplekernel.cpp.

using detail::AxisMap;
using detail::FilterArguments;
using detail::kFilterGroup;
using detail::kMaxWeightedTables;
using detail::LinearTables;
using detail::linearTables;
using detail::WeightedTable;

// The sRGB byte whose linear value lies nearest to `linear`: the value keeps
// the byte it came from, so a uniform area comes back unchanged.
int linearToSrgb(double linear, const LinearTables& t)
{
    return static_cast<int>(std::upper_bound(t.midpoints.begin(), t.midpoints.end(), linear) - t.midpoints.begin());
}

// `map` with its end set.
AxisMap withEnd(AxisMap map)
{
    map.end = 0;
    for (std::size_t i = 0; i < map.first.size(); ++i)
        if (map.count[i] > 0)
            map.end = std::max(map.end, map.first[i] + map.count[i]);
    return map;
}

int nearestSource(int i, int src, int dst)
{
    const auto index = (2 * static_cast<qint64>(i) + 1) * src / (2 * static_cast<qint64>(dst));
    return static_cast<int>(std::min<qint64>(index, src - 1));
}

AxisMap makeAxisMap(int src, int dst)
{
    AxisMap map;
    const auto n = static_cast<std::size_t>(dst);
    map.first.resize(n);
    map.count.resize(n);
    map.offset.resize(n);
    if (dst >= src) {
        map.weights.assign(n, 1.0);
        for (int i = 0; i < dst; ++i) {
            const auto at = static_cast<std::size_t>(i);
            map.first[at] = nearestSource(i, src, dst);
            map.count[at] = 1;
            map.offset[at] = at;
        }
        return map;
    }
    map.weights.reserve(static_cast<std::size_t>(src) + n);
    for (int i = 0; i < dst; ++i) {
        const auto at = static_cast<std::size_t>(i);
        const double lo = static_cast<double>(i) * src / dst;
        const double hi = static_cast<double>(i + 1) * src / dst;
        const int k0 = std::clamp(static_cast<int>(std::floor(lo)), 0, src - 1);
        const int k1 = std::clamp(static_cast<int>(std::ceil(hi)), k0 + 1, src);
        map.first[at] = k0;
        map.offset[at] = map.weights.size();
        double sum = 0.0;
        for (int k = k0; k < k1; ++k) {
            const double w = std::max(0.0, std::min<double>(k + 1, hi) - std::max<double>(k, lo));
            map.weights.push_back(w);
            sum += w;
        }
        map.count[at] = k1 - k0;
        for (std::size_t j = map.offset[at]; j < map.weights.size(); ++j)
            map.weights[j] /= sum;
    }
    return map;
}

bool sameBits(double a, double b) noexcept
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// `map` with its run groups: each column's run is the taps around its middle
// one that have the same weight, the tables for their weights added to
// `tables` (`tableWeights` holds the weight of each; at most
// kMaxWeightedTables: a group with a column whose weight has none takes the
// plain taps).
AxisMap withRuns(AxisMap map, std::vector<WeightedTable>& tables, std::vector<double>& tableWeights)
{
    const LinearTables& t = linearTables();
    const std::size_t n = map.first.size();
    std::vector<int> runBegin(n, 0);
    std::vector<int> runEnd(n, 0);
    std::vector<int> runTable(n, -1);
    for (std::size_t c = 0; c < n; ++c) {
        const int count = map.count[c];
        if (count == 0)
            continue;
        const double* w = map.weights.data() + map.offset[c];
        const int middle = count / 2;
        const double weight = w[middle];
        std::size_t table = 0;
        while (table < tableWeights.size() && !sameBits(tableWeights[table], weight))
            ++table;
        if (table == tableWeights.size()) {
            if (tables.size() == kMaxWeightedTables)
                continue;
            WeightedTable& products = tables.emplace_back();
            for (std::size_t i = 0; i < products.size(); ++i)
                products[i] = t.toLinear[i] * weight;
            tableWeights.push_back(weight);
        }
        int begin = middle;
        int end = middle + 1;
        while (begin > 0 && sameBits(w[begin - 1], weight))
            --begin;
        while (end < count && sameBits(w[end], weight))
            ++end;
        runBegin[c] = begin;
        runEnd[c] = end;
        runTable[c] = static_cast<int>(table);
    }

    // The groups' runs: as long as the shortest of its columns' (the taps
    // left of a longer run are taken after it, plainly: weight * linear is
    // the product its table holds).
    const int columns = static_cast<int>(n);
    auto columnOf = [columns](int col, int k) {
        return static_cast<std::size_t>(std::min(col + k, columns - 1)); // a short group repeats its last
    };
    for (int col = 0; col < columns; col += kFilterGroup) {
        AxisMap::RunGroup group;
        group.weighted = true;
        group.length = std::numeric_limits<int>::max();
        for (int k = 0; k < kFilterGroup; ++k) {
            const std::size_t c = columnOf(col, k);
            if (runTable[c] < 0)
                group.weighted = false;
            group.length = std::min(group.length, runEnd[c] - runBegin[c]);
        }
        if (group.weighted) {
            for (int k = 0; k < kFilterGroup; ++k) {
                const std::size_t c = columnOf(col, k);
                const auto at = static_cast<std::size_t>(k);
                group.start[at] = map.first[c] + runBegin[c];
                group.table[at] = runTable[c];
                map.prefix = std::max(map.prefix, runBegin[c]);
                map.suffix = std::max(map.suffix, map.count[c] - runBegin[c] - group.length);
            }
        }
        map.groups.push_back(group);
    }
    const std::size_t edges = static_cast<std::size_t>(map.prefix + map.suffix) * kFilterGroup;
    map.edgePixel.assign(map.groups.size() * edges, 0);
    map.edgeWeight.assign(map.groups.size() * edges, 0.0);
    for (std::size_t g = 0; g < map.groups.size(); ++g) {
        AxisMap::RunGroup& group = map.groups[g];
        if (!group.weighted)
            continue;
        int* pixel = map.edgePixel.data() + g * edges;
        double* weight = map.edgeWeight.data() + g * edges;
        for (int k = 0; k < kFilterGroup; ++k) {
            const std::size_t c = columnOf(static_cast<int>(g) * kFilterGroup, k);
            const double* w = map.weights.data() + map.offset[c];
            // The padding reads the column's first pixel, with weight 0.
            for (int s = 0; s < map.prefix; ++s) {
                const auto at = static_cast<std::size_t>(s * kFilterGroup + k);
                pixel[at] = map.first[c] + std::min(s, runBegin[c]);
                weight[at] = s < runBegin[c] ? w[s] : 0.0;
            }
            const int after = runBegin[c] + group.length;
            for (int s = 0; s < map.suffix; ++s) {
                const auto at = static_cast<std::size_t>((map.prefix + s) * kFilterGroup + k);
                const bool real = after + s < map.count[c];
                pixel[at] = map.first[c] + (real ? after + s : 0);
                weight[at] = real ? w[after + s] : 0.0;
            }
            // An opaque pixel's alpha is 1: each tap adds 1 * its weight.
            double alpha = 0.0;
            for (int s = 0; s < map.prefix; ++s)
                alpha += 1.0 * weight[static_cast<std::size_t>(s * kFilterGroup + k)];
            const double runWeight = tableWeights[static_cast<std::size_t>(group.table[static_cast<std::size_t>(k)])];
            for (int s = 0; s < group.length; ++s)
                alpha += runWeight;
            for (int s = 0; s < map.suffix; ++s)
                alpha += 1.0 * weight[static_cast<std::size_t>((map.prefix + s) * kFilterGroup + k)];
            group.alpha[static_cast<std::size_t>(k)] = alpha;
        }
    }
    return map;
}

// A map whose taps read only the pixels that a row of `layout` holds, at
// their place in that row; the weights stay those of the full row, so that
// the passes of an interlaced row add up to the full row's sums.
AxisMap tapsInLayout(const AxisMap& full, RowLayout layout)
{
    AxisMap map;
    const std::size_t n = full.first.size();
    map.first.assign(n, 0);
    map.count.assign(n, 0);
    map.offset.assign(n, 0);
    for (std::size_t c = 0; c < n; ++c) {
        map.offset[c] = map.weights.size();
        for (int t = 0; t < full.count[c]; ++t) {
            const int k = full.first[c] + t;
            if (k < layout.first || (k - layout.first) % layout.step != 0)
                continue;
            if (map.count[c] == 0)
                map.first[c] = (k - layout.first) / layout.step;
            ++map.count[c];
            map.weights.push_back(full.weights[full.offset[c] + static_cast<std::size_t>(t)]);
        }
    }
    return map;
}

// The map of the same axis read from its other end.
AxisMap mirrored(const AxisMap& map, int src)
{
    AxisMap result;
    const std::size_t n = map.first.size();
    result.first.resize(n);
    result.count.resize(n);
    result.offset.resize(n);
    result.weights.reserve(map.weights.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t from = n - 1 - i;
        result.first[i] = src - (map.first[from] + map.count[from]);
        result.count[i] = map.count[from];
        result.offset[i] = result.weights.size();
        for (int k = map.count[from] - 1; k >= 0; --k)
            result.weights.push_back(map.weights[map.offset[from] + static_cast<std::size_t>(k)]);
    }
    return result;
}

// Each of `n` columns reads its own source column alone.
AxisMap identityMap(int n)
{
    AxisMap map;
    const auto size = static_cast<std::size_t>(n);
    map.first.resize(size);
    map.count.assign(size, 1);
    map.offset.resize(size);
    map.weights.assign(size, 1.0);
    for (std::size_t i = 0; i < size; ++i) {
        map.first[i] = static_cast<int>(i);
        map.offset[i] = i;
    }
    return map;
}

} // namespace

// Three ways to stretch: enlarging both ways copies the nearest pixel
// (`replicates`); otherwise each source row is filtered across into
// accumulator columns (one per destination column, or, enlarging across, one
// per source column, copied out to the destination columns at the end) and
// added with its vertical weight into the destination rows that cover it.
struct StretchPlan::Maps {
    int sourceWidth = 0;
    int sourceHeight = 0;
    int width = 0;
    int height = 0;
    QRgb alphaMask = 0; // 0xff000000 for a source without alpha
    bool swapsRedBlue = false; // rows of PixelOrder::Rgba8888
    bool replicates = false;
    bool columnsRepeat = false;
    int accumulatorColumns = 0;
    AxisMap horizontal; // destination column -> source columns
    AxisMap vertical; // destination row -> source rows
    std::vector<std::pair<RowLayout, AxisMap>> taps; // accumulator column -> pixels of a row
    std::vector<WeightedTable> weighted; // for the taps' runs
    std::vector<double> weightedWeights;
    std::vector<int> coverBegin; // source row -> the destination rows that read it
    std::vector<int> coverEnd;

    const AxisMap& tapsFor(RowLayout layout) const
    {
        for (const auto& [l, map] : taps)
            if (l == layout)
                return map;
        return taps.front().second;
    }
};

StretchPlan::StretchPlan(int sourceWidth, int sourceHeight, int width, int height, bool opaque,
                         const std::vector<RowLayout>& layouts, Mirror mirror, PixelOrder order)
    : m_maps(std::make_unique<Maps>())
{
    Q_ASSERT(order == PixelOrder::Argb32 || Q_BYTE_ORDER == Q_LITTLE_ENDIAN);
    Maps& m = *m_maps;
    m.swapsRedBlue = order == PixelOrder::Rgba8888;
    m.sourceWidth = sourceWidth;
    m.sourceHeight = sourceHeight;
    m.width = width;
    m.height = height;
    m.alphaMask = opaque ? 0xff000000u : 0u;
    m.replicates = width >= sourceWidth && height >= sourceHeight;
    m.columnsRepeat = width >= sourceWidth;
    m.horizontal = makeAxisMap(sourceWidth, width);
    m.vertical = makeAxisMap(sourceHeight, height);
    if (mirror.across)
        m.horizontal = mirrored(m.horizontal, sourceWidth);
    if (mirror.down)
        m.vertical = mirrored(m.vertical, sourceHeight);
    m.accumulatorColumns = m.replicates ? 0 : (m.columnsRepeat ? sourceWidth : width);
    if (!m.replicates) {
        const AxisMap full = m.columnsRepeat ? identityMap(sourceWidth) : m.horizontal;
        m.taps.emplace_back(RowLayout{}, withRuns(withEnd(full), m.weighted, m.weightedWeights));
        for (const RowLayout& layout : layouts) {
            if (!(layout == RowLayout{}))
                m.taps.emplace_back(layout,
                                    withRuns(withEnd(tapsInLayout(full, layout)), m.weighted, m.weightedWeights));
        }
    }
    m.coverBegin.assign(static_cast<std::size_t>(sourceHeight), 0);
    m.coverEnd.assign(static_cast<std::size_t>(sourceHeight), 0);
    for (int i = height - 1; i >= 0; --i) {
        const auto at = static_cast<std::size_t>(i);
        for (int k = 0; k < m.vertical.count[at]; ++k) {
            const auto y = static_cast<std::size_t>(m.vertical.first[at] + k);
            if (m.coverEnd[y] == 0)
                m.coverEnd[y] = i + 1;
            m.coverBegin[y] = i;
        }
    }
}

StretchPlan::~StretchPlan() = default;

int StretchPlan::sourceWidth() const noexcept
{
    return m_maps->sourceWidth;
}
int StretchPlan::sourceHeight() const noexcept
{
    return m_maps->sourceHeight;
}
int StretchPlan::width() const noexcept
{
    return m_maps->width;
}
int StretchPlan::height() const noexcept
{
    return m_maps->height;
}

std::size_t StretchPlan::filteredSize() const noexcept
{
    return static_cast<std::size_t>(m_maps->accumulatorColumns) * 4;
}

int StretchPlan::firstSourceRow(int rowBegin) const noexcept
{
    return m_maps->vertical.first[static_cast<std::size_t>(rowBegin)];
}

int StretchPlan::endSourceRow(int rowEnd) const noexcept
{
    const auto last = static_cast<std::size_t>(rowEnd - 1);
    return m_maps->vertical.first[last] + m_maps->vertical.count[last];
}

void StretchPlan::filterRowByPixel(const QRgb* row, double* filtered, RowLayout layout) const
{
    const Maps& m = *m_maps;
    if (m.replicates)
        return;
    const LinearTables& t = linearTables();
    const AxisMap& taps = m.tapsFor(layout);
    for (int col = 0; col < m.accumulatorColumns; ++col) {
        const auto cx = static_cast<std::size_t>(col);
        const QRgb* px = row + taps.first[cx];
        const double* w = taps.weights.data() + taps.offset[cx];
        double r = 0.0;
        double g = 0.0;
        double b = 0.0;
        double a = 0.0;
        for (int s = 0; s < taps.count[cx]; ++s) {
            const QRgb p = px[s] | m.alphaMask;
            const double wa = w[s] * t.alpha[static_cast<std::size_t>(qAlpha(p))];
            r += t.toLinear[static_cast<std::size_t>(qRed(p))] * wa;
            g += t.toLinear[static_cast<std::size_t>(qGreen(p))] * wa;
            b += t.toLinear[static_cast<std::size_t>(qBlue(p))] * wa;
            a += wa;
        }
        double* out = filtered + cx * 4;
        out[0] = r;
        out[1] = g;
        out[2] = b;
        out[3] = a;
    }
}

namespace {

std::atomic<FilterPath> g_filterPath{FilterPath::Widest};

using FilterFunction = void (*)(const FilterArguments&, bool);

using detail::filterGeneric;
#if defined(__x86_64__) || defined(__i386__)
using detail::filterAvx;
using detail::processorHasAvx;
#endif

FilterFunction filterFunction()
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool avx = processorHasAvx();
    if (avx && g_filterPath.load(std::memory_order_relaxed) == FilterPath::Widest)
        return filterAvx;
#endif
    return filterGeneric;
}

} // namespace

void forceFilterPath(FilterPath path) noexcept
{
    g_filterPath.store(path, std::memory_order_relaxed);
}

void StretchPlan::filterRow(const QRgb* row, double* filtered, RowLayout layout) const
{
    const Maps& m = *m_maps;
    if (m.replicates || m.accumulatorColumns == 0)
        return;
    const AxisMap& taps = m.tapsFor(layout);
    // Whether every pixel that the taps read is opaque.
    QRgb alpha = m.alphaMask;
    if (alpha == 0) {
        alpha = 0xff000000u;
        for (int x = 0; x < taps.end; ++x)
            alpha &= row[x];
    }
    const FilterArguments arguments{
        &taps, m.accumulatorColumns, row, m.alphaMask, m.weighted.data(), m.weightedWeights.data(), filtered};
    filterFunction()(arguments, alpha != 0xff000000u);
}

StretchAccumulator::StretchAccumulator(const StretchPlan& plan, QImage& target, int rowBegin, int rowEnd,
                                       bool rowsInOrder)
    : m_plan(plan),
      m_target(target),
      m_rowBegin(rowBegin),
      m_rowEnd(rowEnd),
      m_rowsInOrder(rowsInOrder),
      m_rows(static_cast<std::size_t>(std::max(0, rowEnd - rowBegin)))
{}

StretchAccumulator::~StretchAccumulator() = default;

void StretchAccumulator::addRow(int sourceRow, const QRgb* row, const double* filtered, RowLayout layout)
{
    const StretchPlan::Maps& m = m_plan.maps();
    const auto y = static_cast<std::size_t>(sourceRow);
    const int begin = std::max(m.coverBegin[y], m_rowBegin);
    const int end = std::min(m.coverEnd[y], m_rowEnd);
    if (m.replicates) {
        for (int i = begin; i < end; ++i) {
            auto* out = reinterpret_cast<QRgb*>(m_target.scanLine(i));
            for (int x = 0; x < m.width; ++x) {
                const int column = m.horizontal.first[static_cast<std::size_t>(x)];
                if (column < layout.first || (column - layout.first) % layout.step != 0)
                    continue;
                const QRgb p = row[(column - layout.first) / layout.step] | m.alphaMask;
                out[x] = m.swapsRedBlue ? (p & 0xff00ff00u) | ((p >> 16) & 0xffu) | ((p & 0xffu) << 16) : p;
            }
        }
        return;
    }
    const std::size_t size = m_plan.filteredSize();
    for (int i = begin; i < end; ++i) {
        const auto at = static_cast<std::size_t>(i);
        std::vector<double>& sums = m_rows[static_cast<std::size_t>(i - m_rowBegin)];
        if (sums.empty()) {
            if (!m_spare.empty()) {
                sums = std::move(m_spare.back());
                m_spare.pop_back();
                std::fill(sums.begin(), sums.end(), 0.0);
            } else {
                sums.assign(size, 0.0);
            }
        }
        const double wy
            = m.vertical.weights[m.vertical.offset[at] + (y - static_cast<std::size_t>(m.vertical.first[at]))];
        for (std::size_t j = 0; j < size; ++j)
            sums[j] += wy * filtered[j];
        if (m_rowsInOrder && sourceRow == m.vertical.first[at] + m.vertical.count[at] - 1)
            finishRow(i);
    }
}

void StretchAccumulator::finish()
{
    for (int i = m_rowBegin; i < m_rowEnd; ++i) {
        if (!m_rows[static_cast<std::size_t>(i - m_rowBegin)].empty())
            finishRow(i);
    }
}

void StretchAccumulator::finishRow(int row)
{
    const StretchPlan::Maps& m = m_plan.maps();
    const LinearTables& t = linearTables();
    std::vector<double>& sums = m_rows[static_cast<std::size_t>(row - m_rowBegin)];
    auto* out = reinterpret_cast<QRgb*>(m_target.scanLine(row));
    for (int col = 0; col < m.width; ++col) {
        const auto cx
            = static_cast<std::size_t>(m.columnsRepeat ? m.horizontal.first[static_cast<std::size_t>(col)] : col);
        const double* v = sums.data() + cx * 4;
        const auto alpha = static_cast<int>(std::clamp(std::lround(v[3] * 255.0), 0L, 255L));
        if (alpha == 0) {
            out[col] = 0;
            continue;
        }
        // The sums of the bytes where red and blue lie.
        const double first = v[0] / v[3];
        const double third = v[2] / v[3];
        const double red = m.swapsRedBlue ? third : first;
        const double blue = m.swapsRedBlue ? first : third;
        out[col] = qRgba(linearToSrgb(red, t), linearToSrgb(v[1] / v[3], t), linearToSrgb(blue, t), alpha);
    }
    m_spare.push_back(std::move(sums));
    sums = {};
}

namespace {

// Destination rows [begin, end) of the stretch of a whole image.
void stretchRows(const StretchPlan& plan, const QImage& source, QImage& target, int begin, int end)
{
    StretchAccumulator accumulator(plan, target, begin, end);
    std::vector<double> filtered(plan.filteredSize());
    for (int y = plan.firstSourceRow(begin); y < plan.endSourceRow(end); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        plan.filterRow(row, filtered.data());
        accumulator.addRow(y, row, filtered.data());
    }
    accumulator.finish();
}

// Source pixels below which one thread does the whole stretch.
constexpr qint64 kPixelsPerThread = qint64{1} << 20;

} // namespace

QImage stretchImage(const QImage& source, int width, int height)
{
    if (source.isNull() || width <= 0 || height <= 0)
        return {};
    const bool opaque = source.format() == QImage::Format_RGB32;
    const QImage src
        = (opaque || source.format() == QImage::Format_ARGB32) ? source : source.convertToFormat(QImage::Format_ARGB32);
    if (src.isNull())
        return {};
    if (src.width() == width && src.height() == height)
        return src.convertToFormat(QImage::Format_ARGB32);

    QImage target(width, height, QImage::Format_ARGB32);
    if (target.isNull())
        return {};
    const StretchPlan plan(src.width(), src.height(), width, height, opaque);

    const qint64 work = qint64{src.width()} * std::max(src.height(), height);
    const qint64 cores = coreCount();
    const auto threads = static_cast<int>(std::min({cores, qint64{height}, 1 + work / kPixelsPerThread}));
    if (threads <= 1) {
        stretchRows(plan, src, target, 0, height);
        return target;
    }
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(threads));
    const auto part = [&](int i) {
        const int begin = static_cast<int>(qint64{height} * i / threads);
        const int end = static_cast<int>(qint64{height} * (i + 1) / threads);
        try {
            stretchRows(plan, src, target, begin, end);
        } catch (...) {
            failures[static_cast<std::size_t>(i)] = std::current_exception();
        }
    };
    std::vector<std::thread> workers;
    workers.reserve(static_cast<std::size_t>(threads));
    // The parts of the threads the system would not start are done here.
    for (int i = startThreads(workers, threads, part); i < threads; ++i)
        part(i);
    for (std::thread& worker : workers)
        worker.join();
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
    return target;
}

} // namespace mozario::imaging
