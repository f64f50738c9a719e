// loadPicture: every format the open dialog offers (and those the plugins
// add), and the files it must refuse.
#include "fixtures.h"

#include "imaging/bands/orientation.h"
#include "imaging/failure.h"
#include "imaging/formats/bytewindow.h"
#include "imaging/formats/completeness.h"
#include "imaging/loader.h"
#include "imaging/picture.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <set>

namespace mozario::imaging {
namespace {

// A 6x4 picture with a different colour in each quarter.
QImage quarters()
{
    // The halves are split at x = 3 and y = 2, so each corner of the 6x4 picture falls in a
    // different quarter: (0,0) red, (5,0) green, (0,3) blue and (5,3) white. A loader that flips
    // the picture or swaps red and blue therefore changes at least one corner.
    QImage image(6, 4, QImage::Format_ARGB32);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            image.setPixel(x, y,
                           x < 3 ? (y < 2 ? qRgb(255, 0, 0) : qRgb(0, 0, 255))
                                 : (y < 2 ? qRgb(0, 255, 0) : qRgb(255, 255, 255)));
    return image;
}

// The tolerance is inclusive and covers colour only: with 40, a red of 215 still matches 255 and
// 214 does not. Alpha must be equal whatever the tolerance, so a lossy file must still load fully
// opaque, and a tolerance of 0 asks for the exact pixel.
bool near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance && qAlpha(a) == qAlpha(b);
}

// One row of the format table. The file name and the bytes are independent of each other, which
// lets a row store PNG bytes under a .bmp name.
struct FormatCase {
    const char* name;
    const char* fileName;
    // Called in the test body, so nothing is encoded while the table itself is being built.
    // std::function lets lambdas and a plain function such as test::tgaBytes stand in the same
    // table.
    std::function<QByteArray(const QImage&)> bytes;
    int tolerance; // per channel; lossy formats only
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// FormatCase. Without it a failing row would be printed as the raw bytes of the struct.
void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << c.name;
}

class LoadFormat : public ::testing::TestWithParam<FormatCase> {};

// Encodes the quarters, stores them under the row's file name, loads them by path and compares the
// four corners. Each test has its own temporary folder, so rows may reuse a name such as a.psd.
TEST_P(LoadFormat, GivesTheStoredPixels)
{
    const FormatCase& c = GetParam();
    QTemporaryDir dir;
    const QImage source = quarters();
    const QString path = dir.filePath(QString::fromLatin1(c.fileName));
    ASSERT_TRUE(test::writeFile(path, c.bytes(source)));

    const Picture picture = loadPicture(path);
    // Handle 0 belongs to the empty picture that loadPicture() gives without a path, so any other
    // value shows that something was loaded.
    ASSERT_NE(picture.Handle(), 0u);
    // The loaded format does not depend on the file: the 8 bit BMP and the opaque JPEG must come
    // out as 32-bit ARGB too.
    EXPECT_EQ(picture.image().format(), QImage::Format_ARGB32);
    // An ASSERT, because the corner coordinates below are only valid if the loaded picture has the
    // size of the source.
    ASSERT_EQ(picture.image().size(), source.size());
    for (const QPoint p : {QPoint(0, 0), QPoint(5, 0), QPoint(0, 3), QPoint(5, 3)})
        EXPECT_TRUE(near(picture.image().pixel(p), source.pixel(p), c.tolerance))
            << c.name << " at " << p.x() << "," << p.y() << ": " << std::hex << picture.image().pixel(p);
}

// Only the two JPEG rows may differ from the source. The webp row passes a quality as well but has
// tolerance 0, so it relies on quality 100 storing the pixels exactly; lowering that number would
// need a tolerance. A new row needs a name that is still unique after the generator at the end has
// replaced its punctuation.
INSTANTIATE_TEST_SUITE_P(
    Formats, LoadFormat,
    ::testing::Values(
        FormatCase{"png", "a.png", [](const QImage& i) { return test::encoded(i, "png"); }, 0},
        FormatCase{"bmp", "a.bmp", [](const QImage& i) { return test::encoded(i, "bmp"); }, 0},
        FormatCase{"jpeg", "a.jpg", [](const QImage& i) { return test::encoded(i, "jpg", 100); }, 40},
        FormatCase{"tiff", "a.tif", [](const QImage& i) { return test::encoded(i, "tiff"); }, 0},
        FormatCase{"webp", "a.webp", [](const QImage& i) { return test::encoded(i, "webp", 100); }, 0},
        FormatCase{"tga", "a.tga", test::tgaBytes, 0},
        FormatCase{"psd", "a.psd", [](const QImage& i) { return test::psdBytes(i); }, 0},
        FormatCase{"psd run length", "a.psd", [](const QImage& i) { return test::psdBytes(i, true); }, 0},
        FormatCase{"bmp 8 bit", "a.bmp",
                   [](const QImage& i) { return test::encoded(i.convertToFormat(QImage::Format_Indexed8), "bmp"); }, 0},
        FormatCase{"progressive jpeg", "a.jpg",
                   [](const QImage& i) {
                       // Uses QImageWriter directly in order to ask for progressive scans. The
                       // buffer writes straight into the byte array, so the array must be declared
                       // before the buffer and outlive it.
                       QByteArray bytes;
                       QBuffer buffer(&bytes);
                       buffer.open(QIODevice::WriteOnly);
                       QImageWriter writer(&buffer, "jpeg");
                       writer.setQuality(100);
                       writer.setProgressiveScanWrite(true);
                       // EXPECT and not ASSERT: a failing ASSERT returns without a value, which
                       // does not compile in a lambda that returns a QByteArray.
                       EXPECT_TRUE(writer.write(i));
                       return bytes;
                   },
                   40},
        FormatCase{"single ico", "a.ico", [](const QImage& i) { return test::encoded(i, "ico"); }, 0},
        FormatCase{"gif", "a.gif", [](const QImage& i) { return test::gifBytes({i}); }, 0},
        // The contents decide when the name is wrong.
        FormatCase{"png named .bmp", "a.bmp", [](const QImage& i) { return test::encoded(i, "png"); }, 0}),
    [](const auto& testInfo) {
        // GoogleTest accepts only letters, digits and underscores in a parameter's name. Each
        // other character becomes one underscore, so "psd run length" turns into psd_run_length
        // and "png named .bmp" into png_named__bmp, with two for the space and the dot.
        std::string name = testInfo.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// A handle identifies one load and not one file: loading the same path twice gives two handles,
// while copying a Picture keeps the handle of the original.
TEST(LoadPicture, EveryLoadGetsItsOwnHandle)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.png"));
    ASSERT_TRUE(test::writeFile(path, test::encoded(quarters(), "png")));
    const Picture a = loadPicture(path);
    const Picture b = loadPicture(path);
    const Picture copy = a;
    EXPECT_NE(a.Handle(), 0u);
    EXPECT_NE(a.Handle(), b.Handle());
    EXPECT_EQ(copy.Handle(), a.Handle());
    EXPECT_EQ(loadPicture().Handle(), 0u);
    EXPECT_TRUE(loadPicture().image().isNull());
}

// Both frames have the same size, so only the colour tells them apart: red is the first frame,
// blue the second.
TEST(LoadPicture, GifGivesItsFirstFrame)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("anim.gif"));
    ASSERT_TRUE(test::writeFile(
        path, test::gifBytes({test::filled(5, 3, qRgb(255, 0, 0)), test::filled(5, 3, qRgb(0, 0, 255))})));
    const Picture picture = loadPicture(path);
    ASSERT_EQ(picture.image().size(), QSize(5, 3));
    EXPECT_EQ(picture.image().pixel(2, 1), qRgb(255, 0, 0));
}

