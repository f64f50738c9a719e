// mozario-bench-micro: Google Benchmark timings of the 256-colour encoder, of
// the shrink of large pictures, and of the whole conversion of a decoded
// picture (everything mozario-convert does after reading the file).
#include "encoder/ico256.h"
#include "encoder/palette.h"
#include "encoder/pixelgrid.h"
#include "imaging/picture.h"
#include "imaging/resample.h"
#include "imaging/setup.h"
#include "imaging/surface.h"
#include "making/iconmaking.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QtGlobal>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// A photo-like picture: smooth gradients with noise on top.
QImage photoLike(int width, int height, bool withAlpha)
{
    QImage image(width, height, withAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> noise(-12, 12);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int r = std::clamp(x * 255 / width + noise(random), 0, 255);
            const int g = std::clamp(y * 255 / height + noise(random), 0, 255);
            const int b = std::clamp(128 + noise(random) * 4, 0, 255);
            const int a = withAlpha ? (x + y) % 256 : 255;
            row[x] = qRgba(r, g, b, a);
        }
    }
    return image;
}

void BM_encodeIco256(benchmark::State& state)
{
    mozario::Palette palette;
    mozario::buildPalette(palette);
    mozario::PixelGrid grid;
    std::mt19937 random(7);
    std::uniform_int_distribution<std::int32_t> color(0, 0xFFFFFF);
    for (auto& value : grid.values)
        value = color(random);
    grid.at(3, 4) = mozario::kLightGrey;
    for (auto _ : state) {
        mozario::Ico256File file = mozario::encodeIco256(grid, mozario::kLightGrey, palette);
        benchmark::DoNotOptimize(file);
    }
}
BENCHMARK(BM_encodeIco256)->Unit(benchmark::kMicrosecond);

// The shrink of a width x height picture to the 32x32 view (and, with a third
// argument of 6, to the 192x192 zoom view).
void BM_stretchImage(benchmark::State& state)
{
    const auto width = static_cast<int>(state.range(0));
    const auto height = static_cast<int>(state.range(1));
    const auto side = static_cast<int>(32 * state.range(2));
    const QImage source = photoLike(width, height, false);
    for (auto _ : state) {
        QImage shrunk = mozario::imaging::stretchImage(source, side, side);
        benchmark::DoNotOptimize(shrunk);
    }
    state.SetItemsProcessed(state.iterations() * width * height);
}
BENCHMARK(BM_stretchImage)
    ->Args({6000, 4000, 1})
    ->Args({6000, 4000, 6})
    ->Args({10000, 10000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The row filter alone on a band of 43 rows of 6000 pixels (a 24-MP JPEG's
// band) for the 32x32 view's plan and the 192x192 zoom's: vector registers
// (path 0) against the pixel-by-pixel reference (path 1).
void BM_filterRow(benchmark::State& state)
{
    const auto side = static_cast<int>(32 * state.range(0));
    const bool byPixel = state.range(1) != 0;
    const QImage band = photoLike(6000, 43, false).convertToFormat(QImage::Format_ARGB32);
    const mozario::imaging::StretchPlan plan(6000, 4000, side, side, false);
    std::vector<double> filtered(plan.filteredSize());
    for (auto _ : state) {
        for (int y = 0; y < band.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(band.constScanLine(y));
            if (byPixel)
                plan.filterRowByPixel(row, filtered.data());
            else
                plan.filterRow(row, filtered.data());
        }
        benchmark::DoNotOptimize(filtered.data());
    }
    state.SetItemsProcessed(state.iterations() * band.width() * band.height());
}
BENCHMARK(BM_filterRow)
    ->ArgNames({"zoom", "byPixel"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({6, 0})
    ->Args({6, 1})
    ->Unit(benchmark::kMicrosecond);

// Everything after the decode: the views, the encoder, the 16-colour saver.
void BM_makeIconFile(benchmark::State& state)
{
    const mozario::imaging::Picture picture = mozario::imaging::Picture::fromImage(photoLike(6000, 4000, false));
    mozario::Palette palette;
    mozario::buildPalette(palette);
    mozario::making::IconChoices choices;
    choices.view = state.range(0) == 0 ? mozario::making::SourceView::Crop : mozario::making::SourceView::Shrink;
    choices.colors
        = state.range(1) == 256 ? mozario::making::ColorCount::Colors256 : mozario::making::ColorCount::Colors16;
    for (auto _ : state) {
        QByteArray bytes = mozario::making::makeIconFile(picture, choices, palette);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_makeIconFile)
    ->ArgNames({"shrink", "colors"})
    ->Args({0, 256})
    ->Args({1, 256})
    ->Args({1, 16})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen"));
    benchmark::Initialize(&argc, argv);
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    mozario::imaging::initImaging(app);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
