// The loader, the checker's decoder and --extract read the entries of an
// icon file through one reader (imaging/formats/iconfile.h), and so give the
// same pixels: for each kind of entry (the bitmap depths, PNG entries, a
// cursor, a 32-bit bitmap without an AND mask, the .icns run-length coded
// and PNG elements, a legacy .icns image with its mask), the picture that
// the loader makes of the file is its largest entry as the checker decodes
// it, and every PNG that --extract writes is its entry as the checker
// decodes it.
#include "fixtures.h"

#include "imaging/loader.h"
#include "tools/convert/extract.h"
#include "tools/convert/icocheck.h"

#include <QDir>
#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

namespace mozario::convert {
namespace {

using test::readFile;
using test::runTool;
using test::text;

// Pillow's icon files of 32 x 32 bitmaps (bitmap_format="bmp") of each of
// its modes, made from `picture`: 1 bit, 8 bits of grey and of a palette
// and 24 bits with an AND mask, 32 bits (RGBA) without one.
QStringList pillowBitmapFiles(const QTemporaryDir& dir, const QString& picture)
{
    static const char* const kScript = R"(
import sys
from PIL import Image
picture, folder = sys.argv[1], sys.argv[2]
with Image.open(picture) as im:
    im = im.convert("RGBA").resize((32, 32))
for mode in ("1", "L", "P", "RGB", "RGBA"):
    frame = im.convert("RGB").convert("P") if mode == "P" else im.convert(mode)
    frame.save(f"{folder}/pillow-{mode}.ico", sizes=[(32, 32)], bitmap_format="bmp")
)";
    QProcess python;
    python.start(QStringLiteral(MOZARIO_PYTHON_PIL),
                 {QStringLiteral("-c"), QString::fromLatin1(kScript), picture, dir.path()});
    EXPECT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    QStringList files;
    for (const char* mode : {"1", "L", "P", "RGB", "RGBA"})
        files.append(dir.filePath(QStringLiteral("pillow-%1.ico").arg(QLatin1String(mode))));
    return files;
}

// True for a bitmap entry that has no AND mask.
bool withoutMask(const QByteArray& bytes, const CheckedEntry& e)
{
    const std::optional<imaging::detail::BitmapPixels> pixels = imaging::detail::BitmapPixels::of(
        e.source, QByteArrayView(bytes).sliced(static_cast<qsizetype>(e.offset), static_cast<qsizetype>(e.length)));
    return pixels && !pixels->hasMask();
}

TEST(SamePixels, TheLoaderTheCheckerAndExtractReadAnEntryAlike)
{
    QTemporaryDir dir;
    const QString picture = test::saveFixture(dir, "art.png", test::alphaFixture());
    struct Made {
        const char* file;
        QStringList options;
    };
    const std::vector<Made> made = {
        {"four.ico", {"--colors", "16", "--sizes", "32"}},
        {"palette.ico", {"--colors", "256", "--sizes", "16,32"}},
        {"rgba-and-png.ico", {"--colors", "rgba", "--sizes", "16,32,256"}},
        {"arrow.cur", {"--cursor", "5,27", "--colors", "rgba", "--sizes", "32,48"}},
        {"argb-and-png.icns", {"--format", "icns", "--sizes", "32"}},
        {"png.icns", {"--format", "icns", "--sizes", "128"}},
        {"legacy.icns", {"--format", "icns", "--icns-legacy", "--sizes", "48"}},
    };
    QStringList files;
    for (const Made& m : made) {
        const QString file = dir.filePath(QString::fromLatin1(m.file));
        const test::RunResult run = runTool(m.options + QStringList{"-o", file, picture});
        ASSERT_EQ(run.status, 0) << m.file << text(run.err);
        files.append(file);
    }
    files += pillowBitmapFiles(dir, picture);

    // Every kind of entry comes up at least once.
    std::map<QString, int> kinds;
    for (const QString& file : files) {
        SCOPED_TRACE(text(file));
        const QByteArray bytes = readFile(file);
        const IconCheck check = checkIconFile(bytes);
        std::map<int, QImage> decoded; // by entry number
        int largest = 0;
        for (const CheckedEntry& e : check.entries) {
            if (e.kind == IcnsKind::Mask)
                continue;
            const QImage image = decodeEntry(bytes, e);
            ASSERT_FALSE(image.isNull()) << e.number;
            ASSERT_EQ(image.format(), QImage::Format_ARGB32);
            const auto area = [](const QImage& i) { return qint64{i.width()} * i.height(); };
            if (largest == 0 || area(image) > area(decoded[largest]))
                largest = e.number;
            decoded[e.number] = image;
            const QString kind = !e.type.isEmpty() ? e.type
                : e.png                            ? QStringLiteral("png")
                : withoutMask(bytes, e)            ? QStringLiteral("bmp-%1-nomask").arg(e.bitDepth)
                                                   : QStringLiteral("bmp-%1").arg(e.bitDepth);
            ++kinds[kind];
        }
        ASSERT_NE(largest, 0);

        // The loader's picture: the largest entry, the first of equal ones.
        EXPECT_EQ(imaging::loadPicture(file).image(), decoded[largest]) << "entry " << largest;

        // --extract: each entry's PNG.
        const QString folder = file + "-out";
        const test::RunResult run = runTool({"--extract", folder, file});
        ASSERT_EQ(run.status, 0) << text(run.err);
        for (const CheckedEntry& e : check.entries) {
            if (e.kind == IcnsKind::Mask)
                continue;
            const QString name = extractedName(file, check, e, decoded[e.number]);
            const QImage png(QDir(folder).filePath(name));
            ASSERT_FALSE(png.isNull()) << text(name);
            EXPECT_EQ(png.convertToFormat(QImage::Format_ARGB32), decoded[e.number]) << text(name);
        }
    }
    for (const char* kind :
         {"bmp-1", "bmp-4", "bmp-8", "bmp-24", "bmp-32", "bmp-32-nomask", "png", "ic05", "ic11", "ic07", "ih32"})
        EXPECT_GT(kinds[QString::fromLatin1(kind)], 0) << kind;
}

} // namespace
} // namespace mozario::convert
