#include "imaging/resample.h"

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

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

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
// made and the rows may come from a file as it is decoded.

struct LinearTables {
    std::array<double, 256> toLinear{}; // sRGB byte -> linear light
    std::array<double, 255> midpoints{}; // halfway between consecutive entries
    std::array<double, 256> alpha{}; // alpha byte -> 0..1
};

double srgbToLinear(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

const LinearTables& linearTables()
{
    static const LinearTables tables = [] {
        LinearTables t;
        for (std::size_t i = 0; i < t.toLinear.size(); ++i) {
            t.toLinear[i] = srgbToLinear(static_cast<double>(i) / 255.0);
            t.alpha[i] = static_cast<double>(i) / 255.0;
        }
        for (std::size_t i = 0; i < t.midpoints.size(); ++i)
            t.midpoints[i] = (t.toLinear[i] + t.toLinear[i + 1]) / 2.0;
        return t;
    }();
    return tables;
}

// The sRGB byte whose linear value lies nearest to `linear`: the value keeps
// the byte it came from, so a uniform area comes back unchanged.
int linearToSrgb(double linear, const LinearTables& t)
{
    return static_cast<int>(std::upper_bound(t.midpoints.begin(), t.midpoints.end(), linear) - t.midpoints.begin());
}

// The tables of toLinear[i] * weight for the weights that most taps share
// (in the middle of a destination pixel every source pixel is covered
// whole, so that all of them have the same weight): a product looked up is
// the very product the filter would compute.
using WeightedTable = std::array<double, 256>;
constexpr std::size_t kMaxWeightedTables = 8;

// Columns that the filter takes at once (four independent chains of
// additions in flight).
constexpr int kFilterGroup = 4;

// For each destination index along one axis, the source indices it reads and
// their weights (which sum to 1).
struct AxisMap {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<std::size_t> offset;
    std::vector<double> weights;
    int end = 0; // the source indices read lie below this (set by withEnd)
    // The filter's maps (set by withRuns), for opaque rows: the columns in
    // groups of kFilterGroup, each group's columns stepping together through
    // the same number of taps: `prefix` taps (pixel index and weight, in
    // `edgePixel` and `edgeWeight`), then the group's run of taps that share
    // one weight per column (its products looked up in that weight's table),
    // then `suffix` taps. A column with fewer taps before or after its run
    // is padded with taps of weight 0, which add +0 to sums that are never
    // -0 (every term is at least +0) and so change no bit.
    struct RunGroup {
        bool weighted = false; // false: the group's columns take the plain taps
        int length = 0; // taps in the run
        std::array<int, kFilterGroup> start{}; // each column's run: its first pixel
        std::array<int, kFilterGroup> table{}; // and the table of its weight
        // Each column's alpha sum in an opaque row: its taps' weights added
        // in their order, as the filter would add them.
        std::array<double, kFilterGroup> alpha{};
    };
    std::vector<RunGroup> groups;
    int prefix = 0;
    int suffix = 0;
    std::vector<int> edgePixel; // per group: the prefix's taps, then the suffix's, a group's columns side by side
    std::vector<double> edgeWeight;
};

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

// The filter's inner loop, on four lanes (the sums of red, green, blue and
// alpha) of four columns at once, so that the processor has four independent
// chains of additions in flight: each column's taps are added in their
// order, each lane by the very multiplication and addition of the
// pixel-by-pixel pass (red += linear * (weight * alpha), alpha += 1 *
// (weight * alpha)), so that the sums are the same doubles. A row whose
// pixels are all opaque weighs each by its tap's weight alone, which is
// what weight * 1.0 is, and takes the products of the run of taps that
// share one weight from that weight's table (linear * weight, and weight
// for 1 * weight), so that only the additions are left to do; the four
// columns of a group step through their taps before and after the run
// together (padded with taps of weight 0), with no loop of a column's own.
using Lanes = double __attribute__((vector_size(32)));

// Where the colours of an ARGB32 pixel lie among its bytes in memory.
constexpr bool kLittleEndian = Q_BYTE_ORDER == Q_LITTLE_ENDIAN;
constexpr std::size_t kRedByte = kLittleEndian ? 2 : 1;
constexpr std::size_t kGreenByte = kLittleEndian ? 1 : 2;
constexpr std::size_t kBlueByte = kLittleEndian ? 0 : 3;

// Byte `index` in memory of the four-byte word `word` loaded from there.
constexpr std::size_t byteOf(std::uint32_t word, std::size_t index) noexcept
{
    return (word >> (8 * (kLittleEndian ? index : 3 - index))) & 0xFFu;
}

struct FilterArguments {
    const AxisMap* taps;
    int columns;
    const QRgb* row;
    QRgb alphaMask;
    const WeightedTable* weighted;
    const double* weightedWeights;
    double* out;
};

#if defined(__x86_64__)
// One pixel of a column's run: its three bytes taken out of one load (blue,
// green by the second byte register, red after a shift) and each product
// added to its sum.
#define MOZARIO_RUN_TAP(pixels, products, red, green, blue)                                                            \
    "movl (" pixels ",%[s]), %%eax\n\t"                                                                                \
    "movzbl %%al, %%ecx\n\t"                                                                                           \
    "movzbl %%ah, %%edx\n\t"                                                                                           \
    "shrl $16, %%eax\n\t"                                                                                              \
    "movzbl %%al, %%eax\n\t"                                                                                           \
    "vaddsd (" products ",%%rax,8), " red ", " red "\n\t"                                                              \
    "vaddsd (" products ",%%rdx,8), " green ", " green "\n\t"                                                          \
    "vaddsd (" products ",%%rcx,8), " blue ", " blue "\n\t"

// The run of four columns: `where` holds their pixels, then their products'
// tables. The eight pointers are read from memory into registers of the
// loop's own, because an asm statement takes at most 30 operands and the
// twelve sums in and out take 24 of them.
[[gnu::always_inline]] inline void runFourColumns(std::size_t end, const void* const (&where)[8], double& r0,
                                                  double& g0, double& b0, double& r1, double& g1, double& b1,
                                                  double& r2, double& g2, double& b2, double& r3, double& g3,
                                                  double& b3)
{
    std::size_t s = 0;
    __asm__("movq 0(%[where]), %%r8\n\t"
            "movq 8(%[where]), %%r9\n\t"
            "movq 16(%[where]), %%r10\n\t"
            "movq 24(%[where]), %%r11\n\t"
            "movq 32(%[where]), %%r12\n\t"
            "movq 40(%[where]), %%r13\n\t"
            "movq 48(%[where]), %%r14\n\t"
            "movq 56(%[where]), %%r15\n\t"
            "1:\n\t" MOZARIO_RUN_TAP("%%r8", "%%r12", "%[r0]", "%[g0]", "%[b0]")
                MOZARIO_RUN_TAP("%%r9", "%%r13", "%[r1]", "%[g1]", "%[b1]")
                    MOZARIO_RUN_TAP("%%r10", "%%r14", "%[r2]", "%[g2]", "%[b2]")
                        MOZARIO_RUN_TAP("%%r11", "%%r15", "%[r3]", "%[g3]", "%[b3]") "addq $4, %[s]\n\t"
                                                                                     "cmpq %[end], %[s]\n\t"
                                                                                     "jb 1b\n\t"
            : [s] "+r"(s), [r0] "+x"(r0), [g0] "+x"(g0), [b0] "+x"(b0), [r1] "+x"(r1), [g1] "+x"(g1), [b1] "+x"(b1),
              [r2] "+x"(r2), [g2] "+x"(g2), [b2] "+x"(b2), [r3] "+x"(r3), [g3] "+x"(g3), [b3] "+x"(b3)
            : [where] "r"(where), [end] "r"(end)
            : "rax", "rcx", "rdx", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15", "cc", "memory");
}
#undef MOZARIO_RUN_TAP
#endif

template <bool WithAlpha, bool ByHand = false>
[[gnu::always_inline]] inline void filterColumns(const FilterArguments& f)
{
    constexpr int kGroup = kFilterGroup;
    static_assert(kGroup == 4, "a group's four sums are named one by one below");
    const LinearTables& t = linearTables();
    const AxisMap& taps = *f.taps;
    const QRgb mask = f.alphaMask;
    auto tap = [&](Lanes& acc, QRgb pixel, double weight) {
        const QRgb p = pixel | mask;
        const Lanes linear{t.toLinear[static_cast<std::size_t>(qRed(p))],
                           t.toLinear[static_cast<std::size_t>(qGreen(p))],
                           t.toLinear[static_cast<std::size_t>(qBlue(p))], 1.0};
        const double wa = WithAlpha ? weight * t.alpha[static_cast<std::size_t>(qAlpha(p))] : weight;
        acc += linear * wa;
    };
    const std::size_t edges = static_cast<std::size_t>(taps.prefix + taps.suffix) * kGroup;
    for (int col = 0; col < f.columns; col += kGroup) {
        const int group = std::min(kGroup, f.columns - col);
        const auto at = static_cast<std::size_t>(col / kGroup);
        const AxisMap::RunGroup& run = taps.groups[at];
        // The four sums are four named values, not an array, so that they
        // stay in registers through the loops.
        Lanes a0 = {};
        Lanes a1 = {};
        Lanes a2 = {};
        Lanes a3 = {};
        if (!WithAlpha && run.weighted) {
            const int* edgePixel = taps.edgePixel.data() + at * edges;
            const double* edgeWeight = taps.edgeWeight.data() + at * edges;
            // (Loops of their own, not a function: the sums must not leave
            // their registers.)
            for (int s = 0; s < taps.prefix * kGroup; s += kGroup) {
                tap(a0, f.row[edgePixel[s]], edgeWeight[s]);
                tap(a1, f.row[edgePixel[s + 1]], edgeWeight[s + 1]);
                tap(a2, f.row[edgePixel[s + 2]], edgeWeight[s + 2]);
                tap(a3, f.row[edgePixel[s + 3]], edgeWeight[s + 3]);
            }
            auto bytesOf = [&](std::size_t k) { return reinterpret_cast<const uchar*>(f.row + run.start[k]); };
            auto productsOf = [&](std::size_t k) { return f.weighted[static_cast<std::size_t>(run.table[k])].data(); };
            const uchar* p0 = bytesOf(0);
            const uchar* p1 = bytesOf(1);
            const uchar* p2 = bytesOf(2);
            const uchar* p3 = bytesOf(3);
            const double* t0 = productsOf(0);
            const double* t1 = productsOf(1);
            const double* t2 = productsOf(2);
            const double* t3 = productsOf(3);
            // The run's sums as twelve scalars (the alpha lanes add nothing
            // here): each tap is then one load of the pixel and three
            // additions of looked-up products, with no vector to assemble.
            double r0 = a0[0], g0 = a0[1], b0 = a0[2];
            double r1 = a1[0], g1 = a1[1], b1 = a1[2];
            double r2 = a2[0], g2 = a2[1], b2 = a2[2];
            double r3 = a3[0], g3 = a3[1], b3 = a3[2];
            auto runTap = [](double& r, double& g, double& b, const uchar* bytes, const double* products) {
                std::uint32_t word;
                std::memcpy(&word, bytes, sizeof word);
                r += products[byteOf(word, kRedByte)];
                g += products[byteOf(word, kGreenByte)];
                b += products[byteOf(word, kBlueByte)];
            };
            const std::size_t end = static_cast<std::size_t>(run.length) * sizeof(QRgb);
#if defined(__x86_64__)
            if constexpr (ByHand) {
                if (end != 0) {
                    const void* const where[8] = {p0, p1, p2, p3, t0, t1, t2, t3};
                    runFourColumns(end, where, r0, g0, b0, r1, g1, b1, r2, g2, b2, r3, g3, b3);
                }
            } else
#endif
                for (std::size_t s = 0; s < end; s += sizeof(QRgb)) {
                    runTap(r0, g0, b0, p0 + s, t0);
                    runTap(r1, g1, b1, p1 + s, t1);
                    runTap(r2, g2, b2, p2 + s, t2);
                    runTap(r3, g3, b3, p3 + s, t3);
                }
            a0 = Lanes{r0, g0, b0, 0.0};
            a1 = Lanes{r1, g1, b1, 0.0};
            a2 = Lanes{r2, g2, b2, 0.0};
            a3 = Lanes{r3, g3, b3, 0.0};
            for (int s = taps.prefix * kGroup; s < (taps.prefix + taps.suffix) * kGroup; s += kGroup) {
                tap(a0, f.row[edgePixel[s]], edgeWeight[s]);
                tap(a1, f.row[edgePixel[s + 1]], edgeWeight[s + 1]);
                tap(a2, f.row[edgePixel[s + 2]], edgeWeight[s + 2]);
                tap(a3, f.row[edgePixel[s + 3]], edgeWeight[s + 3]);
            }
            a0[3] = run.alpha[0];
            a1[3] = run.alpha[1];
            a2[3] = run.alpha[2];
            a3[3] = run.alpha[3];
        } else {
            // A short group repeats its last column; only its own are stored.
            auto columnOf = [&](int k) { return static_cast<std::size_t>(col + std::min(k, group - 1)); };
            const std::size_t c0 = columnOf(0);
            const std::size_t c1 = columnOf(1);
            const std::size_t c2 = columnOf(2);
            const std::size_t c3 = columnOf(3);
            const QRgb* px0 = f.row + taps.first[c0];
            const QRgb* px1 = f.row + taps.first[c1];
            const QRgb* px2 = f.row + taps.first[c2];
            const QRgb* px3 = f.row + taps.first[c3];
            const double* w0 = taps.weights.data() + taps.offset[c0];
            const double* w1 = taps.weights.data() + taps.offset[c1];
            const double* w2 = taps.weights.data() + taps.offset[c2];
            const double* w3 = taps.weights.data() + taps.offset[c3];
            const int n0 = taps.count[c0];
            const int n1 = taps.count[c1];
            const int n2 = taps.count[c2];
            const int n3 = taps.count[c3];
            const int common = std::min({n0, n1, n2, n3});
            for (int s = 0; s < common; ++s) {
                tap(a0, px0[s], w0[s]);
                tap(a1, px1[s], w1[s]);
                tap(a2, px2[s], w2[s]);
                tap(a3, px3[s], w3[s]);
            }
            for (int s = common; s < n0; ++s)
                tap(a0, px0[s], w0[s]);
            for (int s = common; s < n1; ++s)
                tap(a1, px1[s], w1[s]);
            for (int s = common; s < n2; ++s)
                tap(a2, px2[s], w2[s]);
            for (int s = common; s < n3; ++s)
                tap(a3, px3[s], w3[s]);
        }
        double* out = f.out + 4 * static_cast<std::size_t>(col);
        std::memcpy(out, &a0, sizeof a0);
        if (group > 1)
            std::memcpy(out + 4, &a1, sizeof a1);
        if (group > 2)
            std::memcpy(out + 8, &a2, sizeof a2);
        if (group > 3)
            std::memcpy(out + 12, &a3, sizeof a3);
    }
}

void filterGeneric(const FilterArguments& f, bool withAlpha)
{
    if (withAlpha)
        filterColumns<true>(f);
    else
        filterColumns<false>(f);
}

#if defined(__x86_64__) || defined(__i386__)
// The same code with the four lanes in one register (AVX: no fused
// multiply-add, so the roundings are those of the baseline code).
[[gnu::target("avx")]] void filterAvx(const FilterArguments& f, bool withAlpha)
{
    if (withAlpha)
        filterColumns<true>(f);
    else
        filterColumns<false, true>(f);
}
#endif

std::atomic<FilterPath> g_filterPath{FilterPath::Widest};

using FilterFunction = void (*)(const FilterArguments&, bool);

#if defined(__x86_64__) || defined(__i386__)
// The processor has AVX and the system saves its registers (XCR0's SSE and
// AVX state bits), asked once, when the filter is first needed. Not
// __builtin_cpu_supports: that links libgcc's feature probe, whose
// constructor runs a dozen CPUID instructions at every start-up (each one a
// trap to the hypervisor on a virtual machine).
bool processorHasAvx() noexcept
{
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0)
        return false;
    if ((ecx & bit_OSXSAVE) == 0 || (ecx & bit_AVX) == 0)
        return false;
    unsigned low = 0;
    unsigned high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (low & 0x6u) == 0x6u;
}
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
