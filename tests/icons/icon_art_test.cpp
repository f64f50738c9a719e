// The two pixel-art icons as Qt's own XPM reader sees them, and the shipped
// window icon against a re-encoding of that reading.
#include "encoder/color.h"
#include "encoder/ico16.h"
#include "encoder/ico256.h"
#include "encoder/palette.h"
#include "encoder/pixelgrid.h"
#include "tools/xpm2ico/xpmkey.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>

namespace mozario {
namespace {

QImage readArt(const char* path)
{
    return QImage(QString::fromUtf8(path));
}

bool isClear(const QImage& image, int x, int y)
{
    return image.pixelColor(x, y).alpha() == 0;
}

ColorValue colorAt(const QImage& image, int x, int y)
{
    const QColor c = image.pixelColor(x, y);
    return mozario::rgbColor(c.red(), c.green(), c.blue());
}

std::set<ColorValue> opaqueColors(const QImage& image)
{
    std::set<ColorValue> colors;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (!isClear(image, x, y))
                colors.insert(colorAt(image, x, y));
        }
    }
    return colors;
}

mozario::Palette fixedPalette()
{
    mozario::Palette palette;
    mozario::buildPalette(palette);
    return palette;
}

struct ArtCase {
    const char* name;
    const char* path;
};

class IconArt : public ::testing::TestWithParam<ArtCase> {};

// Both are 32 x 32, every pixel either fully opaque or fully see-through,
// with a see-through background at the corners and something drawn.
TEST_P(IconArt, Is32By32WithClearBackground)
{
    const QImage art = readArt(GetParam().path);
    ASSERT_FALSE(art.isNull()) << GetParam().path;
    ASSERT_EQ(art.width(), 32);
    ASSERT_EQ(art.height(), 32);
    int opaque = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const int alpha = art.pixelColor(x, y).alpha();
            EXPECT_TRUE(alpha == 0 || alpha == 255) << "(" << x << "," << y << ") alpha " << alpha;
            opaque += alpha == 255 ? 1 : 0;
        }
    }
    EXPECT_GT(opaque, 0);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{31, 0}, std::pair{0, 31}, std::pair{31, 31}})
        EXPECT_TRUE(isClear(art, x, y)) << "corner (" << x << "," << y << ")";
}

INSTANTIATE_TEST_SUITE_P(Icons, IconArt,
                         ::testing::Values(ArtCase{"skull", MOZARIO_SKULL_XPM},
                                           ArtCase{"dropper", MOZARIO_DROPPER_XPM}),
                         [](const auto& test) { return std::string(test.param.name); });

// The shipped .ico is exactly what the 256-colour writer makes of the skull as
// an independent reader decodes it: see-through pixels get the key colour,
// which is the transparent colour.
TEST(WindowIcon, ShippedFileIsTheWriterOutputForTheArt)
{
    const QImage art = readArt(MOZARIO_SKULL_XPM);
    ASSERT_FALSE(art.isNull());
    ASSERT_EQ(art.size(), QSize(32, 32));
    mozario::PixelGrid grid;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x)
            grid.at(x, y) = isClear(art, x, y) ? mozario::kXpmTransparentKey : colorAt(art, x, y);
    }
    const mozario::Ico256File expected = mozario::encodeIco256(grid, mozario::kXpmTransparentKey, fixedPalette());

    QFile shipped(QString::fromUtf8(MOZARIO_ICON_ICO));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly)) << MOZARIO_ICON_ICO;
    const QByteArray bytes = shipped.readAll();
    ASSERT_EQ(static_cast<std::size_t>(bytes.size()), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(static_cast<unsigned char>(bytes[static_cast<qsizetype>(i)]), expected[i])
            << "first difference at byte " << i;
    }
}

// A grey skull whose colours all stand in the fixed palette, so that the
// 256-colour file shows them unchanged; the key colour is not among them.
TEST(WindowIcon, ArtIsGreyAndKeepsItsColoursInTheFixedPalette)
{
    const QImage art = readArt(MOZARIO_SKULL_XPM);
    ASSERT_FALSE(art.isNull());
    const mozario::Palette palette = fixedPalette();
    const std::set<ColorValue> colors = opaqueColors(art);
    ASSERT_FALSE(colors.empty());
    for (const ColorValue c : colors) {
        const int r = mozario::redOf(c);
        const int g = mozario::greenOf(c);
        const int b = mozario::blueOf(c);
        EXPECT_LE(std::max({r, g, b}) - std::min({r, g, b}), 8) << std::hex << "0x" << c << " is not grey";
        const std::size_t k = mozario::nearestColorIndex(c, palette.palColors);
        EXPECT_EQ(palette.palColors[k], c) << std::hex << "0x" << c << " is not a palette colour";
        EXPECT_NE(c, mozario::kXpmTransparentKey);
    }
}

// The dropper: 16 colours at most, all black, white or grey from the
// standard 16; its tip on the centre pixel, which is the pointer's hot spot,
// and the whole drawing between there and the upper-right corner.
TEST(Dropper, BlackWhiteGreyWithItsTipOnTheHotSpot)
{
    const QImage art = readArt(MOZARIO_DROPPER_XPM);
    ASSERT_FALSE(art.isNull());
    ASSERT_EQ(art.size(), QSize(32, 32));

    const std::set<ColorValue> colors = opaqueColors(art);
    EXPECT_LE(colors.size(), 16u);
    const std::set<ColorValue> standard(mozario::kIco16Palette.begin(), mozario::kIco16Palette.end());
    const std::set<ColorValue> blackWhiteGrey = {0x000000, 0xFFFFFF, 0x808080, 0xC0C0C0};
    for (const ColorValue c : colors) {
        EXPECT_TRUE(standard.count(c) == 1) << std::hex << "0x" << c << " is not a standard colour";
        EXPECT_TRUE(blackWhiteGrey.count(c) == 1) << std::hex << "0x" << c << " is not black, white or grey";
    }
    EXPECT_TRUE(colors.count(0x000000) == 1) << "no black outline";

    EXPECT_FALSE(isClear(art, 16, 16)) << "the tip must cover the hot spot";
    bool reachesUpperRight = false;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            if (isClear(art, x, y))
                continue;
            EXPECT_TRUE(x >= 16 && y <= 16) << "(" << x << "," << y << ") lies beyond the tip";
            reachesUpperRight = reachesUpperRight || (x >= 28 && y <= 4);
        }
    }
    EXPECT_TRUE(reachesUpperRight) << "the bulb end should sit near the upper-right corner";
}

} // namespace
} // namespace mozario