// The largest image stands in the middle of the directory (16, 48, 32), so a loader that takes the
// first or the last entry fails here. Each image has its own colour, which also catches the right
// size with the wrong pixels.
TEST(LoadPicture, IconGivesItsLargestImage)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("multi.ico"));
    ASSERT_TRUE(
        test::writeFile(path,
                        test::icoBytes({test::filled(16, 16, qRgb(255, 0, 0)), test::filled(48, 48, qRgb(0, 255, 0)),
                                        test::filled(32, 32, qRgb(0, 0, 255))})));
    const Picture picture = loadPicture(path);
    EXPECT_EQ(picture.type(), Picture::Type::Icon);
    ASSERT_EQ(picture.image().size(), QSize(48, 48));
    EXPECT_EQ(picture.image().pixel(24, 24), qRgb(0, 255, 0));
}

TEST(LoadPicture, IconDecodesItsLargestImageAlone)
{
    // The 16x16 image's bitmap header claims 7 bits a pixel, which no reader
    // decodes; the 48x48 image is the picture and is all that is decoded.
    QByteArray bytes = test::icoBytes({test::filled(16, 16, qRgb(255, 0, 0)), test::filled(48, 48, qRgb(0, 255, 0))});
    // An icon file starts with a 6-byte header followed by 16-byte directory entries, and an entry
    // keeps the file offset of its image at byte 12. Byte 18 is therefore the offset of the first
    // entry's image, the 16x16 one.
    const auto offset = static_cast<qsizetype>(qFromLittleEndian<quint32>(bytes.constData() + 6 + 12));
    // The bit count is a 16-bit little-endian field at byte 14 of the bitmap header, so this
    // overwrites its low byte. The small image comes first in the file, so a loader that decodes
    // the entries in turn meets the bad one before the good one.
    bytes[offset + 14] = 7; // biBitCount
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("broken-small.ico"));
    ASSERT_TRUE(test::writeFile(path, bytes));
    const Picture picture = loadPicture(path);
    ASSERT_EQ(picture.image().size(), QSize(48, 48));
    EXPECT_EQ(picture.image().pixel(24, 24), qRgb(0, 255, 0));
}

