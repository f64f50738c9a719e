// The fitted views of a large picture read in bands: the loader keeps the
// stretches that the placement draws, told by the picture's header before
// it is read, so that drawing every entry reads the file no more, and the
// entries are those of the same picture held whole.
#include "fixtures.h"

#include "imaging/loader.h"
#include "making/iconset.h"
#include "tools/convert/conversion.h"

#include <QFile>
#include <QImageReader>

#include <gtest/gtest.h>

namespace mozario::convert {
namespace {

using namespace test;

// Larger than the size above which a PNG is read in bands, wider than tall,
// with detail at every pixel so that any other framing would show.
QImage bandedFixture()
{
    QImage image(2600, 1700, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            row[x] = qRgba((x * 7) & 0xFF, (y * 5) & 0xFF, ((x + y) / 11) & 0xFF, 128 + ((x ^ y) & 0x7F));
    }
    return image;
}

TEST(FramingBands, FittedEntriesOfABandedPictureAreThoseOfTheWholeAndNeedNoRereading)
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

        const imaging::LoadOptions options = making::loadOptionsFor(choices, QImageReader(path).size());
        const imaging::Picture banded = imaging::loadPicture(path, options);
        ASSERT_FALSE(banded.isWhole());
        // With the file gone, a stretch not kept could not be had: every
        // entry is drawn from what the reading kept.
        const QString moved = dir.filePath("moved.png");
        ASSERT_TRUE(QFile::rename(path, moved));
        EXPECT_EQ(making::makeIconFile(banded, choices, palette), expected);
        ASSERT_TRUE(QFile::rename(moved, path));
        // And the converter, which tells the size from the header itself.
        EXPECT_EQ(convertPicture(path, choices, palette), expected);
    }
}

} // namespace
} // namespace mozario::convert
