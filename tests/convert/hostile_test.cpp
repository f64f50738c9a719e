// --check, --extract and --preview on hostile icon files: the work stays
// bounded by the file's size whatever its directory claims (each kind of
// defect told once with a count, each distinct entry examined, drawn and
// written once, a sheet of bounded height, the pixels decoded of one file
// bounded), only regular files are read, and a cursor's sheet marks its hot
// spot.
#include "fixtures.h"

#include "encoder/iconfile.h"
#include "imaging/bytes.h"
#include "imaging/loader.h"
#include "tests/support/files.h"
#include "tools/convert/icocheck.h"
#include "tools/convert/preview.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mozario::convert {
namespace {

using test::encoded;
using test::runTool;
using test::text;
using test::writeBytes;

void append16(QByteArray& b, std::uint32_t v)
{
    b.append(static_cast<char>(v & 0xFF)).append(static_cast<char>((v >> 8) & 0xFF));
}

void append32(QByteArray& b, std::uint32_t v)
{
    append16(b, v & 0xFFFF);
    append16(b, v >> 16);
}

// An icon (or cursor) file of `count` directory records, all pointing at
// `image`, which follows the directory; record i says `side` x `side`.
QByteArray recordsOnOneImage(int count, const QByteArray& image, int side, bool cursor = false)
{
    QByteArray b;
    append16(b, 0);
    append16(b, cursor ? 2 : 1);
    append16(b, static_cast<std::uint32_t>(count));
    const auto offset = static_cast<std::uint32_t>(6 + 16 * count);
    for (int i = 0; i < count; ++i) {
        b.append(static_cast<char>(side & 0xFF)).append(static_cast<char>(side & 0xFF)).append('\0').append('\0');
        append16(b, cursor ? 0 : 1);
        append16(b, cursor ? 0 : 32);
        append32(b, static_cast<std::uint32_t>(image.size()));
        append32(b, offset);
    }
    return b + image;
}

QImage opaque(int side, QRgb colour)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

std::vector<PreviewFile> sheetOf(const QString& name, const QByteArray& bytes)
{
    PreviewFile file;
    file.name = name;
    file.bytes = bytes;
    return {file};
}

// The kinds told and the report's length grow with the records, not with
// their pairs: 10,000 records that all overlap one byte.
TEST(CheckBounds, EachKindOfDefectIsToldOnceWithACount)
{
    constexpr int kRecords = 10000;
    const QByteArray file = recordsOnOneImage(kRecords, QByteArray(1, '\0'), 16);
    QElapsedTimer timer;
    timer.start();
    const IconCheck check = checkIconFile(file);
    const QString report = checkReport(QStringLiteral("a.ico"), check);
    EXPECT_LT(timer.elapsed(), 10000);
    ASSERT_EQ(check.entries.size(), std::size_t{kRecords});
    EXPECT_EQ(
        check.defects,
        QStringList(
            {QStringLiteral(
                 "画像 1: ビットマップが壊れています（BITMAPINFOHEADER がありません）（ほかに同じ欠陥が 9999 件）"),
             QStringLiteral("画像 1 と画像 2 など、10000 個の画像が重なっています")}));
    EXPECT_LT(report.size(), 100 * kRecords) << "the report grows faster than the records";

    // Overlaps in a chain: each record reaches into the next one only.
    QByteArray chain;
    append16(chain, 0);
    append16(chain, 1);
    append16(chain, 3);
    for (std::uint32_t offset : {54u, 94u, 134u}) {
        chain.append("\x10\x10\0\0", 4);
        append16(chain, 1);
        append16(chain, 32);
        append32(chain, 50);
        append32(chain, offset);
    }
    chain.append(QByteArray(140, '\0'));
    EXPECT_TRUE(
        checkIconFile(chain).defects.contains(QStringLiteral("画像 1 と画像 2 など、3 個の画像が重なっています")))
        << text(checkIconFile(chain).defects.join('\n'));
}

// Records that point at one PNG decode it once: 300 records take about the
// time of one.
TEST(CheckBounds, EachDistinctEntryIsDecodedOnce)
{
    const QByteArray png = encoded(opaque(2048, qRgba(0, 0, 0, 0)), "png");
    const QByteArray one = recordsOnOneImage(1, png, 0);
    const QByteArray many = recordsOnOneImage(300, png, 0);
    QElapsedTimer timer;
    timer.start();
    const IconCheck single = checkIconFile(one);
    const qint64 oneTook = timer.restart();
    const IconCheck repeated = checkIconFile(many);
    const qint64 manyTook = timer.elapsed();
    EXPECT_LT(manyTook, 20 * oneTook + 500) << "one record " << oneTook << " ms, 300 records " << manyTook << " ms";
    // The same findings, the repeated ones told once each.
    ASSERT_EQ(repeated.entries.size(), 300u);
    EXPECT_TRUE(single.defects.contains(
        QStringLiteral("画像 1: ディレクトリの大きさ 256×256 が画像の大きさ 2048×2048 と違います（0 は 256）")))
        << text(single.defects.join('\n'));
    EXPECT_TRUE(repeated.notes.join('\n').contains(QStringLiteral("画像 1: すべての画素が透明な PNG です")))
        << text(repeated.notes.join('\n'));
    EXPECT_TRUE(repeated.notes.join('\n').contains(QStringLiteral("（ほかに同じ注意が 299 件）")))
        << text(repeated.notes.join('\n'));

    // A PNG past the largest decoded side is not decoded at all.
    QByteArray huge = png;
    huge[16] = 0;
    huge[17] = 0;
    huge[18] = static_cast<char>(0x3E); // 16000
    huge[19] = static_cast<char>(0x80);
    const IconCheck large = checkIconFile(recordsOnOneImage(20, huge, 0));
    EXPECT_TRUE(
        large.notes.join('\n').contains(QStringLiteral("16000×2048 の PNG は大きすぎるので画素を確かめていません")))
        << text(large.notes.join('\n'));
}

// The sheet draws each distinct entry once, whatever the records, and stops
// at its height.
TEST(CheckBounds, PreviewDrawsDistinctEntriesWithinACap)
{
    const QByteArray png = encoded(opaque(256, qRgb(200, 30, 40)), "png");
    const QImage single = previewSheet(sheetOf(QStringLiteral("one.ico"), recordsOnOneImage(1, png, 0)));
    QElapsedTimer timer;
    timer.start();
    const QImage thousand = previewSheet(sheetOf(QStringLiteral("many.ico"), recordsOnOneImage(1000, png, 0)));
    EXPECT_LT(timer.elapsed(), 20000);
    ASSERT_FALSE(single.isNull());
    EXPECT_EQ(thousand.size(), single.size());

    // 200 different entries: the sheet stops at its height.
    std::vector<IconEntry> list;
    for (int i = 0; i < 200; ++i) {
        const QByteArray bytes = encoded(opaque(256, qRgb(i, 255 - i, 90)), "png");
        list.push_back(IconEntry::pngImage(256, std::vector<std::uint8_t>(bytes.begin(), bytes.end())));
    }
    const QImage capped = previewSheet(
        sheetOf(QStringLiteral("distinct.ico"), imaging::toByteArray(encodeIconFile(list, IconFileType::Icon))));
    ASSERT_FALSE(capped.isNull());
    EXPECT_LE(capped.height(), 16384 + 100);
    EXPECT_GT(capped.height(), 16384 / 2);
}

int magentaPixels(const QImage& image, const QRect& area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += image.pixel(x, y) == qRgb(0xFF, 0x00, 0xFF);
    return count;
}

// A cursor's sheet marks its hot spot on each enlarged entry, an icon's
// nothing.
TEST(CheckPreview, MarksTheHotSpotOfACursor)
{
    const QByteArray bitmap = [&] {
        std::vector<IconEntry> list{IconEntry::rgba32(IconPixels(32, 0x5A5A5A))};
        const QByteArray file = imaging::toByteArray(encodeIconFile(list, IconFileType::Icon));
        return file.mid(22);
    }();
    QByteArray cursor = recordsOnOneImage(1, bitmap, 32, true);
    cursor[6 + 4] = 5; // hot spot 5,27
    cursor[6 + 6] = 27;
    const QImage withHotSpot = previewSheet(sheetOf(QStringLiteral("c.cur"), cursor));
    const QImage icon = previewSheet(sheetOf(QStringLiteral("i.ico"), recordsOnOneImage(1, bitmap, 32)));
    ASSERT_FALSE(withHotSpot.isNull());
    ASSERT_EQ(withHotSpot.size(), icon.size());
    EXPECT_EQ(magentaPixels(icon, icon.rect()), 0);

    // The enlarged entries (x4) lie where the grey is 128 pixels wide: on
    // each, the ring around pixel 5,27 (square 20..23 x 108..111).
    int panels = 0;
    const int y0 = [&] {
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x)
                if (icon.pixel(x, y) == qRgb(0x5A, 0x5A, 0x5A))
                    return y;
        return -1;
    }();
    ASSERT_GE(y0, 0);
    for (int x = 0; x + 128 <= icon.width(); ++x) {
        if (icon.pixel(x, y0 + 2) != qRgb(0x5A, 0x5A, 0x5A) || icon.pixel(x + 127, y0 + 2) != qRgb(0x5A, 0x5A, 0x5A)
            || (x > 0 && icon.pixel(x - 1, y0 + 2) == qRgb(0x5A, 0x5A, 0x5A)))
            continue;
        ++panels;
        const QRect ring(x + 5 * 4 - 1, y0 + 27 * 4 - 1, 6, 6);
        EXPECT_GE(magentaPixels(withHotSpot, ring), 16) << "panel at " << x;
        EXPECT_EQ(withHotSpot.pixel(x + 5 * 4 + 1, y0 + 27 * 4 + 1), qRgb(0x5A, 0x5A, 0x5A))
            << "the pixel itself shows";
        EXPECT_EQ(magentaPixels(withHotSpot, QRect(x, y0, 60, 60)), 0) << "nothing far from the hot spot";
    }
    EXPECT_EQ(panels, 3);
}

