// The app stores' sets made from a picture: the Android foreground inside
// the launcher's safe circle whatever the picture's shape and fit, --padding
// left inside it, the monochrome layer, the legacy icons and their circle;
// the iOS PNGs without an alpha channel.
#include "making/storesets.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace mozario::making {
namespace {

IconChoices trueColour(Fit fit = Fit::Contain, double padding = 0.0)
{
    IconChoices choices;
    choices.colors = ColorCount::Rgba;
    choices.transparent = std::nullopt;
    choices.fit = fit;
    choices.padding = padding;
    return choices;
}

// Opaque all over, so that the foreground's opaque pixels are the picture's.
imaging::Picture opaquePicture(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(qRgba(200, 40, 30, 255));
    return imaging::Picture::fromImage(image);
}

// The bounds of the pixels of alpha above 0.
QRect shownBounds(const IconPixels& pixels)
{
    QRect bounds;
    for (int y = 0; y < pixels.side; ++y) {
        for (int x = 0; x < pixels.side; ++x) {
            if (pixels.alpha[pixels.index(x, y)] != 0)
                bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}

// True if the rectangle's corners lie inside the circle of `diameter`
// centred on a canvas of `canvas`.
bool insideCircle(const QRect& rect, int canvas, double diameter)
{
    const double c = canvas / 2.0;
    const double dx = std::max(std::abs(rect.left() - c), std::abs(rect.right() + 1 - c));
    const double dy = std::max(std::abs(rect.top() - c), std::abs(rect.bottom() + 1 - c));
    return 4 * (dx * dx + dy * dy) <= diameter * diameter + 1e-9;
}

IconPixels decoded(const QByteArray& png)
{
    const QImage image = QImage::fromData(png, "png").convertToFormat(QImage::Format_ARGB32);
    IconPixels pixels(image.width(), 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            pixels.colors[pixels.index(x, y)] = rgbColor(qRed(p), qGreen(p), qBlue(p));
            pixels.alpha[pixels.index(x, y)] = static_cast<std::uint8_t>(qAlpha(p));
        }
    }
    return pixels;
}

std::map<QString, QByteArray> byPath(const std::vector<SetFile>& files)
{
    std::map<QString, QByteArray> out;
    for (const SetFile& file : files)
        out[file.path] = file.bytes;
    return out;
}

TEST(AndroidForeground, TheLargestSideInsideTheSafeCircleForEveryShapeAndFit)
{
    struct Row {
        QSize region;
        Fit fit;
    };
    const Row rows[] = {
        {{100, 100}, Fit::Contain}, {{300, 150}, Fit::Contain}, {{150, 300}, Fit::Contain},
        {{1000, 90}, Fit::Contain}, {{300, 150}, Fit::Cover},   {{300, 150}, Fit::Squeeze},
    };
    for (const Row& row : rows) {
        for (int canvas : {72, 108, 162, 216, 324, 432, 768}) {
            SCOPED_TRACE(testing::Message() << row.region.width() << "x" << row.region.height() << " fit "
                                            << static_cast<int>(row.fit) << " canvas " << canvas);
            const IconChoices choices = trueColour(row.fit);
            const double diameter = canvas * 66.0 / 108.0;
            const int side = foregroundSide(row.region, choices, canvas);
            EXPECT_EQ(side % 2, canvas % 2); // centred to the pixel
            auto drawn = [&](int s) {
                const SideLayout layout = layoutAt(row.region, framingFor(choices, ColorCount::Rgba), s);
                return QRect(layout.at, layout.window.size()).translated((canvas - s) / 2, (canvas - s) / 2);
            };
            EXPECT_TRUE(insideCircle(drawn(side), canvas, diameter));
            EXPECT_FALSE(insideCircle(drawn(side + 2), canvas, diameter)); // and no larger one is
        }
    }
    // A square picture fills the square inscribed in the circle, a wide one
    // is wider than that.
    EXPECT_EQ(foregroundSide({100, 100}, trueColour(), 432), 186); // 264 / sqrt 2 = 186.7
    EXPECT_GT(foregroundSide({300, 150}, trueColour(), 432), 186);
}

TEST(AndroidSet, LayersInsideTheSafeCirclePaddingInsideThatAndLegacyIconsOverTheBackground)
{
    const ColorValue background = rgbColor(0x20, 0x30, 0x40);
    for (const QSize size : {QSize(90, 90), QSize(300, 120)}) {
        const imaging::Picture picture = opaquePicture(size.width(), size.height());
        const auto plain = byPath(makeAndroidSet(picture, trueColour(), std::nullopt, background));
        const auto padded = byPath(makeAndroidSet(picture, trueColour(Fit::Contain, 20.0), std::nullopt, background));
        for (const AndroidDensity& density : kAndroidDensities) {
            SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height() << " " << density.name);
            const QString folder = QStringLiteral("res/mipmap-%1/").arg(QLatin1String(density.name));
            const int canvas = 108 * density.quarterPixels / 4;
            const int legacySide = 48 * density.quarterPixels / 4;
            const IconPixels foreground = decoded(plain.at(folder + "ic_launcher_foreground.png"));
            const IconPixels monochrome = decoded(plain.at(folder + "ic_launcher_monochrome.png"));
            const IconPixels legacy = decoded(plain.at(folder + "ic_launcher.png"));
            const IconPixels round = decoded(plain.at(folder + "ic_launcher_round.png"));
            ASSERT_EQ(foreground.side, canvas);
            ASSERT_EQ(legacy.side, legacySide);
            ASSERT_EQ(round.side, legacySide);

            const QRect shown = shownBounds(foreground);
            EXPECT_TRUE(insideCircle(shown, canvas, canvas * 66.0 / 108.0));
            // The picture's shape is kept (within the rounding of a pixel).
            EXPECT_NEAR(static_cast<double>(shown.width()) / shown.height(),
                        static_cast<double>(size.width()) / size.height(), 0.05);
            const QRect paddedShown = shownBounds(decoded(padded.at(folder + "ic_launcher_foreground.png")));
            EXPECT_NEAR(paddedShown.width(), shown.width() * 0.6, 2.0);
            EXPECT_EQ(paddedShown.center(), shown.center());

            // The monochrome layer: white where the foreground shows, with its alpha.
            EXPECT_EQ(monochrome.alpha, foreground.alpha);
            for (std::size_t i = 0; i < monochrome.colors.size(); ++i) {
                if (monochrome.alpha[i] != 0) {
                    ASSERT_EQ(monochrome.colors[i], rgbColor(0xFF, 0xFF, 0xFF)) << i;
                }
            }

            // The legacy icon: opaque, the background at its corners, the
            // picture in its middle; the round one the same inside its circle
            // and transparent outside.
            for (std::uint8_t a : legacy.alpha)
                ASSERT_EQ(a, 255);
            EXPECT_EQ(legacy.colors[legacy.index(0, 0)], background);
            EXPECT_EQ(legacy.colors[legacy.index(legacySide / 2, legacySide / 2)], rgbColor(200, 40, 30));
            EXPECT_EQ(round.alpha[round.index(0, 0)], 0);
            EXPECT_EQ(round.alpha[round.index(legacySide - 1, legacySide - 1)], 0);
            EXPECT_EQ(round.alpha[round.index(legacySide / 2, legacySide / 2)], 255);
            const auto partial = std::count_if(round.alpha.begin(), round.alpha.end(),
                                               [](std::uint8_t a) { return a != 0 && a != 255; });
            EXPECT_GT(partial, legacySide); // the edge antialiased all round
            EXPECT_EQ(round.colors[round.index(legacySide / 2, 1)], legacy.colors[legacy.index(legacySide / 2, 1)]);
        }
    }
}

TEST(IosSet, EveryPngIsRgbWithoutAlphaOverTheBackground)
{
    QImage image(60, 30, QImage::Format_ARGB32);
    image.fill(qRgba(0, 0, 0, 0));
    for (int x = 20; x < 40; ++x) {
        for (int y = 0; y < 30; ++y)
            image.setPixel(x, y, qRgba(250, 10, 10, 255));
    }
    const ColorValue background = rgbColor(0x10, 0x80, 0x20);
    const std::vector<SetFile> files
        = makeIosSet(imaging::Picture::fromImage(image), trueColour(), std::nullopt, background);
    int pngs = 0;
    for (const SetFile& file : files) {
        if (!file.path.endsWith(QLatin1String(".png")))
            continue;
        SCOPED_TRACE(file.path.toStdString());
        ++pngs;
        ASSERT_GT(file.bytes.size(), 33);
        EXPECT_EQ(static_cast<unsigned char>(file.bytes.at(24)), 8); // bit depth
        EXPECT_EQ(static_cast<unsigned char>(file.bytes.at(25)), 2); // colour type: RGB
        const QImage read = QImage::fromData(file.bytes, "png");
        EXPECT_FALSE(read.hasAlphaChannel());
        EXPECT_EQ(read.pixel(0, 0), qRgb(0x10, 0x80, 0x20)); // the transparent corner over the background
        EXPECT_EQ(read.pixel(read.width() / 2, read.height() / 2), qRgb(250, 10, 10));
    }
    EXPECT_EQ(pngs, iosFileNames().size());
}

} // namespace
} // namespace mozario::making
