// Pictures read in bands (forced here on small files) give the views of the
// same pictures read whole: the crop view exactly, the stretched views within
// one level per channel; what a banded picture did not keep is read again,
// and a file changed since is refused; bad files are refused with the reasons
// of the whole read.
#include "fixtures.h"

#include "imaging/cores.h"
#include "imaging/failure.h"
#include "imaging/fileidentity.h"
#include "imaging/loader.h"
#include "imaging/picture.h"
#include "imaging/surface.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace mozario::imaging {
namespace {

constexpr ColorValue kFace = 0xF0F0F0;

// Photo-like: smooth colour fields, edges and grain, alpha when asked.
QImage photo(int w, int h, bool alpha = false)
{
    QImage image(w, h, QImage::Format_ARGB32);
    unsigned state = static_cast<unsigned>(w * 7919 + h);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            state = state * 1664525u + 1013904223u;
            const int grain = static_cast<int>((state >> 24) % 23) - 11;
            const int r = std::clamp((x * 255) / w + grain, 0, 255);
            const int g = std::clamp(((x / 17 + y / 13) % 2) * 180 + 40 + grain, 0, 255);
            const int b = std::clamp((y * 255) / h - grain, 0, 255);
            const int a = alpha ? std::clamp(((x + y) * 255) / (w + h) + grain, 0, 255) : 255;
            row[x] = qRgba(r, g, b, a);
        }
    }
    return image;
}

QByteArray written(const QImage& image, const char* format, bool progressive = false)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(90);
    writer.setProgressiveScanWrite(progressive);
    EXPECT_TRUE(writer.write(image));
    return bytes;
}

// A file made by ImageMagick's convert from a PNG of `image`, with `options`.
QByteArray converted(const QImage& image, const QStringList& options, const char* outName)
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.png"));
    const QString out = dir.filePath(QString::fromLatin1(outName));
    EXPECT_TRUE(test::writeFile(in, written(image, "png")));
    QStringList arguments{in};
    arguments << options << out;
    EXPECT_FALSE(test::run(QStringLiteral("/usr/bin/convert"), arguments).isNull());
    return test::readFile(out);
}

// `image` tagged with one of Debian's colour profiles (colord-data); Qt's
// writers embed it.
QImage tagged(QImage image, const char* profile)
{
    const QColorSpace space = QColorSpace::fromIccProfile(
        test::readFile(QStringLiteral("/usr/share/color/icc/colord/") + QString::fromLatin1(profile)));
    EXPECT_TRUE(space.isValid()) << profile;
    image.setColorSpace(space);
    return image;
}

struct StreamCase {
    std::string name;
    const char* fileName;
    std::function<QByteArray(QSize)> bytes;
};

std::ostream& operator<<(std::ostream& out, const StreamCase& c)
{
    return out << c.name;
}

struct Views {
    QImage crop;
    QImage shrunk;
    QImage zoom;
};

Views viewsOf(const Picture& picture)
{
    Surface crop(32, 1, kFace);
    crop.setPicture(picture);
    Surface shrunk(32, 1, kFace);
    shrunk.setPicture(picture);
    shrunk.PaintPicture(picture, 0.0f, 0.0f, 32.0f, 32.0f);
    Surface zoom(32, 6, kFace);
    zoom.Cls();
    zoom.PaintPicture(picture, 0.0f, 0.0f, 32.0f, 32.0f);
    return {crop.persistentImage(), shrunk.persistentImage(), zoom.persistentImage()};
}

// The largest difference of any channel between two images of one size.
int largestDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return 256;
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return largest;
}

LoadOptions banded()
{
    LoadOptions options;
    options.streamAbovePixels = 0;
    return options;
}