// The rectangle covers only the left 20 of the 40 columns. The sample at x = 5 must be opaque
// green, and the one at x = 35, where nothing is drawn, must stay transparent and not be filled
// with a background colour.
TEST(LoadPicture, SvgAtItsNaturalSize)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.svg"));
    ASSERT_TRUE(test::writeFile(path,
                                "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='24' viewBox='0 0 40 24'>"
                                "<rect x='0' y='0' width='20' height='24' fill='#00ff00'/></svg>"));
    const Picture picture = loadPicture(path);
    EXPECT_EQ(picture.type(), Picture::Type::Vector);
    ASSERT_EQ(picture.image().size(), QSize(40, 24));
    EXPECT_EQ(picture.image().pixel(5, 12), qRgb(0, 255, 0));
    EXPECT_EQ(qAlpha(picture.image().pixel(35, 12)), 0);
}

// 16x8: the left half red, the right half blue.
QImage redLeftBlueRight()
{
    // The whole picture is filled blue first and the loop then paints columns 0 to 7 red, which
    // leaves columns 8 to 15 blue.
    QImage image(16, 8, QImage::Format_RGB32);
    image.fill(qRgb(0, 0, 255));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            image.setPixel(x, y, qRgb(255, 0, 0));
    return image;
}

TEST(LoadPicture, AppliesTheExifOrientation)
{
    // 16x8: left half red, right half blue. Orientation 6 turns it a quarter
    // clockwise: 8x16 with the red half on top.
    const QImage image = redLeftBlueRight();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("turned.jpg"));
    ASSERT_TRUE(test::writeFile(path, test::jpegWithOrientation(image, 6)));
    const Picture picture = loadPicture(path);
    // A quarter turn swaps the sides, and source column x becomes row x. Rows 2 and 13 sampled
    // below are thus source columns 2 and 13, well away from the colour border at 8 where JPEG
    // compression may blend red and blue.
    ASSERT_EQ(picture.image().size(), QSize(8, 16));
    EXPECT_TRUE(near(picture.image().pixel(4, 2), qRgb(255, 0, 0), 40));
    EXPECT_TRUE(near(picture.image().pixel(4, 13), qRgb(0, 0, 255), 40));
}

