// The peak-memory estimate that mozario-convert schedules a batch by: the
// reader and the banded reading it assumes are the loader's own (a picture
// the estimate takes as read in bands is one the loader does not hold
// whole), and it grows with the size a header claims.
#include "fixtures.h"

#include "imaging/estimate.h"
#include "imaging/loader.h"
#include "imaging/picture.h"
#include "tests/support/encodertools.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <vector>

namespace mozario::imaging {
namespace {

using test::encoded;
using test::filled;

constexpr qint64 kBase = kPeakBaseBytes;

// 4,200,000 pixels: above the loader's banded threshold; 2000x2000 is at it.
const QSize kLarge(2100, 2000);
const QSize kAtThreshold(2000, 2000);

QImage picture(QSize size)
{
    return filled(size.width(), size.height(), qRgb(40, 120, 200), QImage::Format_RGB32);
}

QByteArray withoutTgaFooter(QByteArray bytes)
{
    bytes.chop(26);
    return bytes;
}

// What the estimate should come to, from the size and the file's length.
// LibraryPixelsAndFile: HEIF/AVIF and JPEG XL, whose library holds a decoded
// copy of its own.
enum class Expect { Base, Banded, Pixels, PixelsAndFile, LibraryPixelsAndFile, File };

struct EstimateCase {
    const char* name;
    const char* fileName;
    std::function<QByteArray()> bytes;
    Reader reader;
    QSize size; // invalid: none known
    bool banded;
    Expect expect;
    bool loads; // the loader reads it (then it must agree on banded reading)
};

void PrintTo(const EstimateCase& c, std::ostream* os)
{
    *os << c.name;
}

qint64 expectedBytes(const EstimateCase& c, qint64 fileBytes)
{
    const qint64 pixels = c.size.isValid() ? qint64{c.size.width()} * c.size.height() : 0;
    switch (c.expect) {
    case Expect::Base:
        return kBase;
    case Expect::Banded:
        return 2 * kBase;
    case Expect::Pixels:
        return kBase + pixels * 8;
    case Expect::PixelsAndFile:
        return kBase + fileBytes + pixels * 8;
    case Expect::LibraryPixelsAndFile:
        return kBase + fileBytes + pixels * 12;
    case Expect::File:
        return kBase + fileBytes;
    }
    return -1;
}

class Estimate : public ::testing::TestWithParam<EstimateCase> {};

TEST_P(Estimate, FollowsTheLoadersChoiceOfReader)
{
    const EstimateCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromUtf8(c.fileName));
    const QByteArray bytes = c.bytes();
    ASSERT_TRUE(test::writeFile(path, bytes));

    const LoadOptions options;
    const PeakEstimate estimate = estimatePeak(path, options);
    EXPECT_EQ(estimate.reader, c.reader);
    EXPECT_EQ(estimate.size, c.size);
    EXPECT_EQ(estimate.banded, c.banded);
    EXPECT_EQ(estimate.bytes, expectedBytes(c, bytes.size()));

    if (c.loads) {
        const Picture loaded = loadPicture(path, options);
        EXPECT_EQ(QSize(loaded.width(), loaded.height()), c.size);
        EXPECT_EQ(!loaded.isWhole(), estimate.banded) << "the estimate and the loader disagree on banded reading";
    }
}

const QByteArray kHeifHead = QByteArray("\0\0\0\x18"
                                        "ftypheic\0\0\0\0mif1heic",
                                        24)
    + QByteArray(64, '\0');
const QByteArray kJxlHead = QByteArray("\xFF\x0A", 2);

// A JPEG XL codestream's start: FF 0A and a SizeHeader that gives the size
// as two 30-bit numbers (its bits from the lowest bit of each byte up).
QByteArray jxlCodestream(QSize size)
{
    std::vector<bool> bits;
    const auto put = [&bits](std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i)
            bits.push_back(((value >> i) & 1u) != 0);
    };
    put(0, 1); // not div8
    put(3, 2); // U32 selector: 30 bits
    put(static_cast<std::uint32_t>(size.height() - 1), 30);
    put(0, 3); // no ratio: xsize follows
    put(3, 2);
    put(static_cast<std::uint32_t>(size.width() - 1), 30);
    QByteArray bytes("\xFF\x0A", 2);
    bytes.append(QByteArray(static_cast<qsizetype>((bits.size() + 7) / 8) + 8, '\0'));
    for (std::size_t i = 0; i < bits.size(); ++i) {
        if (bits[i])
            bytes[static_cast<qsizetype>(2 + i / 8)]
                = static_cast<char>(bytes[static_cast<qsizetype>(2 + i / 8)] | (1 << (i % 8)));
    }
    return bytes;
}

