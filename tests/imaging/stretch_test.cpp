// stretchImage: area averaging in linear light when shrinking, pixel
// replication when enlarging, and exact colours for uniform areas.
#include "fixtures.h"

#include "imaging/resample.h"
#include "imaging/surface.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace mozario::imaging {
namespace {

// Every pixel of `image` equals `expected`; reports the first that does not.
::testing::AssertionResult allPixels(const QImage& image, QRgb expected)
{
    if (image.isNull())
        return ::testing::AssertionFailure() << "null image";
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != expected)
                return ::testing::AssertionFailure()
                    << "pixel " << x << "," << y << " is " << std::hex << image.pixel(x, y) << " not " << expected;
    return ::testing::AssertionSuccess();
}

QImage greyRow(const std::vector<int>& greys)
{
    QImage image(static_cast<int>(greys.size()), 1, QImage::Format_ARGB32);
    for (int x = 0; x < image.width(); ++x) {
        const int g = greys[static_cast<std::size_t>(x)];
        image.setPixel(x, 0, qRgb(g, g, g));
    }
    return image;
}

TEST(Stretch, CheckerboardShrinksToTheGreyOfHalfTheLight)
{
    // Linear 0.5 is sRGB 187.5; an average of the bytes would give 128.
    const QImage shrunk = stretchImage(test::checkerboard(64, 64), 32, 32);
    ASSERT_EQ(shrunk.size(), QSize(32, 32));
    EXPECT_EQ(shrunk.format(), QImage::Format_ARGB32);
    EXPECT_TRUE(allPixels(shrunk, qRgb(188, 188, 188)));
}

struct AreaCase {
    std::vector<int> greys; // one row of source pixels
    std::vector<int> expected; // the shrunk row
};

void PrintTo(const AreaCase& c, std::ostream* os)
{
    for (const int g : c.greys)
        *os << g << ' ';
    *os << "->";
    for (const int g : c.expected)
        *os << ' ' << g;
}

class StretchArea : public ::testing::TestWithParam<AreaCase> {};