class StreamedViews : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StreamedViews, EqualTheWholeReadsViews)
{
    // Shrinking both ways, enlarging across (narrow), and enlarging both ways
    // into the zoom view.
    for (const QSize size : {QSize(300, 200), QSize(90, 600), QSize(40, 36)}) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QString::fromLatin1(GetParam().fileName));
        ASSERT_TRUE(test::writeFile(path, GetParam().bytes(size)));
        const Picture whole = loadPicture(path);
        const Picture streamed = loadPicture(path, banded());
        ASSERT_FALSE(whole.isEmpty());
        ASSERT_FALSE(streamed.isEmpty());
        EXPECT_TRUE(whole.isWhole());
        EXPECT_FALSE(streamed.isWhole()) << size.width() << "x" << size.height();
        EXPECT_EQ(streamed.width(), whole.width());
        EXPECT_EQ(streamed.height(), whole.height());
        const Views expected = viewsOf(whole);
        const Views got = viewsOf(streamed);
        EXPECT_EQ(largestDifference(got.crop, expected.crop), 0) << size.width() << "x" << size.height();
        EXPECT_LE(largestDifference(got.shrunk, expected.shrunk), 1) << size.width() << "x" << size.height();
        EXPECT_LE(largestDifference(got.zoom, expected.zoom), 1) << size.width() << "x" << size.height();
    }
}

QImage grey(QSize s)
{
    return photo(s.width(), s.height()).convertToFormat(QImage::Format_Grayscale8);
}

// `jpeg` with three APP13 segments of the largest size right before its
// first quantisation table: the decoder skips them, across more than one read
// of the file, and must land exactly on the table's marker.
QByteArray withLargeSegments(const QByteArray& jpeg)
{
    QByteArray segments;
    for (int i = 0; i < 3; ++i) {
        QByteArray segment = QByteArray::fromHex("ffedffff");
        for (int k = 0; k < 0xFFFF - 2; ++k)
            segment.append(static_cast<char>((k * 7 + i) & 0x7F));
        segments += segment;
    }
    const qsizetype table = jpeg.indexOf(QByteArray::fromHex("ffdb"));
    EXPECT_GT(table, 0);
    return jpeg.left(table) + segments + jpeg.mid(table);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, StreamedViews,
    ::testing::Values(
        StreamCase{"jpeg", "a.jpg", [](QSize s) { return written(photo(s.width(), s.height()), "jpg"); }},
        StreamCase{"progressive_jpeg", "a.jpg",
                   [](QSize s) { return written(photo(s.width(), s.height()), "jpg", true); }},
        StreamCase{"grey_jpeg", "a.jpg", [](QSize s) { return written(grey(s), "jpg"); }},
        StreamCase{"jpeg_after_large_segments", "a.jpg",
                   [](QSize s) { return withLargeSegments(written(photo(s.width(), s.height()), "jpg")); }},
        StreamCase{"cmyk_jpeg", "a.jpg",
                   [](QSize s) {
                       return converted(photo(s.width(), s.height()),
                                        {QStringLiteral("-colorspace"), QStringLiteral("CMYK")}, "out.jpg");
                   }},
        StreamCase{"jpeg_orientation_2", "a.jpg",
                   [](QSize s) { return test::jpegWithOrientation(photo(s.width(), s.height()), 2); }},
        StreamCase{"jpeg_orientation_3", "a.jpg",
                   [](QSize s) { return test::jpegWithOrientation(photo(s.width(), s.height()), 3); }},
        StreamCase{"jpeg_orientation_4", "a.jpg",
                   [](QSize s) { return test::jpegWithOrientation(photo(s.width(), s.height()), 4); }},
        StreamCase{"jpeg_orientation_5", "a.jpg",
                   [](QSize s) { return test::jpegWithOrientation(photo(s.width(), s.height()), 5); }},
        StreamCase{"jpeg_orientation_6", "a.jpg",
                   [](QSize s) { return test::jpegWithOrientation(photo(s.width(), s.height()), 6); }},
        StreamCase{"jpeg_orientation_7", "a.jpg",
                   [](QSize s) { return test::jpegWithOrientation(photo(s.width(), s.height()), 7); }},
        StreamCase{"jpeg_orientation_8", "a.jpg",
                   [](QSize s) { return test::jpegWithOrientation(photo(s.width(), s.height()), 8); }},
        StreamCase{
            "png", "a.png",
            [](QSize s) { return written(photo(s.width(), s.height()).convertToFormat(QImage::Format_RGB32), "png"); }},
        StreamCase{"png_alpha", "a.png", [](QSize s) { return written(photo(s.width(), s.height(), true), "png"); }},
        StreamCase{"png_grey", "a.png", [](QSize s) { return written(grey(s), "png"); }},
        StreamCase{"png_16_bit", "a.png",
                   [](QSize s) {
                       return written(photo(s.width(), s.height()).convertToFormat(QImage::Format_RGBX64), "png");
                   }},
        StreamCase{"png_16_bit_alpha", "a.png",
                   [](QSize s) {
                       return written(photo(s.width(), s.height(), true).convertToFormat(QImage::Format_RGBA64), "png");
                   }},
        StreamCase{"png_grey_16_bit", "a.png",
                   [](QSize s) {
                       return written(photo(s.width(), s.height()).convertToFormat(QImage::Format_Grayscale16), "png");
                   }},
        StreamCase{"png_palette", "a.png",
                   [](QSize s) {
                       return written(photo(s.width(), s.height(), true).convertToFormat(QImage::Format_Indexed8),
                                      "png");
                   }},
        // Tagged with a colour profile: the rows are converted to sRGB as the
        // whole picture is.
        StreamCase{"jpeg_adobe_rgb", "a.jpg",
                   [](QSize s) { return written(tagged(photo(s.width(), s.height()), "AdobeRGB1998.icc"), "jpeg"); }},
        StreamCase{
            "png_prophoto_alpha", "a.png",
            [](QSize s) { return written(tagged(photo(s.width(), s.height(), true), "ProPhotoRGB.icc"), "png"); }},
        // libpng warns of a wrong CRC in an ancillary chunk and reads on.
        StreamCase{"png_bad_crc_in_an_ancillary_chunk_after_the_data", "a.png",
                   [](QSize s) {
                       return test::pngRechunked(written(photo(s.width(), s.height(), true), "png"), 3000,
                                                 {{"tEXt", QByteArray("Comment\0x", 9), true}});
                   }},
        StreamCase{"png_interlaced", "a.png",
                   [](QSize s) {
                       return converted(photo(s.width(), s.height(), true),
                                        {QStringLiteral("-interlace"), QStringLiteral("PNG")}, "out.png");
                   }}),
    [](const ::testing::TestParamInfo<StreamCase>& param) { return param.param.name; });

