// The per-size entries of making/: the true-colour views, the transparent
// colour taken away, and the PNG entries.
#include "making/iconset.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace mozario::making {
namespace {

// The true-colour crop keeps the picture's own pixels; past a small picture's
// edge it is fully transparent; a transparent colour takes exactly its pixels
// away, whatever their alpha.
TEST(IconSetEntries, TrueColourCropAndTransparentColour)
{
    QImage image(20, 12, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba(x * 12, y * 20, 200, 40 + x * 10));
    image.setPixel(3, 4, qRgba(0x11, 0x22, 0x33, 255));
    image.setPixel(5, 6, qRgba(0x11, 0x22, 0x33, 90));
    const imaging::Picture picture = imaging::Picture::fromImage(image);

    IconPixels p = rgbaView(picture, SourceView::Crop, 32);
    applyTransparent(p, rgbColor(0x11, 0x22, 0x33));
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            SCOPED_TRACE(::testing::Message() << x << "," << y);
            const std::size_t i = p.index(x, y);
            if (x >= 20 || y >= 12 || (x == 3 && y == 4) || (x == 5 && y == 6)) {
                ASSERT_EQ(p.alpha[i], 0);
            } else {
                ASSERT_EQ(p.alpha[i], 40 + x * 10);
                ASSERT_EQ(p.colors[i], rgbColor(x * 12, y * 20, 200));
            }
        }
    }
    // PNG entries: 8-bit RGBA even for an opaque grey picture; transparent black.
    IconPixels grey(96, rgbColor(90, 90, 90));
    grey.alpha[5] = 0;
    const std::vector<std::uint8_t> png = pngBytes(grey);
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png[24], 8); // bit depth
    EXPECT_EQ(png[25], 6); // colour type RGBA
    const QImage decoded = QImage::fromData(png.data(), static_cast<int>(png.size()), "PNG");
    EXPECT_EQ(decoded.pixel(5, 0), 0u);
    EXPECT_EQ(decoded.pixel(6, 0), qRgba(90, 90, 90, 255));
}

} // namespace
} // namespace mozario::making