// The checker reads a PNG entry as the loader reads that PNG file alone (and
// every other PNG file): the PNG test suite's kinds, made by png_fixtures.py
// (16-bit with tRNS, gAMA) each inside an icon file.
TEST(CheckPreview, DrawsAPngEntryAsTheLoaderReadsThePng)
{
    QTemporaryDir dir;
    QProcess script;
    script.start(QStringLiteral(MOZARIO_PYTHON_PIL), {QStringLiteral(MOZARIO_PNG_FIXTURES), dir.path()});
    ASSERT_TRUE(script.waitForFinished(60000));
    ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
    int cases = 0;
    for (const QByteArray& line : test::readFile(dir.filePath(QStringLiteral("names.txt"))).split('\n')) {
        if (line.isEmpty())
            continue;
        const QString name = QString::fromLatin1(line.split(' ').front());
        SCOPED_TRACE(name.toStdString());
        const QByteArray bytes = test::readFile(dir.filePath(name + QStringLiteral(".ico")));
        const IconCheck check = checkIconFile(bytes);
        const auto png
            = std::find_if(check.entries.begin(), check.entries.end(), [](const CheckedEntry& e) { return e.png; });
        ASSERT_NE(png, check.entries.end());
        const QImage ours = decodeEntry(bytes, *png);
        const QImage alone = imaging::loadPicture(dir.filePath(name + QStringLiteral(".png")))
                                 .image()
                                 .convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(ours.isNull());
        EXPECT_TRUE(ours == alone) << "not the pixels of the PNG alone";
        ++cases;
    }
    EXPECT_GE(cases, 5);
}