// A JPEG of `image` with the APP1 segments `segments` (each "Exif\0\0" or
// XMP's name, then its contents) after its start.
QByteArray jpegWithSegments(const QImage& image, const QList<QByteArray>& segments)
{
    // Converted to RGB32 first, since a JPEG holds no alpha.
    const QByteArray jpeg = test::encoded(image.convertToFormat(QImage::Format_RGB32), "jpg", 100);
    QByteArray markers;
    for (const QByteArray& segment : segments) {
        markers.append("\xff\xe1", 2);
        // A segment's length field counts its own two bytes but not the two marker bytes, and is
        // stored high byte first. An EXIF segment of 32 bytes (6 of name, 26 of TIFF data) gives
        // 34, written as 00 22. The field has 16 bits, so a segment here may hold at most 65533
        // bytes.
        const qsizetype length = segment.size() + 2;
        markers.append(static_cast<char>(length >> 8));
        markers.append(static_cast<char>(length & 0xff));
        markers.append(segment);
    }
    // The first two bytes are the start-of-image marker, which must stay in front. The given
    // segments follow it in list order, ahead of whatever the encoder wrote itself.
    return jpeg.left(2) + markers + jpeg.mid(2);
}

QByteArray exif(const char* tiffHex)
{
    // The length 6 is spelled out because the literal contains zero bytes; built from the bare
    // pointer, the array would end after "Exif".
    return QByteArray("Exif\0\0", 6) + QByteArray::fromHex(tiffHex);
}

struct ExifCase {
    const char* name;
    QList<QByteArray> segments;
};

void PrintTo(const ExifCase& c, std::ostream* os)
{
    *os << c.name;
}

class ExifOrientation : public ::testing::TestWithParam<ExifCase> {};

// The same photo is turned alike whether it is read whole (a small file) or
// in bands (a large one): the tag as a LONG, with a count of 2, in
// big-endian order, or after an XMP segment all say orientation 6.
TEST_P(ExifOrientation, TurnsThePhotoAlikeWholeAndInBands)
{
    // The source is 16x8, so an ignored tag shows at once as a wrong size, and a turn the wrong
    // way shows as red and blue exchanged.
    const QImage image = redLeftBlueRight();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("turned.jpg"));
    ASSERT_TRUE(test::writeFile(path, jpegWithSegments(image, GetParam().segments)));
    LoadOptions banded;
    // With the threshold at 0, even this picture of 128 pixels is above it and takes the banded
    // path; the default options read the same file whole.
    banded.streamAbovePixels = 0;
    for (const bool inBands : {false, true}) {
        SCOPED_TRACE(inBands ? "in bands" : "whole");
        const QImage shown = (inBands ? loadPicture(path, banded) : loadPicture(path)).image();
        ASSERT_EQ(shown.size(), QSize(8, 16));
        EXPECT_TRUE(near(shown.pixel(4, 2), qRgb(255, 0, 0), 40));
        EXPECT_TRUE(near(shown.pixel(4, 13), qRgb(0, 0, 255), 40));
    }
}