// Each case runs along both axes.
TEST_P(StretchArea, AveragesTheCoveredAreaInLinearLight)
{
    const AreaCase& c = GetParam();
    const QImage row = greyRow(c.greys);
    const auto n = static_cast<int>(c.expected.size());
    const QImage across = stretchImage(row, n, 1);
    const QImage down = stretchImage(row.transformed(QTransform().rotate(90)), 1, n);
    ASSERT_EQ(across.size(), QSize(n, 1));
    ASSERT_EQ(down.size(), QSize(1, n));
    for (int i = 0; i < n; ++i) {
        const int g = c.expected[static_cast<std::size_t>(i)];
        EXPECT_EQ(across.pixel(i, 0), qRgb(g, g, g)) << "across, pixel " << i;
        EXPECT_EQ(down.pixel(0, i), qRgb(g, g, g)) << "down, pixel " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, StretchArea,
                         ::testing::Values(AreaCase{{0, 255}, {188}},
                                           AreaCase{{255, 0, 0, 0}, {137}}, // a quarter of the light
                                           AreaCase{{0, 255, 0}, {156, 156}}, // 1 + 1/2 pixels each
                                           AreaCase{{200, 200, 10, 10, 200, 200}, {200, 10, 200}},
                                           AreaCase{{200, 200, 10}, {167}})); // 2/3 of 200's light + 1/3 of 10's

struct UniformCase {
    QRgb colour;
    QSize source;
    QSize target;
};

void PrintTo(const UniformCase& c, std::ostream* os)
{
    *os << std::hex << c.colour << std::dec << ' ' << c.source.width() << 'x' << c.source.height() << " -> "
        << c.target.width() << 'x' << c.target.height();
}

class StretchUniform : public ::testing::TestWithParam<UniformCase> {};

TEST_P(StretchUniform, KeepsTheExactColour)
{
    const UniformCase& c = GetParam();
    const QImage out = stretchImage(test::filled(c.source.width(), c.source.height(), c.colour), c.target.width(),
                                    c.target.height());
    ASSERT_EQ(out.size(), c.target);
    EXPECT_TRUE(allPixels(out, c.colour));
}

INSTANTIATE_TEST_SUITE_P(Colours, StretchUniform,
                         ::testing::Values(UniformCase{qRgb(1, 2, 3), {100, 37}, {32, 32}},
                                           UniformCase{
                                               qRgb(254, 128, 0), {1000, 3}, {32, 32}}, // shrink across, enlarge down
                                           UniformCase{qRgb(187, 188, 189), {7, 5}, {192, 192}},
                                           UniformCase{qRgb(255, 255, 255), {333, 333}, {192, 192}},
                                           UniformCase{qRgba(10, 200, 90, 77), {90, 45}, {32, 32}}, // half transparent
                                           UniformCase{qRgba(10, 200, 90, 1), {90, 45}, {7, 3}},
                                           UniformCase{qRgb(192, 192, 192), {32, 32}, {32, 32}}));

TEST(Stretch, OpaqueRgb32SourceStaysOpaque)
{
    const QImage out = stretchImage(test::filled(50, 50, qRgb(40, 50, 60), QImage::Format_RGB32), 32, 32);
    EXPECT_TRUE(allPixels(out, qRgb(40, 50, 60)));
}

TEST(Stretch, AveragesWithPremultipliedAlpha)
{
    // Opaque red beside a transparent green: the green must not tint the
    // result, which is red at half opacity.
    QImage source(2, 1, QImage::Format_ARGB32);
    source.setPixel(0, 0, qRgba(255, 0, 0, 255));
    source.setPixel(1, 0, qRgba(0, 255, 0, 0));
    const QImage out = stretchImage(source, 1, 1);
    EXPECT_EQ(out.pixel(0, 0), qRgba(255, 0, 0, 128));
}

TEST(Stretch, EnlargingRepeatsTheNearestPixel)
{
    // 3 -> 7: source index floor((i + 0.5) * 3 / 7).
    const std::vector<int> greys{10, 100, 250};
    const std::vector<int> expected{10, 10, 100, 100, 100, 250, 250};
    const QImage out = stretchImage(greyRow(greys), 7, 2);
    ASSERT_EQ(out.size(), QSize(7, 2));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 7; ++x) {
            const int g = expected[static_cast<std::size_t>(x)];
            EXPECT_EQ(out.pixel(x, y), qRgb(g, g, g)) << x << "," << y;
        }
}

TEST(Stretch, EnlargingKeepsPixelArtCrisp)
{
    // A 2x2 picture blown up to 6 pixels a unit: exact blocks, no blending,
    // transparent pixels keep their colour bits.
    QImage art(2, 2, QImage::Format_ARGB32);
    art.setPixel(0, 0, qRgb(255, 0, 0));
    art.setPixel(1, 0, qRgba(0, 255, 0, 0));
    art.setPixel(0, 1, qRgba(0, 0, 255, 100));
    art.setPixel(1, 1, qRgb(255, 255, 255));
    const QImage out = stretchImage(art, 12, 12);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
            ASSERT_EQ(out.pixel(x, y), art.pixel(x / 6, y / 6)) << x << "," << y;
}

TEST(Stretch, NothingToStretch)
{
    EXPECT_TRUE(stretchImage(QImage(), 32, 32).isNull());
    EXPECT_TRUE(stretchImage(test::filled(4, 4, qRgb(1, 1, 1)), 0, 32).isNull());
    EXPECT_TRUE(stretchImage(test::filled(4, 4, qRgb(1, 1, 1)), 32, -1).isNull());
}