// The calling thread (and the threads it starts) runs on the first `count`
// of the processors it may run on, until the object goes.
class OnProcessors {
public:
    explicit OnProcessors(int count)
    {
        CPU_ZERO(&m_saved);
        m_ok = sched_getaffinity(0, sizeof m_saved, &m_saved) == 0;
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
            if (CPU_ISSET(cpu, &m_saved)) {
                CPU_SET(cpu, &set);
                ++taken;
            }
        }
        m_ok = m_ok && sched_setaffinity(0, sizeof set, &set) == 0;
    }
    ~OnProcessors() { sched_setaffinity(0, sizeof m_saved, &m_saved); }
    OnProcessors(const OnProcessors&) = delete;
    OnProcessors& operator=(const OnProcessors&) = delete;
    bool ok() const noexcept { return m_ok; }

private:
    cpu_set_t m_saved;
    bool m_ok = false;
};

// Many bands through the workers: the kept stretches and region are the same
// bytes with 1, 2 or 8 threads and with a thread per processor on one
// processor or two; and the views stay those of the whole read.
TEST(StreamedPicture, ThreadsAndProcessorsGiveTheSameBytes)
{
    const std::vector<std::pair<const char*, QByteArray>> files{
        {"a.jpg", test::jpegWithOrientation(photo(900, 1300), 6)},
        {"a.png", written(photo(900, 1300, true), "png")},
        {"b.png", converted(photo(700, 500, true), {QStringLiteral("-interlace"), QStringLiteral("PNG")}, "out.png")},
    };
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QString::fromLatin1(name));
        ASSERT_TRUE(test::writeFile(path, bytes));
        auto read = [&](int threads) {
            LoadOptions options = banded();
            options.threads = threads;
            const Picture picture = loadPicture(path, options);
            EXPECT_FALSE(picture.isWhole());
            return std::vector<QImage>{picture.stretched(QSize(32, 32)), picture.stretched(QSize(192, 192)),
                                       viewsOf(picture).crop};
        };
        const std::vector<QImage> expected = read(1);
        ASSERT_EQ(expected.size(), 3u);
        for (const int threads : {2, 8})
            EXPECT_EQ(read(threads), expected) << threads << " threads";
        for (const int processors : {1, 2}) {
            const OnProcessors pinned(processors);
            ASSERT_TRUE(pinned.ok());
            EXPECT_LE(coreCount(), processors);
            EXPECT_EQ(read(0), expected) << processors << " processors";
        }
        const Views whole = viewsOf(loadPicture(path));
        const Views got = viewsOf(loadPicture(path, banded()));
        EXPECT_EQ(largestDifference(got.crop, whole.crop), 0);
        EXPECT_LE(largestDifference(got.shrunk, whole.shrunk), 1);
        EXPECT_LE(largestDifference(got.zoom, whole.zoom), 1);
    }
}