QByteArray box(const char* type, const QByteArray& contents)
{
    const auto size = static_cast<quint32>(8 + contents.size());
    QByteArray bytes;
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(static_cast<char>((size >> shift) & 0xFF));
    return bytes + QByteArray(type, 4) + contents;
}

// The codestream in a container, after an Exif box that a reader passes over.
QByteArray jxlContainer(QSize size)
{
    return box("JXL ", QByteArray("\x0D\x0A\x87\x0A", 4)) + box("ftyp", QByteArray("jxl \0\0\0\0jxl ", 12))
        + box("Exif", QByteArray(300, '\0')) + box("jxlc", jxlCodestream(size));
}

// An encoder's HEIC whose "ispe" property claims `size`.
QByteArray heicClaiming(QSize size)
{
    QByteArray bytes = test::heicLossless(picture({38, 30}));
    // Every item's: the picture's, and those of the items it is made of.
    for (qsizetype at = bytes.indexOf("ispe"); at >= 0; at = bytes.indexOf("ispe", at + 4)) {
        for (int i = 0; i < 4; ++i) {
            bytes[at + 8 + i] = static_cast<char>((static_cast<quint32>(size.width()) >> (24 - 8 * i)) & 0xFF);
            bytes[at + 12 + i] = static_cast<char>((static_cast<quint32>(size.height()) >> (24 - 8 * i)) & 0xFF);
        }
    }
    return bytes;
}

const QSize kHuge(12000, 9000);