// Each hex string is a small TIFF block: byte order and header, the directory at offset 8, one
// entry, and no further directory. The entry is tag 0x0112, then type (3 SHORT, 4 LONG), count and
// value. In short_count_2 the value field holds the two shorts 6 and 1, so the first must win:
// taking the 1 would leave the photo unturned.
INSTANTIATE_TEST_SUITE_P(
    Tags, ExifOrientation,
    ::testing::Values(ExifCase{"short",
                               {exif("49492a0008000000"
                                     "0100"
                                     "120103000100000006000000"
                                     "00000000")}},
                      ExifCase{"long",
                               {exif("49492a0008000000"
                                     "0100"
                                     "120104000100000006000000"
                                     "00000000")}},
                      ExifCase{"long_big_endian",
                               {exif("4d4d002a00000008"
                                     "0001"
                                     "011200040000000100000006"
                                     "00000000")}},
                      ExifCase{"short_count_2",
                               {exif("49492a0008000000"
                                     "0100"
                                     "120103000200000006000100"
                                     "00000000")}},
                      ExifCase{"after_xmp",
                               {QByteArray("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta xmlns:x='adobe:ns:meta/'/>", 67),
                                exif("49492a0008000000"
                                     "0100"
                                     "120103000100000006000000"
                                     "00000000")}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// What the user is told: the reason that names what went wrong, the same for
// a cut PNG as for a cut JPEG, whole or in bands.
struct ReasonCase {
    const char* name;
    // Runs inside the test, once its temporary folder exists, and returns the path that is to be
    // loaded.
    std::function<QString(const QTemporaryDir& dir)> make;
    // Compared with the failure's text character for character, so rewording a message in the
    // loader means changing it here as well.
    QString reason;
};

void PrintTo(const ReasonCase& c, std::ostream* os)
{
    *os << c.name;
}

class LoadReason : public ::testing::TestWithParam<ReasonCase> {};

// Declared ahead of its definition because the lambdas of the Reasons table below already call it.
QString truncated(const QTemporaryDir& dir, const char* name, const char* format);
QString writeAndReturn(const QTemporaryDir& dir, const char* name, const QByteArray& bytes);

// Makes one file and loads it twice, whole and in bands, expecting the same reason both times. The
// scoped trace tells which of the two went wrong.
TEST_P(LoadReason, NamesWhatWentWrong)
{
    QTemporaryDir dir;
    const QString path = GetParam().make(dir);
    LoadOptions banded;
    banded.streamAbovePixels = 0;
    for (const bool inBands : {false, true}) {
        SCOPED_TRACE(inBands ? "in bands" : "whole");
        try {
            inBands ? loadPicture(path, banded) : loadPicture(path);
            // Records the failure without leaving the loop, so the banded load is still tried when
            // the whole one wrongly succeeds.
            ADD_FAILURE() << "loaded";
        } catch (const Failure& e) {
            EXPECT_EQ(e.reason(), GetParam().reason) << e.reason().toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, LoadReason,
    ::testing::Values(ReasonCase{"cut_png", [](const QTemporaryDir& d) { return truncated(d, "cut.png", "png"); },
                                 QStringLiteral(u"ファイルが途中で切れています")},
                      ReasonCase{"cut_jpeg", [](const QTemporaryDir& d) { return truncated(d, "cut.jpg", "jpg"); },
                                 QStringLiteral(u"ファイルが途中で切れています")},
                      ReasonCase{"symlink_loop",
                                 [](const QTemporaryDir& d) {
                                     const QString a = d.filePath(QStringLiteral("a.png"));
                                     const QString b = d.filePath(QStringLiteral("b.png"));
                                     // The first argument is the target and the second the link to
                                     // create, so a.png points to b.png and the next line points
                                     // b.png back. The first link can be made although its target
                                     // does not exist yet.
                                     EXPECT_TRUE(QFile::link(b, a));
                                     EXPECT_TRUE(QFile::link(a, b));
                                     return a;
                                 },
                                 QStringLiteral(u"シンボリックリンクが循環しています")}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// One thing that must not load. Unlike ReasonCase it names no expected text: these rows only need
// some reason.
struct BadFile {
    const char* name;
    // Makes the thing to load inside `dir`; returns its path.
    std::function<QString(const QTemporaryDir& dir)> make;
};

void PrintTo(const BadFile& c, std::ostream* os)
{
    *os << c.name;
}

class LoadRefuses : public ::testing::TestWithParam<BadFile> {};

// Passes when the load throws a Failure that carries a reason and is not marked as cancelled, so
// that a refusal cannot be mistaken for the user stopping the load.
TEST_P(LoadRefuses, WithAReason)
{
    QTemporaryDir dir;
    const QString path = GetParam().make(dir);
    // Started after the file has been made, so the time limit below measures the load and not the
    // encoding.
    QElapsedTimer timer;
    timer.start();
    try {
        loadPicture(path);
        ADD_FAILURE() << GetParam().name << " loaded";
    } catch (const Failure& e) {
        EXPECT_FALSE(e.reason().isEmpty());
        EXPECT_FALSE(e.cancelled());
    }
    // Nothing here may read for long, wait for a writer or allocate gigabytes.
    EXPECT_LT(timer.elapsed(), 3000) << GetParam().name;
}

QString writeAndReturn(const QTemporaryDir& dir, const char* name, const QByteArray& bytes)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    test::writeFile(path, bytes);
    return path;
}

// The first half of a file of `format` ("gif" and "psd" written here, the
// rest by Qt).
QString truncated(const QTemporaryDir& dir, const char* name, const char* format)
{
    // Each channel is a different product cut to 8 bits, which gives neighbouring pixels unlike
    // colours. Such a picture compresses poorly, so pixel data takes up much of the file.
    QImage noisy(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            noisy.setPixel(x, y, qRgb((x * 37) & 255, (y * 91) & 255, (x * y) & 255));
    QByteArray bytes;
    if (qstrcmp(format, "gif") == 0) {
        // Red and green are each either 0 or 255 and blue is 0, so the GIF needs no more than four
        // colours.
        QImage fourColours(64, 64, QImage::Format_RGB32);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                fourColours.setPixel(x, y, qRgb(((x + y) % 2) * 255, ((x / 3 + y) % 2) * 255, 0));
        bytes = test::gifBytes({fourColours});
    } else if (qstrcmp(format, "psd") == 0) {
        bytes = test::psdBytes(noisy);
    } else if (qstrcmp(format, "psd run length") == 0) {
        bytes = test::psdBytes(noisy, true);
    } else {
        bytes = test::encoded(noisy, format, 90);
    }
    // The division rounds down, so 101 bytes become 50. Headers at the front may survive, which
    // means the file can still look like its format and the loader has to notice the missing rest.
    return writeAndReturn(dir, name, bytes.left(bytes.size() / 2));
}

INSTANTIATE_TEST_SUITE_P(
    BadFiles, LoadRefuses,
    ::testing::Values(
        BadFile{"empty_path", [](const QTemporaryDir&) { return QString(); }},
        BadFile{"missing_file", [](const QTemporaryDir& d) { return d.filePath(QStringLiteral("none.png")); }},
        BadFile{"folder", [](const QTemporaryDir& d) { return d.path(); }},
        BadFile{"zero_bytes", [](const QTemporaryDir& d) { return writeAndReturn(d, "empty.png", QByteArray()); }},
        BadFile{"text_named_png",
                [](const QTemporaryDir& d) { return writeAndReturn(d, "text.png", "this is not a picture\n"); }},
        BadFile{"truncated_png", [](const QTemporaryDir& d) { return truncated(d, "cut.png", "png"); }},
        BadFile{"truncated_jpeg", [](const QTemporaryDir& d) { return truncated(d, "cut.jpg", "jpg"); }},
        BadFile{"truncated_bmp", [](const QTemporaryDir& d) { return truncated(d, "cut.bmp", "bmp"); }},
        BadFile{"truncated_gif", [](const QTemporaryDir& d) { return truncated(d, "cut.gif", "gif"); }},
        BadFile{"truncated_psd", [](const QTemporaryDir& d) { return truncated(d, "cut.psd", "psd"); }},
        BadFile{"truncated_psd_run_length",
                [](const QTemporaryDir& d) { return truncated(d, "cut.psd", "psd run length"); }},
        BadFile{"truncated_webp", [](const QTemporaryDir& d) { return truncated(d, "cut.webp", "webp"); }},
        BadFile{"truncated_tiff", [](const QTemporaryDir& d) { return truncated(d, "cut.tif", "tiff"); }},
        BadFile{"truncated_ico", [](const QTemporaryDir& d) { return truncated(d, "cut.ico", "ico"); }},
        BadFile{
            "png_claiming_100000x100000",
            [](const QTemporaryDir& d) { return writeAndReturn(d, "bomb.png", test::pngClaiming(100000, 100000)); }},
        BadFile{"psd_claiming_30000x30000",
                [](const QTemporaryDir& d) {
                    // Starts from a valid 2x2 file, so the signature and the other header fields
                    // are right and only the claimed size is absurd.
                    QByteArray psd = test::psdBytes(test::filled(2, 2, qRgb(1, 2, 3)));
                    // height and width fields, big-endian at offsets 14 and 18
                    const QByteArray side = QByteArray::fromHex("00007530");
                    // Hex 7530 is 30000. That makes 900 million pixels, or 3.6 GB at 4 bytes each.
                    // Four bytes replace four, so the width still lies at offset 18 after the
                    // height has been changed.
                    psd.replace(14, 4, side);
                    psd.replace(18, 4, side);
                    return writeAndReturn(d, "bomb.psd", psd);
                }},
        BadFile{"svg_claiming_100000x100000",
                [](const QTemporaryDir& d) {
                    // The text is tiny and well formed; only the claimed sides give it away. Drawn
                    // at that size it would be 10 billion pixels, 40 GB at 4 bytes each.
                    return writeAndReturn(d, "bomb.svg",
                                          "<svg xmlns='http://www.w3.org/2000/svg' width='100000' "
                                          "height='100000'><rect width='10' height='10'/></svg>");
                }},
        BadFile{"fifo",
                [](const QTemporaryDir& d) {
                    // Opening a pipe for reading normally blocks until someone opens it for
                    // writing, and nobody does here. Mode 0600 lets the owner read it, so the
                    // refusal does not come from missing permissions. The time check runs only
                    // after the load returns, so a load that waits hangs the test and does not
                    // fail it.
                    const QString path = d.filePath(QStringLiteral("pipe.png"));
                    EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
                    return path;
                }}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The cut-off scan of a JPEG (stuffed bytes in its entropy-coded data, made
// by ImageMagick): every prefix of the file short
// of its end of image is cut off, the whole file is not, and nor is the
// whole file with bytes after it.
TEST(LoadPicture, JpegCutOffScanFindsTheEndOfImageAlone)
{
    QTemporaryDir dir;
    QImage noisy(96, 64, QImage::Format_RGB32);
    for (int y = 0; y < noisy.height(); ++y)
        for (int x = 0; x < noisy.width(); ++x)
            noisy.setPixel(x, y, qRgb((x * 37 + y) & 255, (y * 91) & 255, (x * y * 13) & 255));
    const QString png = dir.filePath(QStringLiteral("in.png"));
    const QString jpeg = dir.filePath(QStringLiteral("out.jpg"));
    ASSERT_TRUE(noisy.save(png));
    // The test needs the convert program at this path: a null result counts as a failed run and
    // ends the test here.
    ASSERT_FALSE(
        test::run(QStringLiteral("/usr/bin/convert"), {png, QStringLiteral("-quality"), QStringLiteral("97"), jpeg})
            .isNull());
    QByteArray bytes = test::readFile(jpeg);
    // The file must end exactly at its end-of-image marker; with trailing bytes, a prefix shorter
    // than the file could already be complete and the loop below would fail.
    ASSERT_TRUE(bytes.endsWith("\xFF\xD9"));
    // Makes sure the data really holds a stuffed FF 00 pair, which the scan must not take for a
    // marker. The length is given because the second byte is zero.
    ASSERT_TRUE(bytes.contains(QByteArray("\xFF\x00", 2)));
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto size = static_cast<std::size_t>(bytes.size());
    // Tries each length from 0 to size - 1. The last one ends in the FF of the end marker without
    // its D9, which must still count as cut off.
    for (std::size_t cut = 0; cut < size; ++cut)
        ASSERT_FALSE(detail::jpegComplete(data, cut)) << cut << " of " << size;
    EXPECT_TRUE(detail::jpegComplete(data, size));
    // Appending may move the array to new memory, so the pointer taken above is no longer used and
    // the next line asks for it again.
    bytes.append(QByteArray(100, '\xFF'));
    EXPECT_TRUE(detail::jpegComplete(reinterpret_cast<const unsigned char*>(bytes.constData()), size + 100));
}

// The structure checks and the EXIF orientation read a file through a
// window of reads (never by mapping it): they give what the same checks
// give on the bytes in memory wherever the file is cut, across the window's
// edges too, and a file that turns out shorter than its size said is
// incomplete, not a fault.
TEST(LoadPicture, FileChecksGiveTheInMemoryAnswersWhereverTheFileIsCut)
{
    QImage noisy(420, 300, QImage::Format_RGB32);
    for (int y = 0; y < noisy.height(); ++y)
        for (int x = 0; x < noisy.width(); ++x)
            noisy.setPixel(x, y, qRgb((x * 37 + y * 11) & 255, (y * 91 + x * x) & 255, (x * y * 13) & 255));
    // EXIF after an XMP segment of the greatest length, so that it lies past
    // the first window.
    const QByteArray withExif = test::jpegWithOrientation(noisy, 6);
    // An APP1 marker followed by the largest length, FFFF. That length covers its own 2 bytes, the
    // 29 of the name with its zero, and 65504 spaces, so the segment takes 65537 bytes with its
    // marker.
    QByteArray xmp = QByteArray::fromHex("ffe1ffff");
    xmp.append(QByteArray("http://ns.adobe.com/xap/1.0/\0", 29));
    xmp.append(QByteArray(0xFFFF - 2 - 29, ' '));
    // The segment goes right after the 2-byte start marker, so what followed that marker in the
    // original now begins at offset 65539.
    const QByteArray jpeg = withExif.left(2) + xmp + withExif.mid(2);
    // Guards the test itself: the file must span more than three windows, or there would be too
    // few edges to cut at.
    ASSERT_GT(jpeg.size(), qsizetype{3 * detail::FileBytes::kWindowBytes});
    ASSERT_TRUE(detail::jpegComplete(reinterpret_cast<const unsigned char*>(jpeg.constData()),
                                     static_cast<std::size_t>(jpeg.size())));
    const QByteArray bmp = test::encoded(noisy, "bmp");

    QTemporaryDir dir;
    const struct {
        const char* format;
        QByteArray bytes;
    } files[] = {{"jpeg", jpeg}, {"bmp", bmp}};
    for (const auto& file : files) {
        SCOPED_TRACE(file.format);
        const QString path = dir.filePath(QStringLiteral("f.") + QLatin1String(file.format));
        ASSERT_TRUE(test::writeFile(path, file.bytes));
        // Opened once for the cuts below. The file on disk stays whole during the loop; a cut is
        // made only by passing a smaller size.
        const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY);
        ASSERT_GE(descriptor, 0);
        const auto* data = reinterpret_cast<const unsigned char*>(file.bytes.constData());
        const auto size = static_cast<std::size_t>(file.bytes.size());
        // The cuts to try: the whole file and one byte less, the first 80 lengths, where the
        // headers are, six bytes to either side of each window edge, and a sample of the rest. A
        // set keeps a length that several of these rules pick from being tried twice.
        std::set<std::size_t> cuts = {size, size - 1};
        for (std::size_t cut = 0; cut < 80; ++cut)
            cuts.insert(cut);
        for (std::size_t edge = detail::FileBytes::kWindowBytes; edge < size; edge += detail::FileBytes::kWindowBytes)
            for (std::size_t near = edge - 6; near <= edge + 6; ++near)
                cuts.insert(near);
        // The step is a prime, so the sampled cuts fall at changing alignments and not on round
        // block sizes.
        for (std::size_t cut = 0; cut < size; cut += 997)
            cuts.insert(cut);
        const QByteArray format(file.format);
        // Counts the cuts judged complete. Since the set holds the full size once, the total must
        // be exactly 1, which also rules out both checks agreeing by calling everything
        // incomplete.
        int complete = 0;
        for (const std::size_t cut : cuts) {
            // The answer from memory is the reference, and the read through the descriptor must
            // match it for the same length.
            const bool inMemory = detail::imageDataComplete(format, data, cut);
            ASSERT_EQ(detail::fileDataComplete(format, descriptor, cut), inMemory) << cut << " of " << size;
            complete += inMemory ? 1 : 0;
            if (format == "jpeg") {
                // Holds for cuts before, inside and after the EXIF data: the two readers must
                // agree even where the tag is only partly there.
                ASSERT_EQ(detail::jpegFileOrientation(descriptor, cut), detail::jpegOrientation(data, cut)) << cut;
            }
        }
        EXPECT_EQ(complete, 1) << "the whole file alone";
        if (format == "jpeg") {
            EXPECT_EQ(detail::jpegFileOrientation(descriptor, size), 6);
        }
        // A JPEG cut short after its size was taken (the check of a BMP goes
        // by the size alone).
        if (format == "jpeg") {
            // The descriptor still refers to the same file, now half as long, while the size
            // passed in is the old one. The scan data runs out, so the file is incomplete, but the
            // EXIF lies in the half that is left and still gives 6.
            ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), static_cast<off_t>(size / 2)), 0);
            EXPECT_FALSE(detail::fileDataComplete(format, descriptor, size));
            EXPECT_EQ(detail::jpegFileOrientation(descriptor, size), 6);
            // At 100 bytes the file ends inside the long XMP segment, before the EXIF. With no tag
            // to read, the answer falls back to 1, the orientation that leaves a picture as it is
            // stored.
            ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), 100), 0);
            EXPECT_EQ(detail::jpegFileOrientation(descriptor, size), 1);
        }
        ::close(descriptor);
    }
}

} // namespace
} // namespace mozario::imaging