// --check reads regular files only: a FIFO, a device and a folder are
// refused without being opened, at once.
TEST(CheckFiles, OnlyRegularFilesAreRead)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("f.ico"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = dir.filePath(QStringLiteral("folder.ico"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const struct {
        QString path;
        const char* reason;
    } cases[] = {
        {fifo, "通常のファイルではありません"},
        {QStringLiteral("/dev/zero"), "通常のファイルではありません"},
        {folder, "フォルダーです"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(text(c.path));
        QProcess process;
        process.start(QStringLiteral(MOZARIO_CONVERT_EXECUTABLE), {QStringLiteral("--check"), c.path});
        const bool finished = process.waitForFinished(20000);
        if (!finished) {
            process.kill();
            process.waitForFinished();
        }
        ASSERT_TRUE(finished) << "--check did not finish";
        EXPECT_EQ(process.exitCode(), kExitSomeFailed);
        const QString err = QString::fromUtf8(process.readAllStandardError());
        EXPECT_EQ(err,
                  c.path + QStringLiteral(": 読めませんでした: ") + QString::fromUtf8(c.reason) + QLatin1Char('\n')
                      + QStringLiteral("1 個のファイルのうち 1 個に欠陥があります。\n"));
    }
}

// ------------------------------------------------ hostile files, run by run

// `count` directory records, each pointing at a copy of `image` of its own.
QByteArray recordsOnCopies(int count, const QByteArray& image)
{
    QByteArray b;
    append16(b, 0);
    append16(b, 1);
    append16(b, static_cast<std::uint32_t>(count));
    for (int i = 0; i < count; ++i) {
        b.append("\0\0\0\0", 4);
        append16(b, 1);
        append16(b, 32);
        append32(b, static_cast<std::uint32_t>(image.size()));
        append32(b, static_cast<std::uint32_t>(6 + 16 * count + i * image.size()));
    }
    for (int i = 0; i < count; ++i)
        b += image;
    return b;
}

void appendBe32(QByteArray& b, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        b.append(static_cast<char>((v >> shift) & 0xFF));
}

// An .icns file of `count` elements of `type`, each holding `data`.
QByteArray icnsElements(int count, const char* type, const QByteArray& data)
{
    QByteArray element(type, 4);
    appendBe32(element, static_cast<std::uint32_t>(8 + data.size()));
    element += data;
    QByteArray b("icns");
    appendBe32(b, static_cast<std::uint32_t>(8 + count * element.size()));
    b.reserve(8 + count * element.size());
    for (int i = 0; i < count; ++i)
        b += element;
    return b;
}

// A 1-bit PNG of 4096 x 4096 white pixels: some 2 KB that decode to 16.7
// million pixels.
QByteArray whitePng4096()
{
    QImage mono(4096, 4096, QImage::Format_Mono);
    mono.fill(1);
    return encoded(mono, "png");
}

// How the file is read.
enum class Way { Check, CheckWithPreview, Extract };

struct HostileIconFile {
    const char* name;
    const char* fileName;
    std::function<QByteArray()> bytes; // made when the row runs
    Way way;
    int exitCode;
    std::vector<const char*> out; // in the standard output, each
    std::vector<const char*> err; // in the error output, each
    int written = -1; // PNGs written by --extract; -1: not counted
};

std::ostream& operator<<(std::ostream& out, const HostileIconFile& file)
{
    return out << file.name;
}

// Each run of the converter: within these seconds (timeout(1) stops it
// otherwise) and this address space (ulimit -v, which AddressSanitizer's
// shadow memory leaves no room for).
constexpr int kHostileSeconds = 30;
constexpr rlim_t kHostileAddressSpace = rlim_t{3} << 30;

class HostileIconFileTest : public ::testing::TestWithParam<HostileIconFile> {};

TEST_P(HostileIconFileTest, TakesSecondsAndSaysWhatItLeftOut)
{
    const HostileIconFile& row = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString input = writeBytes(dir, QString::fromLatin1(row.fileName), row.bytes());
    const QString folder = dir.filePath(QStringLiteral("out"));
    QStringList arguments = {QStringLiteral("-s"), QStringLiteral("KILL"), QString::number(kHostileSeconds),
                             QStringLiteral(MOZARIO_CONVERT_EXECUTABLE)};
    switch (row.way) {
    case Way::Check:
        arguments << QStringLiteral("--check");
        break;
    case Way::CheckWithPreview:
        arguments << QStringLiteral("--check") << QStringLiteral("--preview") << dir.filePath(QStringLiteral("s.png"));
        break;
    case Way::Extract:
        arguments << QStringLiteral("--extract") << folder;
        break;
    }
    arguments << input;
    QProcess process;
    process.setChildProcessModifier([] {
#if !defined(__SANITIZE_ADDRESS__)
        const rlimit space{kHostileAddressSpace, kHostileAddressSpace};
        setrlimit(RLIMIT_AS, &space);
#endif
    });
    QElapsedTimer timer;
    timer.start();
    process.start(QStringLiteral("timeout"), arguments);
    ASSERT_TRUE(process.waitForFinished((kHostileSeconds + 30) * 1000));
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    const QString err = QString::fromUtf8(process.readAllStandardError());
    ASSERT_EQ(process.exitStatus(), QProcess::NormalExit) << text(err);
    ASSERT_NE(process.exitCode(), 137) << "not done in " << kHostileSeconds << " s";
    EXPECT_EQ(process.exitCode(), row.exitCode) << text(out) << text(err);
    for (const char* expected : row.out)
        EXPECT_TRUE(out.contains(QString::fromUtf8(expected))) << expected << "\n" << text(out.left(4000));
    for (const char* expected : row.err)
        EXPECT_TRUE(err.contains(QString::fromUtf8(expected))) << expected << "\n" << text(err.left(4000));
    if (row.written >= 0) {
        EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), row.written) << text(out.left(4000));
    }
    if (row.way == Way::CheckWithPreview) {
        EXPECT_FALSE(QImage(dir.filePath(QStringLiteral("s.png"))).isNull());
    }
    RecordProperty("milliseconds", static_cast<int>(timer.elapsed()));
}

std::vector<HostileIconFile> hostileIconFiles()
{
    // 64 000 000 pixels a file: three entries of 4096 x 4096 and no more.
    const char* budget
        = "画素を確かめるのは 1 つのファイルで 6400 万画素までなので、ほかの 997 個の画像は確かめていません";
    return {
        // Each legacy image without a mask once looked through all the
        // others for one: 300,000 of them took minutes.
        {"IcnsOfManyImagesWithoutMasks",
         "many.icns",
         [] { return icnsElements(300000, "is32", {}); },
         Way::Check,
         1,
         {"画像 300000: is32 16×16", "（is32）: マスクがありません（不透明に描かれます）（ほかに同じ注意が 299999 件）",
          "ほかの 50000 個の画像は確かめていません"},
         {}},
        {"IcnsOfManyMasksWithoutImages",
         "masks.icns",
         [] { return icnsElements(300000, "s8mk", QByteArray(256, 'x')); },
         Way::Check,
         1,
         {"このマスクを使う RGB の画像がありません（ほかに同じ注意が 299999 件）"},
         {}},
        {"IcnsOfManyRetinaImagesWithoutTheirs",
         "retina.icns",
         [] { return icnsElements(200000, "ic11", QByteArray("\x89PNG", 4)); },
         Way::Check,
         1,
         {"16 の @2x ですが、16×16 の 1 倍の画像がありません（ほかに同じ注意が 199999 件）"},
         {}},
        // A thousand entries of 16.7 million pixels each, of 2 KB each.
        {"IcoOfAThousandLargePngs",
         "large.ico",
         [] { return recordsOnCopies(1000, whitePng4096()); },
         Way::Check,
         1,
         {budget},
         {}},
        {"IcnsOfAThousandLargePngs",
         "large.icns",
         [] { return icnsElements(1000, "ic10", whitePng4096()); },
         Way::Check,
         1,
         {budget},
         {}},
        {"PreviewOfAThousandLargePngs",
         "large.ico",
         [] { return recordsOnCopies(1000, whitePng4096()); },
         Way::CheckWithPreview,
         1,
         {budget},
         {}},
        {"ExtractOfAThousandLargePngs",
         "large.ico",
         [] { return recordsOnCopies(1000, whitePng4096()); },
         Way::Extract,
         1,
         {},
         {"1 個のファイルから 3 個の画像を取り出しました（997 個は取り出せませんでした）。",
          "large.ico の画像 4〜1000: 取り出せませんでした: 1 つのファイルから読むのは 6400 万画素までです"},
         3},
        // Records that share one entry: one PNG, and the records named.
        {"ExtractOfRecordsSharingALargePng",
         "shared.ico",
         [] { return recordsOnOneImage(100, whitePng4096(), 0); },
         Way::Extract,
         0,
         {"shared-4096x4096-1bit-png.png\n"},
         {"shared.ico の画像 1〜100 は同じ画像なので、1 つのファイル ", "shared-4096x4096-1bit-png.png にしました",
          "1 個のファイルから 1 個の画像を取り出しました。"},
         1},
        {"ExtractOfTheMostRecordsSharingALargePng",
         "most.ico",
         [] { return recordsOnOneImage(65535, whitePng4096(), 0); },
         Way::Extract,
         0,
         {},
         {"most.ico の画像 1〜65535 は同じ画像なので", "1 個のファイルから 1 個の画像を取り出しました。"},
         1},
    };
}

INSTANTIATE_TEST_SUITE_P(Files, HostileIconFileTest, ::testing::ValuesIn(hostileIconFiles()),
                         [](const ::testing::TestParamInfo<HostileIconFile>& param) { return param.param.name; });

} // namespace
} // namespace mozario::convert