INSTANTIATE_TEST_SUITE_P(
    FormatsAndSizes, Estimate,
    ::testing::Values(
        EstimateCase{"png_small",
                     "p.png",
                     [] {
                         return encoded(picture({64, 48}), "png");
                     },
                     Reader::Qt,
                     {64, 48},
                     false,
                     Expect::Pixels,
                     true},
        EstimateCase{"png_at_the_threshold", "p.png", [] { return encoded(picture(kAtThreshold), "png"); }, Reader::Qt,
                     kAtThreshold, false, Expect::Pixels, true},
        EstimateCase{"png_large", "p.png", [] { return encoded(picture(kLarge), "png"); }, Reader::Qt, kLarge, true,
                     Expect::Banded, true},
        EstimateCase{"jpeg_large", "p.jpeg", [] { return encoded(picture(kLarge), "jpg"); }, Reader::Qt, kLarge, true,
                     Expect::Banded, true},
        // Qt names the format of a .jpg file "jpg", as the banded reader takes it.
        EstimateCase{"jpg_large", "p.jpg", [] { return encoded(picture(kLarge), "jpg"); }, Reader::Qt, kLarge, true,
                     Expect::Banded, true},
        EstimateCase{"jpg_large_upper_case", "P.JPG", [] { return encoded(picture(kLarge), "jpg"); }, Reader::Qt,
                     kLarge, true, Expect::Banded, true},
        EstimateCase{"png_named_jpg", "p.jpg", [] { return encoded(picture(kLarge), "png"); }, Reader::Qt, kLarge, true,
                     Expect::Banded, true},
        EstimateCase{"jpeg_named_png", "p.png", [] { return encoded(picture(kLarge), "jpg"); }, Reader::Qt, kLarge,
                     true, Expect::Banded, true},
        EstimateCase{"bmp_large", "p.bmp", [] { return encoded(picture(kLarge), "bmp"); }, Reader::Qt, kLarge, false,
                     Expect::Pixels, true},
        EstimateCase{"psd",
                     "p.psd",
                     [] {
                         return test::psdBytes(picture({300, 200}));
                     },
                     Reader::Psd,
                     {300, 200},
                     false,
                     Expect::PixelsAndFile,
                     true},
        EstimateCase{"psd_large", "p.psd", [] { return test::psdBytes(picture(kLarge)); }, Reader::Psd, kLarge, false,
                     Expect::PixelsAndFile, true},
        EstimateCase{"tga_with_footer",
                     "p.tga",
                     [] {
                         return test::tgaBytes(picture({120, 90}));
                     },
                     Reader::Qt,
                     {120, 90},
                     false,
                     Expect::Pixels,
                     true},
        EstimateCase{"tga_without_footer",
                     "p.tga",
                     [] {
                         return withoutTgaFooter(test::tgaBytes(picture({120, 90})));
                     },
                     Reader::Tga,
                     {120, 90},
                     false,
                     Expect::PixelsAndFile,
                     true},
        // HEIF/AVIF and JPEG XL by the size their headers claim, as the
        // encoders write them; the file alone when no size can be read.
        EstimateCase{"heic",
                     "p.heic",
                     [] {
                         return test::heicLossless(picture({38, 30}));
                     },
                     Reader::Heif,
                     {38, 30},
                     false,
                     Expect::LibraryPixelsAndFile,
                     true},
        EstimateCase{"avif",
                     "p.avif",
                     [] {
                         return test::avifLossless(picture({38, 30}));
                     },
                     Reader::Heif,
                     {38, 30},
                     false,
                     Expect::LibraryPixelsAndFile,
                     true},
        EstimateCase{"jxl",
                     "p.jxl",
                     [] {
                         return test::jxlLossless(picture({38, 30}));
                     },
                     Reader::Jxl,
                     {38, 30},
                     false,
                     Expect::LibraryPixelsAndFile,
                     true},
        EstimateCase{"heic_claiming_a_large_picture", "p.heic", [] { return heicClaiming(kHuge); }, Reader::Heif, kHuge,
                     false, Expect::LibraryPixelsAndFile, false},
        EstimateCase{"jxl_codestream_large", "p.jxl", [] { return jxlCodestream(kHuge); }, Reader::Jxl, kHuge, false,
                     Expect::LibraryPixelsAndFile, false},
        EstimateCase{"jxl_container_large", "p.jxl", [] { return jxlContainer(kHuge); }, Reader::Jxl, kHuge, false,
                     Expect::LibraryPixelsAndFile, false},
        EstimateCase{
            "heif_without_boxes", "p.heic", [] { return kHeifHead; }, Reader::Heif, {}, false, Expect::File, false},
        EstimateCase{
            "jxl_cut_in_its_header", "p.jxl", [] { return kJxlHead; }, Reader::Jxl, {}, false, Expect::File, false},
        // The loader refuses these before it holds any pixel.
        EstimateCase{"png_claiming_too_many_pixels",
                     "p.png",
                     [] { return test::pngClaiming(20000, 20000); },
                     Reader::Qt,
                     {20000, 20000},
                     false,
                     Expect::Base,
                     false},
        EstimateCase{"not_a_picture",
                     "p.png",
                     [] { return QByteArray("not a picture"); },
                     Reader::Qt,
                     {},
                     false,
                     Expect::Base,
                     false},
        EstimateCase{"empty", "p.png", [] { return QByteArray(); }, Reader::Qt, {}, false, Expect::Base, false}),
    [](const ::testing::TestParamInfo<EstimateCase>& param) { return std::string(param.param.name); });

// The threshold is the one the loader is given, not a fixed one.
TEST(EstimateThreshold, IsTheLoadOptionsOwn)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.jpg"));
    ASSERT_TRUE(test::writeFile(path, encoded(picture({400, 300}), "jpg")));
    LoadOptions options;
    EXPECT_FALSE(estimatePeak(path, options).banded);
    options.streamAbovePixels = 100'000;
    const PeakEstimate estimate = estimatePeak(path, options);
    EXPECT_TRUE(estimate.banded);
    EXPECT_EQ(estimate.bytes, 2 * kBase);
    EXPECT_FALSE(loadPicture(path, options).isWhole());
}