// A large JPEG is walked for its end while it is decoded (on a thread of
// its own): cut off, it gives the cut-off reason, also when the decoder
// refuses it for a reason of its own first; whole, it loads.
TEST(StreamedPicture, ACutOffLargeJpegGivesTheCutOffReasonWhateverTheDecoderSays)
{
    const QByteArray whole = written(photo(2400, 1800), "jpg");
    ASSERT_GE(whole.size(), qint64{1} << 20) << "large enough to be walked alongside the decoding";
    // 12-bit samples, which the decoder refuses as soon as it reads the frame.
    QByteArray refused = whole;
    const qsizetype frame = refused.indexOf(QByteArray::fromHex("ffc0"));
    ASSERT_GT(frame, 0);
    refused[frame + 4] = 12;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.jpg"));
    LoadOptions options = banded();
    options.threads = 4;
    const auto reasonFor = [&](const QByteArray& bytes) {
        EXPECT_TRUE(test::writeFile(path, bytes));
        try {
            loadPicture(path, options);
        } catch (const Failure& error) {
            return error.reason();
        }
        return QString();
    };
    EXPECT_EQ(reasonFor(whole), QString());
    EXPECT_NE(reasonFor(refused), QString()) << "the decoder refuses 12-bit samples";
    EXPECT_NE(reasonFor(refused), QStringLiteral(u"ファイルが途中で切れています"));
    for (const double part : {0.3, 0.9, 0.999}) {
        EXPECT_EQ(reasonFor(whole.left(static_cast<qsizetype>(static_cast<double>(whole.size()) * part))),
                  QStringLiteral(u"ファイルが途中で切れています"))
            << part;
        EXPECT_EQ(reasonFor(refused.left(static_cast<qsizetype>(static_cast<double>(refused.size()) * part))),
                  QStringLiteral(u"ファイルが途中で切れています"))
            << part;
    }
}

TEST(StreamedPicture, ReadsTheFileAgainForWhatItDidNotKeep)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.png"));
    ASSERT_TRUE(test::writeFile(path, written(photo(300, 200, true), "png")));
    LoadOptions keepNothing = banded();
    keepNothing.topLeft = QSize(8, 8);
    keepNothing.stretches = {};
    const Picture streamed = loadPicture(path, keepNothing);
    ASSERT_FALSE(streamed.isWhole());
    const Views expected = viewsOf(loadPicture(path));
    const Views got = viewsOf(streamed);
    EXPECT_EQ(largestDifference(got.crop, expected.crop), 0);
    EXPECT_LE(largestDifference(got.shrunk, expected.shrunk), 1);
    EXPECT_LE(largestDifference(got.zoom, expected.zoom), 1);
    const QImage kept = streamed.stretched(QSize(24, 16));
    EXPECT_EQ(kept.size(), QSize(24, 16));

    // The file changes: what was read again stays, anything new is refused.
    ASSERT_TRUE(test::writeFile(path, written(photo(300, 200, false), "png")));
    EXPECT_EQ(streamed.stretched(QSize(24, 16)), kept);
    try {
        streamed.stretched(QSize(20, 20));
        ADD_FAILURE() << "a changed file was read again";
    } catch (const Failure& error) {
        EXPECT_EQ(error.reason(), QStringLiteral(u"画像ファイルが読み込んだ後で変わりました"));
    }
}

