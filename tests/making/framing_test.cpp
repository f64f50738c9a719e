// The fitted views of a large picture read in bands: the loader keeps the
// stretches that the placement draws, told by the picture's size before it
// is read, so that drawing every entry reads the file no more, and the
// entries are those of the same picture held whole.
#include "encoder/palette.h"
#include "imaging/loader.h"
#include "making/iconmaking.h"
#include "tests/support/pictures.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace mozario::making {
namespace {

IconChoices trueColour()
{
    IconChoices choices;
    choices.colors = ColorCount::Rgba;
    choices.transparent = std::nullopt; // the picture's own alpha alone
    return choices;
}

TEST(FramingBands, FittedEntriesOfABandedPictureAreThoseOfTheWholeAndNeedNoRereading)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QImage image = test::bandedFixture();
    const QString path = dir.filePath("wide.png");
    ASSERT_TRUE(image.save(path));
    ASSERT_GT(qint64{image.width()} * image.height(), imaging::kStreamAbovePixels);
    Palette palette;
    buildPalette(palette);

    struct Case {
        const char* name;
        IconChoices choices;
    };
    std::vector<Case> cases = {{"contain", trueColour()},
                               {"cover and padding", trueColour()},
                               {"three depths", IconChoices{}},
                               {"256 colours contained", IconChoices{}}};
    cases[1].choices.fit = Fit::Cover;
    cases[1].choices.padding = 8.0;
    cases[1].choices.sizes = {16, 40, 256};
    cases[2].choices.colors = ColorCount::Rgba;
    cases[2].choices.depths = {ColorCount::Rgba, ColorCount::Colors256, ColorCount::Colors16};
    cases[2].choices.sizes = {20, 48};
    cases[2].choices.rgbaKeepsAlpha = true;
    cases[3].choices.fit = Fit::Contain;
    cases[3].choices.sizes = {32, 64};

    const imaging::Picture whole = imaging::Picture::fromImage(image);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray expected = makeIconFile(whole, c.choices, palette);

        const imaging::LoadOptions options = loadOptionsFor(c.choices, QImageReader(path).size());
        const imaging::Picture banded = imaging::loadPicture(path, options);
        ASSERT_FALSE(banded.isWhole());
        // With the file gone, a stretch not kept could not be had: every
        // entry is drawn from what the reading kept.
        const QString moved = dir.filePath("moved.png");
        ASSERT_TRUE(QFile::rename(path, moved));
        EXPECT_EQ(makeIconFile(banded, c.choices, palette), expected);
        ASSERT_TRUE(QFile::rename(moved, path));
    }
}

} // namespace
} // namespace mozario::making