// A JPEG's size is read from its header without Qt's reader, and is the
// size Qt's reader gives (the loader's reader for pictures too small to be
// read in bands), whatever the file holds before or in place of its frame.
TEST(EstimateJpegHeader, GivesTheSizeQtsReaderGives)
{
    const QImage colour = picture({300, 200});
    const QByteArray plain = encoded(colour, "jpg");
    const qsizetype frame = plain.indexOf(QByteArray("\xFF\xC0", 2));
    const qsizetype scan = plain.indexOf(QByteArray("\xFF\xDA", 2));
    ASSERT_GT(frame, 0);
    ASSERT_GT(scan, frame);
    // The frame header: FF C0, length, precision, height, width.
    auto claiming = [&](int width, int height) {
        QByteArray bytes = plain;
        bytes[frame + 5] = static_cast<char>(height >> 8);
        bytes[frame + 6] = static_cast<char>(height & 0xFF);
        bytes[frame + 7] = static_cast<char>(width >> 8);
        bytes[frame + 8] = static_cast<char>(width & 0xFF);
        return bytes;
    };
    auto written = [](const QImage& image, bool progressive) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpg");
        writer.setProgressiveScanWrite(progressive);
        writer.write(image);
        return bytes;
    };
    // An APP1 segment of the greatest length before the frame: the header
    // read goes over many buffers of the file.
    QByteArray longSegment = plain.left(2) + QByteArray("\xFF\xE1\xFF\xFF", 4) + QByteArray(0xFFFD, 'x') + plain.mid(2);
    const struct {
        const char* name;
        QByteArray bytes;
        bool valid;
    } cases[] = {
        {"baseline", plain, true},
        {"grey", encoded(colour.convertToFormat(QImage::Format_Grayscale8), "jpg"), true},
        {"progressive", written(colour, true), true},
        {"turned_by_exif", test::jpegWithOrientation(colour, 6), true},
        {"long_segment_first", longSegment, true},
        {"claiming_a_huge_picture", claiming(60000, 50000), true},
        {"cut_after_the_scan_header", plain.left(scan + 20), true},
        {"cut_in_a_segment", plain.left(frame - 10), false},
        {"cut_after_the_frame", plain.left(frame + 19), false},
        {"no_height", claiming(300, 0), false},
        {"start_then_noise", QByteArray("\xFF\xD8\xFF\x01", 4) + QByteArray(500, '\x5a'), false},
        {"start_alone", QByteArray("\xFF\xD8\xFF", 3), false},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("%1.jpg").arg(QLatin1String(c.name)));
        ASSERT_TRUE(test::writeFile(path, c.bytes));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QImageReader qt(&file, "jpeg");
        qt.setAutoDetectImageFormat(false);
        const QSize qtSize = qt.size();
        EXPECT_EQ(qtSize.isValid(), c.valid) << "the case is not what it says";
        const PeakEstimate estimate = estimatePeak(path, {});
        EXPECT_EQ(estimate.size, qtSize);
        EXPECT_EQ(estimate.reader, Reader::Qt);
    }
}

// A batch starts its largest pictures only when they fit: of two pictures of
// one reader, the larger is estimated the higher, whatever the reader.
TEST(EstimateOrder, PutsTheLargerPictureAboveTheSmaller)
{
    QTemporaryDir dir;
    const struct {
        const char* name;
        std::function<QByteArray(QSize)> bytes;
    } kinds[] = {
        {"a.bmp", [](QSize s) { return encoded(picture(s), "bmp"); }},
        {"a.tif", [](QSize s) { return encoded(picture(s), "tiff"); }},
        {"a.psd", [](QSize s) { return test::psdBytes(picture(s)); }},
        {"a.tga", [](QSize s) { return withoutTgaFooter(test::tgaBytes(picture(s))); }},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const QString small = dir.filePath(QStringLiteral("small-") + QLatin1String(kind.name));
        const QString large = dir.filePath(QStringLiteral("large-") + QLatin1String(kind.name));
        ASSERT_TRUE(test::writeFile(small, kind.bytes({100, 80})));
        ASSERT_TRUE(test::writeFile(large, kind.bytes({1500, 1200})));
        const qint64 smallBytes = estimatePeak(small, {}).bytes;
        const qint64 largeBytes = estimatePeak(large, {}).bytes;
        EXPECT_GT(largeBytes, smallBytes);
        // 1.8 million pixels held whole, twice over at least.
        EXPECT_GE(largeBytes - kBase, qint64{1500} * 1200 * 8);
    }
}

// A FIFO, a folder or a missing file is never opened (opening a FIFO would
// wait for a writer): the estimate is the base, at once.
TEST(EstimateOther, OpensNoFileThatIsNotARegularOne)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("f.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    auto pending = std::async(std::launch::async, [&] { return estimatePeak(fifo, {}); });
    if (pending.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Lets the waiting open return, so that the test ends.
        const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
        FAIL() << "the estimate opened a FIFO";
    }
    for (const QString& path : {fifo, dir.path(), dir.filePath(QStringLiteral("missing.png")), QString()}) {
        SCOPED_TRACE(path.toStdString());
        const PeakEstimate estimate = path == fifo ? pending.get() : estimatePeak(path, {});
        EXPECT_EQ(estimate.bytes, kBase);
        EXPECT_FALSE(estimate.size.isValid());
        EXPECT_FALSE(estimate.banded);
    }
}

} // namespace
} // namespace mozario::imaging
