// The converter's fitted entries of a large picture, which it reads in bands
// (tests/making holds the bands to the whole picture): the same as those of
// the picture held whole, the loader told the picture's size by its header.
#include "fixtures.h"

#include "making/iconset.h"
#include "tools/convert/conversion.h"
#include "tests/support/pictures.h"

#include <gtest/gtest.h>

namespace mozario::convert {
namespace {

using namespace test;

TEST(FramingBands, TheConvertersEntriesOfABandedPictureAreThoseOfTheWhole)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QImage image = bandedFixture();
    const QString path = saveFixture(dir, "wide.png", image);
    ASSERT_GT(qint64{image.width()} * image.height(), imaging::kStreamAbovePixels);
    Palette palette;
    buildPalette(palette);

    struct Case {
        const char* name;
        QStringList arguments;
    };
    const std::vector<Case> cases = {
        {"contain", {"--colors", "rgba"}},
        {"cover and padding", {"--colors", "rgba", "--fit", "cover", "--padding", "8", "--sizes", "16,40,256"}},
        {"three depths", {"--colors", "rgba,256,16", "--sizes", "20,48"}},
        {"256 colours contained", {"--colors", "256", "--fit", "contain", "--sizes", "32,64"}},
    };
    const imaging::Picture whole = imaging::Picture::fromImage(image);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const IconChoices choices = parseCommandLine(QStringList(c.arguments) << path).choices;
        const QByteArray expected = making::makeIconFile(whole, choices, palette);
        // The converter tells the size from the header itself.
        EXPECT_EQ(convertPicture(path, choices, palette), expected);
    }
}

} // namespace
} // namespace mozario::convert
