// Surface: the persistent image of a view, its background picture,
// PaintPicture in scale units, Cls and Point.
#include "fixtures.h"

#include "encoder/color.h"
#include "imaging/picture.h"
#include "imaging/surface.h"

#include <gtest/gtest.h>

#include <QColorSpace>
#include <QPainter>

#include <cmath>
#include <limits>
#include <random>

namespace mozario::imaging {
namespace {

constexpr ColorValue kFace = 0xC8D0D4; // some back colour, 0x00BBGGRR

Picture pictureOf(const QImage& image)
{
    return Picture::fromImage(image);
}

// A 2x2 picture: red, green / blue, white.
Picture fourColours()
{
    QImage image(2, 2, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgb(255, 0, 0));
    image.setPixel(1, 0, qRgb(0, 255, 0));
    image.setPixel(0, 1, qRgb(0, 0, 255));
    image.setPixel(1, 1, qRgb(255, 255, 255));
    return pictureOf(image);
}

TEST(Surface, StartsInItsBackColour)
{
    const Surface zoom(32, 6, kFace);
    EXPECT_EQ(zoom.pixelWidth(), 192);
    EXPECT_EQ(zoom.persistentImage().size(), QSize(192, 192));
    EXPECT_EQ(zoom.persistentImage().format(), QImage::Format_RGB32);
    EXPECT_EQ(zoom.Point(0, 0), kFace);
    EXPECT_EQ(zoom.Point(31.9f, 31.9f), kFace);
}

struct PointCase {
    const char* name;
    int unitPixels;
    float x;
    float y;
    int cellX; // -1: outside
    int cellY;
};

class SurfacePoint : public ::testing::TestWithParam<PointCase> {};

TEST_P(SurfacePoint, FloorsToTheCellOrIsOutside)
{
    // Every cell of the surface gets its own colour, from a 32x32 picture
    // drawn over the whole area.
    const PointCase& c = GetParam();
    QImage cells(32, 32, QImage::Format_ARGB32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            cells.setPixel(x, y, qRgb(x * 8, y * 8, 77));
    Surface surface(32, c.unitPixels, kFace);
    surface.PaintPicture(pictureOf(cells), 0, 0, 32, 32);
    const ColorValue expected = c.cellX < 0 ? mozario::kNoColor : rgbColor(c.cellX * 8, c.cellY * 8, 77);
    EXPECT_EQ(surface.Point(c.x, c.y), expected) << c.name;
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Points, SurfacePoint,
    ::testing::Values(PointCase{"origin", 1, 0.0f, 0.0f, 0, 0}, PointCase{"inside", 1, 7.5f, 20.2f, 7, 20},
                      PointCase{"last_pixel", 1, 31.999f, 31.999f, 31, 31},
                      PointCase{"right_edge", 1, 32.0f, 5.0f, -1, -1}, PointCase{"bottom_edge", 1, 5.0f, 32.0f, -1, -1},
                      PointCase{"just_left", 1, -0.001f, 5.0f, -1, -1}, PointCase{"negative", 1, -3.0f, -3.0f, -1, -1},
                      PointCase{"far_outside", 1, 1e9f, 0.0f, -1, -1}, PointCase{"nan", 1, kNaN, 1.0f, -1, -1},
                      PointCase{"infinity", 1, kInf, 1.0f, -1, -1}, PointCase{"zoom_inside", 6, 5.5f, 31.9f, 5, 31},
                      PointCase{"zoom_last", 6, 31.999f, 0.0f, 31, 0}, PointCase{"zoom_edge", 6, 32.0f, 0.0f, -1, -1}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(Surface, PictureIsDrawnUnscaledFromTheTopLeft)
{
    Surface crop(32, 1, kFace);
    crop.setPicture(fourColours());
    EXPECT_EQ(crop.Point(0, 0), rgbColor(255, 0, 0));
    EXPECT_EQ(crop.Point(1, 0), rgbColor(0, 255, 0));
    EXPECT_EQ(crop.Point(0, 1), rgbColor(0, 0, 255));
    EXPECT_EQ(crop.Point(1, 1), rgbColor(255, 255, 255));
    EXPECT_EQ(crop.Point(2, 0), kFace);
    EXPECT_EQ(crop.Point(0, 2), kFace);
    EXPECT_EQ(crop.Point(31, 31), kFace);
}

TEST(Surface, LargePictureIsClippedToTheView)
{
    QImage big(100, 50, QImage::Format_ARGB32);
    big.fill(qRgb(9, 9, 9));
    big.setPixel(31, 31, qRgb(200, 100, 50));
    Surface crop(32, 1, kFace);
    crop.setPicture(pictureOf(big));
    EXPECT_EQ(crop.Point(31, 31), rgbColor(200, 100, 50));
    EXPECT_EQ(crop.Point(30, 31), rgbColor(9, 9, 9));
}

TEST(Surface, AlphaIsCompositedOverTheBackColour)
{
    QImage image(2, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(0, 0, 0, 0));
    image.setPixel(1, 0, qRgba(0, 0, 0, 255));
    Surface crop(32, 1, rgbColor(200, 100, 50));
    crop.setPicture(pictureOf(image));
    EXPECT_EQ(crop.Point(0, 0), rgbColor(200, 100, 50));
    EXPECT_EQ(crop.Point(1, 0), rgbColor(0, 0, 0));
}

TEST(Surface, PaintPictureStretchesOverTheBackground)
{
    // The shrunk view: background picture first, then the stretched drawing
    // where the drawing is transparent the background picture shows through.
    QImage holes(4, 4, QImage::Format_ARGB32);
    holes.fill(qRgb(10, 20, 30));
    holes.setPixel(3, 3, qRgba(0, 0, 0, 0)); // shrinks into cells 24..31
    const Picture picture = pictureOf(holes);
    Surface shrunk(32, 1, kFace);
    shrunk.setPicture(picture);
    shrunk.PaintPicture(picture, 0, 0, 32, 32);
    EXPECT_EQ(shrunk.Point(0, 0), rgbColor(10, 20, 30));
    EXPECT_EQ(shrunk.Point(20, 20), rgbColor(10, 20, 30));
    EXPECT_EQ(shrunk.Point(28, 28), kFace); // the background picture ends at 4x4
}

TEST(Surface, PaintPictureConvertsUnitsToPixels)
{
    // In the zoom view, (1.5, 2) with size 1 x 0.5 units is pixels 9..14 x
    // 12..14.
    QImage one(1, 1, QImage::Format_ARGB32);
    one.fill(qRgb(250, 0, 250));
    Surface zoom(32, 6, kFace);
    zoom.PaintPicture(pictureOf(one), 1.5f, 2.0f, 1.0f, 0.5f);
    const QImage& image = zoom.persistentImage();
    for (int y = 10; y < 17; ++y)
        for (int x = 7; x < 17; ++x) {
            const bool inside = x >= 9 && x < 15 && y >= 12 && y < 15;
            EXPECT_EQ(image.pixel(x, y), inside ? qRgb(250, 0, 250) : qRgb(0xD4, 0xD0, 0xC8)) << x << "," << y;
        }
}

TEST(Surface, PaintPictureIsClippedAndIgnoresNothingToDraw)
{
    Surface view(32, 1, kFace);
    view.PaintPicture(fourColours(), 30, 30, 4, 4); // 2 units a pixel; half outside
    EXPECT_EQ(view.Point(30, 30), rgbColor(255, 0, 0));
    EXPECT_EQ(view.Point(31, 31), rgbColor(255, 0, 0));
    EXPECT_EQ(view.Point(29, 29), kFace);

    const QImage before = view.persistentImage().copy();
    view.PaintPicture(Picture(), 0, 0, 32, 32);
    view.PaintPicture(fourColours(), 0, 0, 0, 32);
    view.PaintPicture(fourColours(), 0, 0, -5, 32);
    view.PaintPicture(fourColours(), 40, 40, 32, 32);
    view.PaintPicture(fourColours(), kNaN, 0, 32, 32);
    EXPECT_EQ(view.persistentImage(), before);
}

TEST(Surface, ClsAndBackColourEraseTheDrawingsButNotThePicture)
{
    Surface view(32, 1, kFace);
    view.setPicture(fourColours());
    view.PaintPicture(pictureOf(test::filled(1, 1, qRgb(7, 7, 7))), 0, 0, 32, 32);
    EXPECT_EQ(view.Point(20, 20), rgbColor(7, 7, 7));
    EXPECT_EQ(view.Point(0, 0), rgbColor(7, 7, 7));

    view.Cls();
    EXPECT_EQ(view.Point(20, 20), kFace);
    EXPECT_EQ(view.Point(0, 0), rgbColor(255, 0, 0));

    view.PaintPicture(pictureOf(test::filled(1, 1, qRgb(7, 7, 7))), 0, 0, 32, 32);
    view.setBackColor(rgbColor(1, 2, 3));
    EXPECT_EQ(view.Point(20, 20), rgbColor(1, 2, 3));
    EXPECT_EQ(view.Point(1, 1), rgbColor(255, 255, 255));

    view.setPicture(Picture());
    EXPECT_EQ(view.Point(0, 0), rgbColor(1, 2, 3));
}

TEST(Surface, ShrunkAndZoomViewsAgreeOnAFlatColour)
{
    // The transparent colour picked in the zoom view must be the one in the
    // shrunk view, byte for byte.
    const Picture photo = pictureOf(test::filled(333, 211, qRgb(187, 61, 240)));
    Surface shrunk(32, 1, kFace);
    Surface zoom(32, 6, kFace);
    shrunk.setPicture(photo);
    shrunk.PaintPicture(photo, 0, 0, 32, 32);
    zoom.PaintPicture(photo, 0, 0, 32, 32);
    for (const auto& [x, y] : {std::pair{0.0f, 0.0f}, {5.5f, 31.9f}, {31.0f, 31.0f}})
        EXPECT_EQ(zoom.Point(x, y), shrunk.Point(x, y));
    EXPECT_EQ(zoom.Point(5.5f, 31.9f), rgbColor(187, 61, 240));
}

// The persistent image after drawing is the painter's source-over of what
// is drawn, pixel for pixel: opaque drawings in each 32-bit format (copied
// without a painter), one that carries a colour space of its own, drawings
// with a translucent pixel where it is drawn and where it falls outside the
// view, each inside the view, over its edges on every side and wholly
// outside it.
struct DrawCase {
    const char* name;
    QImage::Format format;
    int translucentAt; // -1: none; else the pixel's index in the picture
    bool displayP3; // the picture tagged Display P3
    int width;
    int height;
    float x;
    float y;
    float w;
    float h;
};

QImage paintedOver(QImage base, const QPoint& at, const QImage& image)
{
    QPainter painter(&base);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(at, image);
    painter.end();
    return base;
}

TEST(Surface, DrawingsAreThePaintersSourceOver)
{
    const DrawCase cases[] = {
        {"opaque argb32 inside", QImage::Format_ARGB32, -1, false, 9, 7, 3, 4, 9, 7},
        {"rgb32 inside", QImage::Format_RGB32, -1, false, 9, 7, 3, 4, 9, 7},
        {"opaque premultiplied inside", QImage::Format_ARGB32_Premultiplied, -1, false, 9, 7, 3, 4, 9, 7},
        {"opaque in Display P3", QImage::Format_ARGB32, -1, true, 9, 7, 3, 4, 9, 7},
        {"opaque over the left and top edges", QImage::Format_ARGB32, -1, false, 9, 7, -4, -3, 9, 7},
        {"opaque over the right and bottom edges", QImage::Format_ARGB32, -1, false, 9, 7, 27, 29, 9, 7},
        {"opaque larger than the view", QImage::Format_ARGB32, -1, false, 40, 40, -2, -3, 40, 40},
        {"opaque wholly outside", QImage::Format_ARGB32, -1, false, 9, 7, 33, 2, 9, 7},
        {"translucent inside", QImage::Format_ARGB32, 10, false, 9, 7, 3, 4, 9, 7},
        {"translucent premultiplied inside", QImage::Format_ARGB32_Premultiplied, 10, false, 9, 7, 3, 4, 9, 7},
        {"translucent where it is clipped away", QImage::Format_ARGB32, 0, false, 9, 7, -4, -3, 9, 7},
    };
    std::mt19937 random(7);
    for (const DrawCase& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image(c.width, c.height, c.format);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const auto bits = static_cast<QRgb>(random());
                image.setPixel(x, y,
                               qRgb(static_cast<int>(bits & 255), static_cast<int>((bits >> 8) & 255),
                                    static_cast<int>((bits >> 16) & 255)));
            }
        if (c.translucentAt >= 0) {
            const QColor translucent(40, 80, 120, 100);
            image.setPixelColor(c.translucentAt % c.width, c.translucentAt / c.width, translucent);
        }
        if (c.displayP3)
            image.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
        const Picture picture = pictureOf(image);
        QImage expected(32, 32, QImage::Format_RGB32);
        expected.fill(qRgb(0xD4, 0xD0, 0xC8));

        // The background picture, drawn from the top-left.
        Surface view(32, 1, kFace);
        view.setPicture(picture);
        expected = paintedOver(expected, QPoint(0, 0), picture.topLeft(QSize(32, 32)));
        EXPECT_EQ(view.persistentImage(), expected);

        // A drawing stretched over it (here to its own size).
        view.PaintPicture(picture, c.x, c.y, c.w, c.h);
        expected = paintedOver(expected, QPoint(static_cast<int>(c.x), static_cast<int>(c.y)),
                               picture.stretched(QSize(static_cast<int>(c.w), static_cast<int>(c.h))));
        EXPECT_EQ(view.persistentImage(), expected);
    }
}

TEST(Surface, ImageIsTheWholePersistentImage)
{
    Surface view(32, 1, kFace);
    view.setPicture(fourColours());
    const Picture image = view.Image();
    ASSERT_NE(image.Handle(), 0u);
    EXPECT_NE(image.Handle(), view.Picture().Handle());
    EXPECT_EQ(image.type(), Picture::Type::Bitmap);
    ASSERT_EQ(image.image().size(), QSize(32, 32));
    EXPECT_EQ(image.image().pixel(1, 0), qRgb(0, 255, 0));
    EXPECT_EQ(image.image().pixel(31, 31), qRgb(0xD4, 0xD0, 0xC8));

    // A snapshot: later drawings do not change it.
    view.Cls();
    view.setBackColor(0);
    EXPECT_EQ(image.image().pixel(31, 31), qRgb(0xD4, 0xD0, 0xC8));
}

} // namespace
} // namespace mozario::imaging