// A file written again in place with its modification time put back is
// not the file that was read: its status change time tells.
TEST(StreamedPicture, KnowsAFileRewrittenWithItsTimePutBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.png"));
    const QByteArray bytes = written(photo(300, 200, true), "png");
    ASSERT_TRUE(test::writeFile(path, bytes));
    LoadOptions keepNothing = banded();
    keepNothing.topLeft = QSize(8, 8);
    keepNothing.stretches = {};
    const Picture streamed = loadPicture(path, keepNothing);
    ASSERT_FALSE(streamed.isWhole());
    const QByteArray native = QFile::encodeName(path);
    struct stat before {};
    ASSERT_EQ(::stat(native.constData(), &before), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    QByteArray changed = bytes;
    changed[changed.size() / 2] = static_cast<char>(changed[changed.size() / 2] ^ 0x55);
    ASSERT_TRUE(test::writeFile(path, changed));
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, native.constData(), times, 0), 0);
    struct stat after {};
    ASSERT_EQ(::stat(native.constData(), &after), 0);
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    try {
        streamed.stretched(QSize(20, 20));
        ADD_FAILURE() << "a changed file was read again";
    } catch (const Failure& error) {
        EXPECT_EQ(error.reason(), QStringLiteral(u"画像ファイルが読み込んだ後で変わりました"));
    }
}

// A file written again in place while it is read, its modification time
// put back: by the loader's seam, after the read and before the file is
// looked at again.
QString g_changedWhileRead;

void rewriteInPlace(const QString& path)
{
    if (path != g_changedWhileRead)
        return;
    const QByteArray native = QFile::encodeName(path);
    struct stat before {};
    ASSERT_EQ(::stat(native.constData(), &before), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // a status change time of its own
    QByteArray bytes = test::readFile(path);
    bytes[bytes.size() - 2] = static_cast<char>(bytes[bytes.size() - 2] ^ 0x55);
    ASSERT_TRUE(test::writeFile(path, bytes));
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, native.constData(), times, 0), 0);
}

struct ChangedWhileRead {
    const char* name;
    const char* fileName;
    std::function<QByteArray()> bytes;
};

// A small uncompressed 32-bit TGA, which the loader reads from memory.
QByteArray tga(int side)
{
    QByteArray bytes(18, '\0');
    bytes[2] = 2; // true colour
    bytes[12] = static_cast<char>(side);
    bytes[14] = static_cast<char>(side);
    bytes[16] = 32;
    bytes[17] = 0x28; // 8 alpha bits, top-left origin
    for (int i = 0; i < side * side; ++i)
        bytes.append(QByteArray::fromHex("20a0e0ff"));
    return bytes;
}

// The whole read of every reader looks at the file again once it is done:
// a file changed meanwhile gives no picture but the reason, as a picture
// read in bands does when it reads its file again.
TEST(FileIdentity, AFileChangedWhileReadWholeGivesNoPicture)
{
    const ChangedWhileRead cases[] = {
        {"png", "a.png", [] { return written(photo(40, 30, true), "png"); }},
        {"jpeg", "a.jpg", [] { return written(photo(40, 30), "jpeg"); }},
        {"bmp", "a.bmp", [] { return written(photo(40, 30), "bmp"); }},
        {"ico", "a.ico", [] { return written(photo(32, 32, true), "ico"); }},
        {"tga", "a.tga", [] { return tga(24); }},
    };
    QTemporaryDir dir;
    detail::setAfterReadHook(rewriteInPlace);
    for (const ChangedWhileRead& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.fileName));
        ASSERT_TRUE(test::writeFile(path, c.bytes()));
        g_changedWhileRead.clear();
        EXPECT_FALSE(loadPicture(path).image().isNull()) << "the file as written loads";
        g_changedWhileRead = path;
        try {
            loadPicture(path);
            ADD_FAILURE() << "a file changed while it was read gave a picture";
        } catch (const Failure& error) {
            EXPECT_EQ(error.reason(), QStringLiteral(u"画像ファイルが読み込んだ後で変わりました"));
        }
    }

    // A picture read in bands, then read whole (the views' fallback).
    const QString path = dir.filePath(QStringLiteral("large.png"));
    ASSERT_TRUE(test::writeFile(path, written(photo(300, 200, true), "png")));
    g_changedWhileRead.clear();
    const Picture streamed = loadPicture(path, banded());
    ASSERT_FALSE(streamed.isWhole());
    g_changedWhileRead = path;
    EXPECT_TRUE(streamed.image().isNull()) << "a file changed while it was read whole gave a picture";
    detail::setAfterReadHook(nullptr);
    g_changedWhileRead.clear();
}