TEST(Stretch, HundredMegapixelPictureShrinksQuicklyAndExactly)
{
    // 10000 x 10000, uniform but for a white top-left block of exactly one
    // shrunk pixel (312.5 x 312.5 source pixels per pixel at 32x32).
    QImage big(10000, 10000, QImage::Format_ARGB32);
    ASSERT_FALSE(big.isNull());
    big.fill(qRgb(30, 60, 90));
    for (int y = 0; y < 625; ++y) {
        auto* row = reinterpret_cast<QRgb*>(big.scanLine(y));
        std::fill(row, row + 625, qRgb(255, 255, 255));
    }
    QElapsedTimer timer;
    timer.start();
    const QImage small = stretchImage(big, 32, 32);
    const QImage zoom = stretchImage(big, 192, 192);
    const qint64 elapsed = timer.elapsed();
    RecordProperty("milliseconds", static_cast<int>(elapsed));
    // Generous enough for unoptimised and sanitizer builds.
    EXPECT_LT(elapsed, 20000);

    ASSERT_EQ(small.size(), QSize(32, 32));
    ASSERT_EQ(zoom.size(), QSize(192, 192));
    EXPECT_EQ(small.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(small.pixel(1, 1), qRgb(255, 255, 255));
    EXPECT_EQ(small.pixel(2, 2), qRgb(30, 60, 90));
    EXPECT_EQ(small.pixel(31, 31), qRgb(30, 60, 90));
    EXPECT_EQ(small.pixel(31, 0), qRgb(30, 60, 90));
    // 625 source pixels are 12 zoom pixels exactly (52.08 each): 0..11 white.
    EXPECT_EQ(zoom.pixel(11, 11), qRgb(255, 255, 255));
    EXPECT_EQ(zoom.pixel(12, 0), qRgb(30, 60, 90));
    EXPECT_EQ(zoom.pixel(191, 191), qRgb(30, 60, 90));
}

// The row filter in vector registers (the widest the processor has, and the
// architecture's baseline) against the pixel-by-pixel pass: the same doubles,
// bit for bit, for shrinking and for enlarging across, mirrored, the rows of
// an interlaced pass, straight alpha (none, some clear, all opaque) and an
// opaque source. Opaque rows take their products from the tables of the
// shared weights: one weight for every column (6000 -> 32), several (4000 ->
// 192 has 9 middle weights), more than there are tables for (10000 -> 192
// has 10: the last columns compute theirs), runs of one tap (enlarging).
struct FilterCase {
    int sourceWidth;
    int width;
    bool opaquePlan;
    RowLayout layout;
    bool mirrored;
    int alpha; // 0: random alpha with some clear pixels; 255: all opaque
};

TEST(StretchFilter, VectorPassGivesThePixelPassDoublesBitForBit)
{
    const FilterCase cases[] = {
        {6000, 32, false, {}, false, 255},  {6000, 192, false, {}, false, 0},    {6000, 192, true, {}, false, 0},
        {10000, 32, false, {}, true, 0},    {997, 31, false, {}, false, 0},      {33, 32, false, {}, false, 0},
        {7, 5, false, {}, true, 255},       {20, 64, false, {}, false, 0},       {300, 17, false, {2, 4}, false, 0},
        {301, 40, false, {1, 2}, true, 0},  {300, 600, false, {4, 8}, false, 0}, {1, 1, false, {}, false, 255},
        {4000, 192, false, {}, false, 255}, {10000, 192, true, {}, true, 0},     {1001, 48, true, {}, false, 255},
        {300, 17, true, {2, 4}, true, 0},   {20, 64, true, {}, false, 255},      {301, 40, false, {1, 2}, false, 255},
    };
    std::mt19937 random(2024);
    for (const FilterPath path : {FilterPath::Widest, FilterPath::Baseline}) {
        forceFilterPath(path);
        for (const FilterCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.sourceWidth << " -> " << c.width << " layout " << c.layout.first << "/"
                                            << c.layout.step << (c.mirrored ? " mirrored" : "") << " alpha " << c.alpha
                                            << " path " << static_cast<int>(path));
            const StretchPlan plan(c.sourceWidth, 4, c.width, 2, c.opaquePlan, {c.layout}, Mirror{c.mirrored, false});
            const int pixels = (c.sourceWidth - c.layout.first + c.layout.step - 1) / c.layout.step;
            std::vector<QRgb> row(static_cast<std::size_t>(pixels));
            for (QRgb& p : row) {
                const auto bits = static_cast<QRgb>(random());
                const int a = c.alpha == 255 ? 255 : (bits % 7 == 0 ? 0 : static_cast<int>(bits >> 24));
                p = qRgba(static_cast<int>(bits & 255), static_cast<int>((bits >> 8) & 255),
                          static_cast<int>((bits >> 16) & 255), a);
            }
            ASSERT_GT(plan.filteredSize(), 0u);
            std::vector<double> vector(plan.filteredSize(), -1.0);
            std::vector<double> byPixel(plan.filteredSize(), -2.0);
            plan.filterRow(row.data(), vector.data(), c.layout);
            plan.filterRowByPixel(row.data(), byPixel.data(), c.layout);
            EXPECT_EQ(std::memcmp(vector.data(), byPixel.data(), vector.size() * sizeof(double)), 0);
            EXPECT_GT(*std::max_element(byPixel.begin(), byPixel.end()), 0.0);
        }
    }
    forceFilterPath(FilterPath::Widest);
}

