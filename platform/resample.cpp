#include "platform/resample.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <cstddef>
#include <thread>
#include <vector>

namespace mozario::platform {

namespace {

// Resampling
//
// Shrinking averages, per axis, the source area that each destination pixel
// covers (a box filter with fractional coverage at its edges), in linear light
// with premultiplied alpha. Enlarging repeats the nearest source pixel. The
// two axes are done one after the other for each destination row: every
// source row the row covers is filtered horizontally and accumulated with its
// vertical weight, so no full-size intermediate image is ever made.

struct LinearTables {
    std::array<double, 256> toLinear{};   // sRGB byte -> linear light
    std::array<double, 255> midpoints{};  // halfway between consecutive entries
    std::array<double, 256> alpha{};      // alpha byte -> 0..1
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
    return static_cast<int>(std::upper_bound(t.midpoints.begin(), t.midpoints.end(), linear) -
                            t.midpoints.begin());
}

// For each destination index along one axis, the source indices it reads and
// their weights (which sum to 1).
struct AxisMap {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<std::size_t> offset;
    std::vector<double> weights;
};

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

struct StretchJob {
    const QImage* source = nullptr;
    QImage* target = nullptr;
    const AxisMap* horizontal = nullptr;
    const AxisMap* vertical = nullptr;
    QRgb alphaMask = 0;   // 0xff000000 for a source without alpha
};

void stretchRows(const StretchJob& job, int rowBegin, int rowEnd)
{
    const LinearTables& t = linearTables();
    const AxisMap& hx = *job.horizontal;
    const AxisMap& vy = *job.vertical;
    const int width = job.target->width();
    const int sourceWidth = job.source->width();
    // Enlarging across, each destination pixel copies one source column: the
    // covered source rows are then summed at the source's own width, so that
    // a tall, thin picture costs its pixels and not its height times the
    // destination's width.
    const bool columnsRepeat = width >= sourceWidth;
    std::vector<double> acc(static_cast<std::size_t>(width) * 4);
    std::vector<double> columns(columnsRepeat ? static_cast<std::size_t>(sourceWidth) * 4 : 0);

    for (int row = rowBegin; row < rowEnd; ++row) {
        const auto ry = static_cast<std::size_t>(row);
        // Enlarging downwards, consecutive rows may read the very same source
        // row alone: acc still holds it, so a wide, flat picture is filtered
        // once per source row and not once per destination row.
        const bool sameAsPrevious = row > rowBegin && vy.count[ry] == 1 && vy.count[ry - 1] == 1
                                    && vy.first[ry] == vy.first[ry - 1];
        if (!sameAsPrevious && columnsRepeat) {
            std::fill(columns.begin(), columns.end(), 0.0);
            for (int k = 0; k < vy.count[ry]; ++k) {
                const double wy = vy.weights[vy.offset[ry] + static_cast<std::size_t>(k)];
                const auto* in = reinterpret_cast<const QRgb*>(job.source->constScanLine(vy.first[ry] + k));
                for (int s = 0; s < sourceWidth; ++s) {
                    const QRgb p = in[s] | job.alphaMask;
                    const double wa = 1.0 * t.alpha[static_cast<std::size_t>(qAlpha(p))];
                    double* sum = columns.data() + static_cast<std::size_t>(s) * 4;
                    sum[0] += wy * (t.toLinear[static_cast<std::size_t>(qRed(p))] * wa);
                    sum[1] += wy * (t.toLinear[static_cast<std::size_t>(qGreen(p))] * wa);
                    sum[2] += wy * (t.toLinear[static_cast<std::size_t>(qBlue(p))] * wa);
                    sum[3] += wy * wa;
                }
            }
            for (int col = 0; col < width; ++col) {
                const auto cx = static_cast<std::size_t>(col);
                const double* from = columns.data() + static_cast<std::size_t>(hx.first[cx]) * 4;
                std::copy(from, from + 4, acc.data() + cx * 4);
            }
        } else if (!sameAsPrevious) {
            std::fill(acc.begin(), acc.end(), 0.0);
            for (int k = 0; k < vy.count[ry]; ++k) {
                const double wy = vy.weights[vy.offset[ry] + static_cast<std::size_t>(k)];
                const auto* in = reinterpret_cast<const QRgb*>(job.source->constScanLine(vy.first[ry] + k));
                for (int col = 0; col < width; ++col) {
                    const auto cx = static_cast<std::size_t>(col);
                    const QRgb* px = in + hx.first[cx];
                    const double* w = hx.weights.data() + hx.offset[cx];
                    double r = 0.0;
                    double g = 0.0;
                    double b = 0.0;
                    double a = 0.0;
                    for (int s = 0; s < hx.count[cx]; ++s) {
                        const QRgb p = px[s] | job.alphaMask;
                        const double wa = w[s] * t.alpha[static_cast<std::size_t>(qAlpha(p))];
                        r += t.toLinear[static_cast<std::size_t>(qRed(p))] * wa;
                        g += t.toLinear[static_cast<std::size_t>(qGreen(p))] * wa;
                        b += t.toLinear[static_cast<std::size_t>(qBlue(p))] * wa;
                        a += wa;
                    }
                    double* out = acc.data() + cx * 4;
                    out[0] += wy * r;
                    out[1] += wy * g;
                    out[2] += wy * b;
                    out[3] += wy * a;
                }
            }
        }
        auto* out = reinterpret_cast<QRgb*>(job.target->scanLine(row));
        for (int col = 0; col < width; ++col) {
            const double* v = acc.data() + static_cast<std::size_t>(col) * 4;
            const auto alpha = static_cast<int>(std::clamp(std::lround(v[3] * 255.0), 0L, 255L));
            if (alpha == 0) {
                out[col] = 0;
                continue;
            }
            out[col] = qRgba(linearToSrgb(v[0] / v[3], t), linearToSrgb(v[1] / v[3], t),
                             linearToSrgb(v[2] / v[3], t), alpha);
        }
    }
}

// Enlarging in both directions: every destination pixel is a copy.
void replicate(const QImage& source, QImage& target, QRgb alphaMask)
{
    std::vector<int> columns(static_cast<std::size_t>(target.width()));
    for (int x = 0; x < target.width(); ++x)
        columns[static_cast<std::size_t>(x)] = nearestSource(x, source.width(), target.width());
    for (int y = 0; y < target.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(
            source.constScanLine(nearestSource(y, source.height(), target.height())));
        auto* out = reinterpret_cast<QRgb*>(target.scanLine(y));
        for (int x = 0; x < target.width(); ++x)
            out[x] = in[columns[static_cast<std::size_t>(x)]] | alphaMask;
    }
}

// Source pixels below which one thread does the whole stretch.
constexpr qint64 kPixelsPerThread = qint64{1} << 20;

} // namespace

QImage stretchImage(const QImage& source, int width, int height)
{
    if (source.isNull() || width <= 0 || height <= 0)
        return {};
    const bool opaque = source.format() == QImage::Format_RGB32;
    const QImage src = (opaque || source.format() == QImage::Format_ARGB32)
                           ? source
                           : source.convertToFormat(QImage::Format_ARGB32);
    if (src.isNull())
        return {};
    if (src.width() == width && src.height() == height)
        return src.convertToFormat(QImage::Format_ARGB32);

    QImage target(width, height, QImage::Format_ARGB32);
    if (target.isNull())
        return {};
    const QRgb alphaMask = opaque ? 0xff000000u : 0u;
    if (width >= src.width() && height >= src.height()) {
        replicate(src, target, alphaMask);
        return target;
    }

    const AxisMap horizontal = makeAxisMap(src.width(), width);
    const AxisMap vertical = makeAxisMap(src.height(), height);
    const StretchJob job{&src, &target, &horizontal, &vertical, alphaMask};

    const qint64 work = qint64{src.width()} * std::max(src.height(), height);
    const auto cores = static_cast<qint64>(std::max(1u, std::thread::hardware_concurrency()));
    const auto threads = static_cast<int>(std::min({cores, qint64{height}, 1 + work / kPixelsPerThread}));
    if (threads <= 1) {
        stretchRows(job, 0, height);
        return target;
    }
    std::vector<std::thread> workers;
    workers.reserve(static_cast<std::size_t>(threads));
    for (int i = 0; i < threads; ++i) {
        const int begin = static_cast<int>(qint64{height} * i / threads);
        const int end = static_cast<int>(qint64{height} * (i + 1) / threads);
        workers.emplace_back([&job, begin, end] { stretchRows(job, begin, end); });
    }
    for (std::thread& worker : workers)
        worker.join();
    return target;
}

} // namespace mozario::platform