// Bad files give the reason the whole read gives.
struct BadStream {
    std::string name;
    const char* fileName;
    std::function<QByteArray()> bytes;
};

std::ostream& operator<<(std::ostream& out, const BadStream& c)
{
    return out << c.name;
}

class StreamRefuses : public ::testing::TestWithParam<BadStream> {};

TEST_P(StreamRefuses, WithTheWholeReadsReason)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromLatin1(GetParam().fileName));
    ASSERT_TRUE(test::writeFile(path, GetParam().bytes()));
    QString wholeReason;
    try {
        loadPicture(path, LoadOptions{.streamAbovePixels = qint64{1} << 40});
        ADD_FAILURE() << "the whole read took it";
    } catch (const Failure& error) {
        wholeReason = error.reason();
    }
    try {
        loadPicture(path, banded());
        ADD_FAILURE() << "the banded read took it";
    } catch (const Failure& error) {
        EXPECT_EQ(error.reason(), wholeReason);
    }
}

QByteArray firstPart(const QByteArray& bytes, double part)
{
    return bytes.left(static_cast<qsizetype>(static_cast<double>(bytes.size()) * part));
}

// A PNG of about 600 KB, more than two of the reader's blocks, in IDAT
// chunks of 5000 bytes, with the CRC of the `occurrence`th chunk of `type`
// made wrong.
QByteArray pngWithBadCrc(const char* type, int occurrence)
{
    const QByteArray png = test::pngRechunked(written(photo(900, 700, true), "png"), 5000);
    return test::withBadCrc(png, test::pngChunkIndex(png, type, occurrence));
}

INSTANTIATE_TEST_SUITE_P(
    BadFiles, StreamRefuses,
    ::testing::Values(
        BadStream{"cut_png", "a.png", [] { return firstPart(written(photo(300, 200), "png"), 0.6); }},
        BadStream{"cut_interlaced_png", "a.png",
                  [] {
                      return firstPart(
                          converted(photo(300, 200), {QStringLiteral("-interlace"), QStringLiteral("PNG")}, "out.png"),
                          0.8);
                  }},
        BadStream{"cut_jpeg", "a.jpg", [] { return firstPart(written(photo(300, 200), "jpg"), 0.6); }},
        BadStream{"cut_progressive_jpeg", "a.jpg",
                  [] { return firstPart(written(photo(300, 200), "jpg", true), 0.7); }},
        // A header that claims far more rows than the data holds.
        BadStream{"png_claiming_3000x3000", "a.png", [] { return test::pngClaiming(3000, 3000); }},
        BadStream{"png_claiming_too_many_pixels", "a.png", [] { return test::pngClaiming(20000, 20000); }},
        // A wrong CRC in a critical chunk ends the read where the chunk ends,
        // before whatever comes after it.
        BadStream{"png_crc_of_the_first_idat", "a.png", [] { return pngWithBadCrc("IDAT", 0); }},
        BadStream{"png_crc_of_an_idat_in_the_middle", "a.png", [] { return pngWithBadCrc("IDAT", 60); }},
        BadStream{"png_crc_of_the_last_idat", "a.png", [] { return pngWithBadCrc("IDAT", -1); }},
        BadStream{"png_crc_of_iend", "a.png", [] { return pngWithBadCrc("IEND", 0); }},
        BadStream{"png_crc_of_an_idat_then_cut_off", "a.png", [] { return firstPart(pngWithBadCrc("IDAT", 20), 0.7); }},
        // Cut within the rows decoded with that chunk's.
        BadStream{"png_crc_of_an_idat_then_cut_off_right_after", "a.png",
                  [] {
                      const QByteArray png = pngWithBadCrc("IDAT", 20);
                      return png.left(test::pngChunksOf(png).at(test::pngChunkIndex(png, "IDAT", 20)).end + 100);
                  }}),
    [](const ::testing::TestParamInfo<BadStream>& param) { return param.param.name; });

} // namespace
} // namespace mozario::imaging
