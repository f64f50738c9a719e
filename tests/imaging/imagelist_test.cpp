// ImageList: 32x32 images in, icon pictures out, with the mask of the moment
// of extraction.
#include "fixtures.h"

#include "encoder/color.h"
#include "imaging/failure.h"
#include "imaging/imagelist.h"

#include <gtest/gtest.h>

namespace mozario::imaging {
namespace {

// Light grey except for a red diagonal and one pixel of a grey just off the
// mask colour.
Picture viewImage()
{
    QImage image = test::filled(32, 32, qRgb(192, 192, 192));
    for (int i = 0; i < 32; ++i)
        image.setPixel(i, i, qRgb(255, 0, 0));
    // Row 0 meets the diagonal only at (0, 0), so this pixel replaces a grey one; it differs from
    // the mask colour by 1 in blue alone.
    image.setPixel(5, 0, qRgb(192, 192, 193));
    return Picture::fromImage(image);
}

// Refused pictures must leave the count at 0, so a failed Add stores nothing. Indices run from 1
// to Count(): with two images, 2 is found while 0 and 3 throw.
TEST(ImageList, AddsOnly32x32Pictures)
{
    ImageList list;
    EXPECT_THROW(list.ListImages().Add(Picture()), Failure);
    // One row short, so the width alone is right; the 64x64 picture below shows that larger ones
    // are refused, not scaled down.
    EXPECT_THROW(list.ListImages().Add(Picture::fromImage(test::filled(32, 31, qRgb(0, 0, 0)))), Failure);
    EXPECT_THROW(list.ListImages().Add(Picture::fromImage(test::filled(64, 64, qRgb(0, 0, 0)))), Failure);
    EXPECT_EQ(list.ListImages().Count(), 0);

    list.ListImages().Add(viewImage());
    list.ListImages().Add(viewImage());
    EXPECT_EQ(list.ListImages().Count(), 2);
    EXPECT_NO_THROW(list.ListImages()(2));
    EXPECT_THROW(list.ListImages()(0), Failure);
    EXPECT_THROW(list.ListImages()(3), Failure);

    list.ListImages().Clear();
    EXPECT_EQ(list.ListImages().Count(), 0);
    EXPECT_THROW(list.ListImages()(1), Failure);
}

// Neither mask setter is called, so this also pins the list's defaults: masking on, with the
// colour 192, 192, 192.
TEST(ImageList, MaskColourBecomesTransparentKeepingItsColourBits)
{
    ImageList list;
    list.ListImages().Add(viewImage());
    const Picture icon = list.ListImages()(1).ExtractIcon();
    ASSERT_NE(icon.Handle(), 0u);
    EXPECT_EQ(icon.type(), Picture::Type::Icon);
    ASSERT_EQ(icon.image().size(), QSize(32, 32));
    // The format has to be unpremultiplied: premultiplied pixels of alpha 0 would lose the grey
    // that the next check expects.
    EXPECT_EQ(icon.image().format(), QImage::Format_ARGB32);
    EXPECT_EQ(icon.image().pixel(1, 0), qRgba(192, 192, 192, 0));
    EXPECT_EQ(icon.image().pixel(3, 3), qRgba(255, 0, 0, 255));
    EXPECT_EQ(icon.image().pixel(5, 0), qRgba(192, 192, 193, 255)); // near is not equal
}

TEST(ImageList, SettingsMadeAfterAddGovernTheNextIcon)
{
    ImageList list;
    // Kept across the setting changes below, to show that the mask is applied at extraction and
    // not at Add.
    const auto image = list.ListImages().Add(viewImage());

    list.setUseMaskColor(false);
    const Picture opaque = image.ExtractIcon();
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(qAlpha(opaque.image().pixel(x, y)), 255) << x << "," << y;

    // With red as the mask colour the two areas swap: the diagonal turns transparent and the grey
    // opaque.
    list.setUseMaskColor(true);
    list.setMaskColor(rgbColor(255, 0, 0));
    const Picture redHoles = list.ListImages()(1).ExtractIcon();
    EXPECT_EQ(redHoles.image().pixel(7, 7), qRgba(255, 0, 0, 0));
    EXPECT_EQ(redHoles.image().pixel(1, 0), qRgba(192, 192, 192, 255));

    // The earlier icons are pictures of their own and stay as they were.
    EXPECT_EQ(qAlpha(opaque.image().pixel(7, 7)), 255);
    EXPECT_NE(opaque.Handle(), redHoles.Handle());
}

TEST(ImageList, PartialAlphaOfTheSourceIsDropped)
{
    QImage image = test::filled(32, 32, qRgba(10, 20, 30, 90));
    // Alpha 10 here against an opaque mask colour: the match goes by red, green and blue only. The
    // other pixels, of alpha 90, match nothing and come out at 255.
    image.setPixel(0, 0, qRgba(192, 192, 192, 10));
    ImageList list;
    list.ListImages().Add(Picture::fromImage(image));
    const Picture icon = list.ListImages()(1).ExtractIcon();
    EXPECT_EQ(icon.image().pixel(0, 0), qRgba(192, 192, 192, 0));
    EXPECT_EQ(icon.image().pixel(9, 9), qRgba(10, 20, 30, 255));
}

} // namespace
} // namespace mozario::imaging