// Rows whose bytes are red, green, blue, alpha (as a PNG decoder gives
// them) stretch to the very pixels of the same rows in ARGB32: shrinking,
// enlarging across, enlarging both ways (the pixels copied), with alpha and
// opaque, mirrored and in interlaced passes.
TEST(StretchPixelOrder, RgbaBytesGiveTheArgb32PixelsBitForBit)
{
    if (QSysInfo::ByteOrder != QSysInfo::LittleEndian)
        GTEST_SKIP() << "RGBA rows are taken only where the low byte comes first";
    struct OrderCase {
        QSize source;
        QSize target;
        bool opaque;
        bool mirrored;
        bool interlaced;
    };
    const OrderCase cases[] = {
        {{3000, 40}, {32, 3}, true, false, false}, {{3000, 40}, {32, 3}, false, true, false},
        {{301, 90}, {48, 7}, true, false, true},   {{20, 30}, {64, 6}, false, false, false},
        {{20, 30}, {64, 96}, true, true, false},   {{20, 30}, {64, 96}, false, false, true},
    };
    std::mt19937 random(7);
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source.width() << "x" << c.source.height() << " -> " << c.target.width()
                                        << "x" << c.target.height() << (c.opaque ? " opaque" : "")
                                        << (c.mirrored ? " mirrored" : "") << (c.interlaced ? " interlaced" : ""));
        std::vector<QRgb> argb(static_cast<std::size_t>(c.source.width() * c.source.height()));
        for (QRgb& p : argb) {
            const auto bits = static_cast<QRgb>(random());
            p = c.opaque ? bits | 0xff000000u : (bits % 5 == 0 ? bits & 0x00ffffffu : bits);
        }
        std::vector<QRgb> rgba(argb.size());
        for (std::size_t i = 0; i < argb.size(); ++i) {
            const QRgb p = argb[i];
            rgba[i] = (p & 0xff00ff00u) | ((p >> 16) & 0xffu) | ((p & 0xffu) << 16);
        }
        // Interlaced: every other pixel of the even rows, then the rest.
        const std::vector<RowLayout> layouts
            = c.interlaced ? std::vector<RowLayout>{{0, 2}, {1, 2}} : std::vector<RowLayout>{};
        auto stretched = [&](const std::vector<QRgb>& pixels, PixelOrder order) {
            const StretchPlan plan(c.source.width(), c.source.height(), c.target.width(), c.target.height(), c.opaque,
                                   layouts, Mirror{c.mirrored, false}, order);
            QImage target(c.target, QImage::Format_ARGB32);
            target.fill(0x12345678u);
            StretchAccumulator accumulator(plan, target, 0, c.target.height(), !c.interlaced);
            std::vector<double> filtered(plan.filteredSize());
            std::vector<QRgb> part(static_cast<std::size_t>(c.source.width()));
            for (int y = 0; y < c.source.height(); ++y) {
                const QRgb* row
                    = pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(c.source.width());
                for (const RowLayout& layout : layouts.empty() ? std::vector<RowLayout>{{}} : layouts) {
                    int n = 0;
                    for (int x = layout.first; x < c.source.width(); x += layout.step)
                        part[static_cast<std::size_t>(n++)] = row[x];
                    plan.filterRow(part.data(), filtered.data(), layout);
                    accumulator.addRow(y, part.data(), filtered.data(), layout);
                }
            }
            accumulator.finish();
            return target;
        };
        const QImage expected = stretched(argb, PixelOrder::Argb32);
        const QImage got = stretched(rgba, PixelOrder::Rgba8888);
        ASSERT_EQ(got.size(), expected.size());
        EXPECT_EQ(std::memcmp(got.constBits(), expected.constBits(), static_cast<std::size_t>(got.sizeInBytes())), 0);
        EXPECT_NE(expected.pixel(0, 0), 0x12345678u);
    }
}

} // namespace
} // namespace mozario::imaging
