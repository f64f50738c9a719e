// JPEG 2000 through libopenjp2 (imaging/formats/jpeg2000.h): files made by
// OpenJPEG's own encoder (opj_compress, libopenjp2-tools) from pictures the
// tests draw, decoded to the very pixels they were made from; files edited
// where the encoder has no option for what they hold (channel definitions
// that reorder the colours or premultiply them, an ICC profile, a palette, a
// colour space that is not read); subsampled sYCC compared with Pillow's
// reading; and the files refused with their reasons, the hostile ones before
// the library is asked anything.
#include "imaging/decodermessages.h"
#include "imaging/failure.h"
#include "imaging/formats/jpeg2000.h"
#include "imaging/readlimits.h"
#include "imaging/reasons.h"
#include "tests/support/encodertools.h"
#include "tests/support/files.h"

#include <QColorSpace>
#include <QColorTransform>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

using mozario::imaging::Failure;
using mozario::imaging::detail::decodeJpeg2000;
using mozario::imaging::detail::jpeg2000Size;
using mozario::imaging::detail::looksLikeJpeg2000;
namespace reasons = mozario::imaging::reasons;

namespace {

// Whether libopenjp2 is in the process, read as the test program starts,
// before any test has decoded anything.
bool openjpegMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libopenjp2");
}
const bool g_openjpegMappedAtStart = openjpegMapped();

// The largest element of an .icns file, the limit its reader passes.
constexpr qint64 kIconPixels = 1024 * 1024;

const unsigned char* bytesOf(const QByteArray& bytes)
{
    return reinterpret_cast<const unsigned char*>(bytes.constData());
}

QImage decoded(const QByteArray& bytes, qint64 maxPixels = kIconPixels)
{
    return decodeJpeg2000(bytesOf(bytes), static_cast<std::size_t>(bytes.size()), maxPixels);
}

// The reason the file is refused with, or "decoded".
QString outcome(const QByteArray& bytes)
{
    try {
        const QImage image = decoded(bytes);
        return image.format() == QImage::Format_ARGB32 ? QStringLiteral("decoded") : QStringLiteral("wrong format");
    } catch (const Failure& failure) {
        return failure.reason();
    }
}

std::optional<QSize> sizeOf(const QByteArray& bytes)
{
    return jpeg2000Size(bytesOf(bytes), static_cast<std::size_t>(bytes.size()));
}

QByteArray be16(quint32 value)
{
    QByteArray out(2, '\0');
    qToBigEndian(static_cast<quint16>(value), out.data());
    return out;
}

QByteArray be32(quint32 value)
{
    QByteArray out(4, '\0');
    qToBigEndian(value, out.data());
    return out;
}

// ---- Pictures and the encoder's files of them

// Every pixel different, some see-through and some invisible.
QImage drawn(int width, int height, QImage::Format format)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y,
                           qRgba((x * 15 + y) % 256, (y * 28 + x * 3) % 256, (x * y * 7 + 40) % 256,
                                 (x + y) % 5 == 0 ? 0 : (x * 37 + y * 11 + 20) % 256));
    return image.convertToFormat(format);
}

// The same at 16 bits a channel.
QImage drawn16(int width, int height, QImage::Format format)
{
    QImage image(width, height, QImage::Format_RGBA64);
    const auto channel = [](int value) { return static_cast<quint16>(value % 65536); };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y,
                                QColor::fromRgba64(channel(x * 3851 + y * 17), channel(y * 7411 + x * 5),
                                                   channel(x * y * 1999 + 300), channel(x * 2903 + y * 6007 + 9)));
    return image.convertToFormat(format);
}

QStringList strings(std::initializer_list<const char*> list)
{
    QStringList out;
    for (const char* item : list)
        out.append(QString::fromLatin1(item));
    return out;
}

// opj_compress's file of `image` (written as a PNG), lossless by default.
QByteArray opj(const QImage& image, const char* outputName, const QStringList& options, QString* errors)
{
    return mozario::test::encodeWith(QStringLiteral("opj_compress"), strings({"-i", "{in}", "-o", "{out}"}) + options,
                                     image, QString::fromLatin1(outputName), errors);
}

// opj_compress's file of raw planes (`format`: width,height,components,bits,u[@subsampling]).
QByteArray opjRaw(const QByteArray& planes, const char* format, const char* outputName, const QStringList& options,
                  QString* errors)
{
    return mozario::test::encodeFileWith(QStringLiteral("opj_compress"),
                                         strings({"-i", "{in}", "-o", "{out}", "-F", format}) + options, planes,
                                         QStringLiteral("in.raw"), QString::fromLatin1(outputName), errors);
}

const QStringList kFewLevels = strings({"-n", "3"}); // 17x9 has room for 3 resolutions

// A grey plane and an alpha plane of 17x9, and the picture they make.
QByteArray greyAlphaPlanes()
{
    QByteArray planes;
    for (int i = 0; i < 17 * 9; ++i)
        planes.append(static_cast<char>((i * 13) % 256));
    for (int i = 0; i < 17 * 9; ++i)
        planes.append(static_cast<char>(i % 7 == 0 ? 0 : 255 - (i * 5) % 200));
    return planes;
}

QImage greyAlphaPicture()
{
    const QByteArray planes = greyAlphaPlanes();
    QImage image(17, 9, QImage::Format_ARGB32);
    for (int i = 0; i < 17 * 9; ++i) {
        const int grey = static_cast<unsigned char>(planes[i]);
        image.setPixel(i % 17, i / 17, qRgba(grey, grey, grey, static_cast<unsigned char>(planes[17 * 9 + i])));
    }
    return image;
}

// 12-bit grey samples, big-endian as opj_compress reads raw files, and the
// picture: each reduced to 8 bits, rounded.
QByteArray grey12Plane()
{
    QByteArray plane;
    for (int i = 0; i < 17 * 9; ++i)
        plane += be16(static_cast<quint32>((i * 263 + 7) % 4096));
    return plane;
}

QImage grey12Picture()
{
    QImage image(17, 9, QImage::Format_ARGB32);
    for (int i = 0; i < 17 * 9; ++i) {
        const int grey = static_cast<int>(std::lround((i * 263 + 7) % 4096 * 255.0 / 4095));
        image.setPixel(i % 17, i / 17, qRgb(grey, grey, grey));
    }
    return image;
}

// sYCC at 4:2:0: luma of 18x10, both chroma planes of 9x5. (opj_compress
// reads width x height / 4 chroma samples from a raw file, too few for an
// odd width or height.)
QByteArray yccPlanes()
{
    QByteArray planes;
    for (int i = 0; i < 18 * 10; ++i)
        planes.append(static_cast<char>((i * 11 + 30) % 256));
    for (int i = 0; i < 9 * 5; ++i)
        planes.append(static_cast<char>((i * 37 + 60) % 256));
    for (int i = 0; i < 9 * 5; ++i)
        planes.append(static_cast<char>((i * 53 + 90) % 256));
    return planes;
}

// ---- Editing a JP2 file's boxes

QByteArray box(const char* type, const QByteArray& contents)
{
    return be32(static_cast<quint32>(8 + contents.size())) + QByteArray(type, 4) + contents;
}

// `jp2` with the box `type` in its "jp2h" box holding `contents` (added at
// the end of the jp2h box if there is none), every length made to fit.
QByteArray withImageHeaderBox(const QByteArray& jp2, const char* type, const QByteArray& contents)
{
    for (qsizetype at = 0; at + 8 <= jp2.size();) {
        const auto length = static_cast<qsizetype>(qFromBigEndian<quint32>(jp2.constData() + at));
        if (length < 8)
            return {};
        if (jp2.mid(at + 4, 4) == "jp2h") {
            QByteArray inner;
            bool replaced = false;
            for (qsizetype i = at + 8; i + 8 <= at + length;) {
                const auto n = static_cast<qsizetype>(qFromBigEndian<quint32>(jp2.constData() + i));
                if (n < 8)
                    return {};
                const bool match = jp2.mid(i + 4, 4) == type;
                inner += match ? box(type, contents) : jp2.mid(i, n);
                replaced = replaced || match;
                i += n;
            }
            if (!replaced)
                inner += box(type, contents);
            return jp2.left(at) + box("jp2h", inner) + jp2.mid(at + length);
        }
        at += length;
    }
    return {};
}

// Channel definitions: (channel, type, association) each.
QByteArray cdef(std::initializer_list<std::array<quint32, 3>> channels)
{
    QByteArray out = be16(static_cast<quint32>(channels.size()));
    for (const auto& channel : channels)
        out += be16(channel[0]) + be16(channel[1]) + be16(channel[2]);
    return out;
}

QByteArray enumeratedColour(quint32 space)
{
    return QByteArray("\x01\x00\x00", 3) + be32(space);
}

// A JP2 file around `codestream` (of `width` x `height`, `components` of 8
// bits), its image header holding `boxes` after the "ihdr" box.
QByteArray jp2Of(const QByteArray& codestream, quint32 width, quint32 height, quint32 components,
                 const QByteArray& boxes)
{
    const QByteArray ihdr = be32(height) + be32(width) + be16(components) + QByteArray("\x07\x07\x00\x00", 4);
    return QByteArray("\x00\x00\x00\x0CjP  \x0D\x0A\x87\x0A", 12) + box("ftyp", QByteArray("jp2 \0\0\0\0jp2 ", 12))
        + box("jp2h", box("ihdr", ihdr) + boxes) + box("jp2c", codestream);
}

// Four colours, and the grey indices into them that the palette's file holds.
constexpr QRgb kPalette[] = {qRgb(200, 30, 10), qRgb(0, 120, 255), qRgb(250, 250, 0), qRgb(12, 34, 56)};

QImage paletteIndices()
{
    QImage image(17, 9, QImage::Format_Grayscale8);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 17; ++x)
            image.scanLine(y)[x] = static_cast<uchar>((x + 2 * y) % 4);
    return image;
}

QImage paletteColours()
{
    const QImage indices = paletteIndices();
    QImage image(17, 9, QImage::Format_ARGB32);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 17; ++x)
            image.setPixel(x, y, kPalette[indices.constScanLine(y)[x]]);
    return image;
}

// The indices' codestream in a JP2 file whose palette (pclr, with the
// component mapping cmap) turns each into three 8-bit colour components.
QByteArray paletteJp2(QString* errors)
{
    const QByteArray codestream = opj(paletteIndices(), "out.j2k", kFewLevels, errors);
    if (codestream.isEmpty())
        return {};
    QByteArray pclr = be16(4) + QByteArray("\x03\x07\x07\x07", 4);
    for (const QRgb colour : kPalette)
        pclr += QByteArray(1, static_cast<char>(qRed(colour))) + QByteArray(1, static_cast<char>(qGreen(colour)))
            + QByteArray(1, static_cast<char>(qBlue(colour)));
    const QByteArray cmap = QByteArray("\x00\x00\x01\x00\x00\x00\x01\x01\x00\x00\x01\x02", 12);
    return jp2Of(codestream, 17, 9, 1, box("colr", enumeratedColour(16)) + box("pclr", pclr) + box("cmap", cmap));
}

QImage swappedRedBlue(const QImage& image)
{
    return image.rgbSwapped().convertToFormat(QImage::Format_ARGB32);
}

// Straight colours stored premultiplied, as a file of premultiplied opacity
// has them.
QImage storedPremultiplied(const QImage& image)
{
    QImage premultiplied = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    premultiplied.reinterpretAsFormat(QImage::Format_ARGB32);
    return premultiplied;
}

QByteArray adobeRgbProfile()
{
    return mozario::test::readFile(QStringLiteral("/usr/share/color/icc/colord/AdobeRGB1998.icc"));
}

QImage adobeRgbToSrgb(const QImage& image)
{
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    out.applyColorTransform(
        QColorSpace(QColorSpace::AdobeRgb).transformationToColorSpace(QColorSpace(QColorSpace::SRgb)));
    return out;
}

// ---- Decoded to the pixels they were made from

struct EncodedCase {
    const char* name;
    std::function<QByteArray(QString* errors)> file;
    std::function<QImage()> expected;
    int tolerance; // 0: every pixel exact
};

void PrintTo(const EncodedCase& c, std::ostream* os)
{
    *os << c.name;
}

class Jpeg2000Encoded : public ::testing::TestWithParam<EncodedCase> {};

// Colour compared where the pixel is visible (when a tolerance is allowed);
// alpha always exactly.
bool matches(QRgb got, QRgb want, int tolerance)
{
    if (tolerance == 0)
        return got == want;
    return qAlpha(got) == qAlpha(want)
        && (qAlpha(got) == 0
            || (std::abs(qRed(got) - qRed(want)) <= tolerance && std::abs(qGreen(got) - qGreen(want)) <= tolerance
                && std::abs(qBlue(got) - qBlue(want)) <= tolerance));
}

TEST_P(Jpeg2000Encoded, DecodesToTheSourcePixels)
{
    const EncodedCase& c = GetParam();
    QString errors;
    const QByteArray file = c.file(&errors);
    ASSERT_FALSE(file.isEmpty()) << errors.toStdString();
    const QImage want = c.expected();
    EXPECT_TRUE(looksLikeJpeg2000(bytesOf(file), static_cast<std::size_t>(file.size())));
    EXPECT_EQ(sizeOf(file), std::optional<QSize>(want.size()));
    QImage got;
    try {
        got = decoded(file);
    } catch (const Failure& failure) {
        FAIL() << failure.reason().toStdString();
    }
    ASSERT_EQ(got.format(), QImage::Format_ARGB32);
    ASSERT_EQ(got.size(), want.size());
    int wrong = 0;
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x)
            if (!matches(got.pixel(x, y), want.pixel(x, y), c.tolerance) && ++wrong <= 5)
                ADD_FAILURE() << c.name << " at " << x << "," << y << ": " << std::hex << got.pixel(x, y) << " not "
                              << want.pixel(x, y);
    EXPECT_EQ(wrong, 0);
}

const QImage kRgb = drawn(17, 9, QImage::Format_RGB32);
const QImage kRgba = drawn(17, 9, QImage::Format_ARGB32);
const QImage kGrey = drawn(17, 9, QImage::Format_Grayscale8);

QByteArray rgbaJp2(QString* errors)
{
    return opj(kRgba, "out.jp2", kFewLevels, errors);
}

INSTANTIATE_TEST_SUITE_P(
    Files, Jpeg2000Encoded,
    ::testing::Values(
        EncodedCase{"rgb_jp2", [](QString* e) { return opj(kRgb, "out.jp2", kFewLevels, e); },
                    [] { return kRgb.convertToFormat(QImage::Format_ARGB32); }, 0},
        // The encoder writes the alpha's channel definition (cdef).
        EncodedCase{"rgba_jp2", rgbaJp2, [] { return kRgba; }, 0},
        // A codestream has none: the 4th component is the alpha.
        EncodedCase{"rgba_j2k", [](QString* e) { return opj(kRgba, "out.j2k", kFewLevels, e); }, [] { return kRgba; },
                    0},
        EncodedCase{"grey_jp2", [](QString* e) { return opj(kGrey, "out.jp2", kFewLevels, e); },
                    [] { return kGrey.convertToFormat(QImage::Format_ARGB32); }, 0},
        EncodedCase{"grey_j2k", [](QString* e) { return opj(kGrey, "out.j2k", kFewLevels, e); },
                    [] { return kGrey.convertToFormat(QImage::Format_ARGB32); }, 0},
        // No channel definitions, and colour space 0 (what the encoder
        // writes when it knows none): grey with its alpha, by the count.
        EncodedCase{"grey_alpha_jp2",
                    [](QString* e) { return opjRaw(greyAlphaPlanes(), "17,9,2,8,u", "out.jp2", kFewLevels, e); },
                    greyAlphaPicture, 0},
        // 16 bits reduced to 8 as Qt reduces a 16-bit PNG.
        EncodedCase{"rgba16_jp2",
                    [](QString* e) { return opj(drawn16(17, 9, QImage::Format_RGBA64), "out.jp2", kFewLevels, e); },
                    [] { return drawn16(17, 9, QImage::Format_RGBA64).convertToFormat(QImage::Format_ARGB32); }, 0},
        EncodedCase{
            "grey16_j2k",
            [](QString* e) { return opj(drawn16(17, 9, QImage::Format_Grayscale16), "out.j2k", kFewLevels, e); },
            [] { return drawn16(17, 9, QImage::Format_Grayscale16).convertToFormat(QImage::Format_ARGB32); }, 0},
        EncodedCase{"grey12_j2k",
                    [](QString* e) { return opjRaw(grey12Plane(), "17,9,1,12,u", "out.j2k", kFewLevels, e); },
                    grey12Picture, 0},
        // 3 x 2 tiles of 16x16, the last ones cut by the picture's edges,
        // and more resolutions than the tiles' own size would have.
        EncodedCase{
            "tiles_jp2",
            [](QString* e) {
                return opj(drawn(40, 24, QImage::Format_ARGB32), "out.jp2", strings({"-t", "16,16", "-n", "4"}), e);
            },
            [] { return drawn(40, 24, QImage::Format_ARGB32); }, 0},
        // One component of indices made three by the file's palette.
        EncodedCase{"palette_jp2", paletteJp2, paletteColours, 0},
        // Channel definitions that store blue first: the decoder puts the
        // colours in their order.
        EncodedCase{
            "cdef_reordered",
            [](QString* e) {
                return withImageHeaderBox(rgbaJp2(e), "cdef", cdef({{0, 0, 3}, {1, 0, 2}, {2, 0, 1}, {3, 1, 0}}));
            },
            [] { return swappedRedBlue(kRgba); }, 0},
        // Premultiplied opacity (type 2), unpremultiplied as Qt does it.
        EncodedCase{"cdef_premultiplied",
                    [](QString* e) {
                        return withImageHeaderBox(opj(storedPremultiplied(kRgba), "out.jp2", kFewLevels, e), "cdef",
                                                  cdef({{0, 0, 1}, {1, 0, 2}, {2, 0, 3}, {3, 2, 0}}));
                    },
                    [] {
                        QImage stored = storedPremultiplied(kRgba);
                        stored.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
                        return stored.convertToFormat(QImage::Format_ARGB32);
                    },
                    1},
        // An ICC profile (method 2) applied: Adobe RGB's colours in sRGB, as
        // Qt's own Adobe RGB converts them.
        EncodedCase{"icc_adobe_rgb",
                    [](QString* e) {
                        return withImageHeaderBox(opj(kRgb, "out.jp2", kFewLevels, e), "colr",
                                                  QByteArray("\x02\x00\x00", 3) + adobeRgbProfile());
                    },
                    [] { return adobeRgbToSrgb(kRgb); }, 2}));

// ---- Another reader's pixels: Pillow (through its own OpenJPEG plugin)

// Pillow's reading of `file` as RGBA, or a null image (with the reason in
// `errors`).
QImage pillowReading(const QByteArray& file, QString* errors)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("in.jp2"));
    if (!mozario::test::writeFile(path, file))
        return {};
    QProcess python;
    python.start(QStringLiteral(MOZARIO_PYTHON_PIL),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys; from PIL import Image; i = Image.open(sys.argv[1]).convert('RGBA'); "
                                 "sys.stdout.buffer.write(b'%d %d\\n' % i.size + i.tobytes())"),
                  path});
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        *errors = QString::fromUtf8(python.readAllStandardError());
        return {};
    }
    const QByteArray out = python.readAllStandardOutput();
    const qsizetype line = out.indexOf('\n');
    const QList<QByteArray> size = out.left(line).split(' ');
    if (line < 0 || size.size() != 2)
        return {};
    const int width = size[0].toInt();
    const int height = size[1].toInt();
    const QByteArray pixels = out.mid(line + 1);
    if (pixels.size() != qsizetype{width} * height * 4)
        return {};
    return QImage(reinterpret_cast<const uchar*>(pixels.constData()), width, height, width * 4, QImage::Format_RGBA8888)
        .convertToFormat(QImage::Format_ARGB32);
}

TEST(Jpeg2000, ReadsAsPillowReadsTheSameFiles)
{
    // sYCC with its chroma at half the size both ways: said so in a JP2
    // file, and taken for it in a bare codestream (which says nothing) as
    // Pillow takes it. Pillow turns YCbCr into RGB with tables of its own:
    // one step apart at most. And the plain RGBA file exactly.
    const QStringList ycc = strings({"-mct", "0", "-n", "2"});
    struct Case {
        const char* name;
        std::function<QByteArray(QString*)> file;
        int tolerance;
    };
    const std::vector<Case> cases = {
        {"sycc_420_jp2", [&](QString* e) { return opjRaw(yccPlanes(), "18,10,3,8,u@1x1:2x2:2x2", "out.jp2", ycc, e); },
         1},
        {"ycc_420_j2k", [&](QString* e) { return opjRaw(yccPlanes(), "18,10,3,8,u@1x1:2x2:2x2", "out.j2k", ycc, e); },
         1},
        {"rgba_jp2", rgbaJp2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString errors;
        const QByteArray file = c.file(&errors);
        ASSERT_FALSE(file.isEmpty()) << errors.toStdString();
        const QImage pillow = pillowReading(file, &errors);
        ASSERT_FALSE(pillow.isNull()) << errors.toStdString();
        const QImage ours = decoded(file);
        ASSERT_EQ(ours.size(), pillow.size());
        int wrong = 0;
        for (int y = 0; y < ours.height(); ++y)
            for (int x = 0; x < ours.width(); ++x)
                if (!matches(ours.pixel(x, y), pillow.pixel(x, y), c.tolerance) && ++wrong <= 5)
                    ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << ours.pixel(x, y) << " not "
                                  << pillow.pixel(x, y);
        EXPECT_EQ(wrong, 0);
    }
}

// ---- Refused, each with its reason

// A codestream written by hand: SOC, SIZ, then `rest`.
QByteArray codestreamHead(quint32 width, quint32 height, int components, int precision = 8, quint32 tileWidth = 0,
                          quint32 tileHeight = 0)
{
    QByteArray siz = be16(0) + be32(width) + be32(height) + be32(0) + be32(0) + be32(tileWidth ? tileWidth : width)
        + be32(tileHeight ? tileHeight : height) + be32(0) + be32(0) + be16(static_cast<quint32>(components));
    for (int i = 0; i < components; ++i)
        siz += QByteArray(1, static_cast<char>(precision - 1)) + QByteArray("\x01\x01", 2);
    return QByteArray("\xFF\x4F\xFF\x51", 4) + be16(static_cast<quint32>(siz.size() + 2)) + siz;
}

QByteArray segment(quint32 marker, const QByteArray& contents)
{
    return be16(marker) + be16(static_cast<quint32>(contents.size() + 2)) + contents;
}

// A whole codestream of one tile of 4 components, coded in 4x4 code-blocks
// at 6 resolutions, with `precincts` the smallest precincts there are at
// each: samples one by one. Its packets are empty (a picture of zeros).
QByteArray handMadeCodestream(quint32 side, bool precincts)
{
    const int levels = 5;
    QByteArray cod = QByteArray(1, precincts ? '\x01' : '\x00') + QByteArray(1, '\0') + be16(1) + QByteArray(1, '\0')
        + QByteArray(1, static_cast<char>(levels)) + QByteArray("\x00\x00\x00\x01", 4);
    if (precincts)
        cod += QByteArray(1, '\0') + QByteArray(levels, '\x11');
    QByteArray qcd = QByteArray(1, '\x40') + QByteArray(3 * levels + 1, static_cast<char>(8 << 3));
    const QByteArray part = QByteArray("\xFF\x93", 2) + QByteArray(64, '\0');
    return codestreamHead(side, side, 4) + segment(0xFF52, cod) + segment(0xFF5C, qcd) + be16(0xFF90) + be16(10)
        + be16(0) + be32(static_cast<quint32>(12 + part.size())) + QByteArray("\x00\x01", 2) + part + be16(0xFFD9);
}

// The decoder would set up millions of precincts and code-blocks for it
// (gigabytes) for a file of 170 bytes.
QByteArray finelyCutCodestream()
{
    return handMadeCodestream(1024, true);
}

QByteArray rgbaJ2k()
{
    QString errors;
    return opj(kRgba, "out.j2k", kFewLevels, &errors);
}

// The file's codestream with its multiple component transform (COD) set to
// a value that the format does not have: for the library to refuse.
QByteArray withUnknownTransform(QByteArray file)
{
    const qsizetype cod = file.indexOf(QByteArray("\xFF\x52", 2));
    if (cod < 0)
        return {};
    file[cod + 8] = '\x07';
    return file;
}

struct RefusedCase {
    const char* name;
    std::function<QByteArray()> file;
    std::function<QString()> reason;
    std::optional<QSize> size; // what jpeg2000Size reads
    bool estimatedDetails = false; // the reason compared up to its details
};

void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.name;
}

class Jpeg2000Refused : public ::testing::TestWithParam<RefusedCase> {};

QString finelyDivided()
{
    return QStringLiteral(u"JPEG 2000 の画像の分割が細かすぎます（");
}

// The reason up to its details, for the cases whose details are numbers
// estimated by the decoder's rules.
QString upToDetails(const QByteArray& file)
{
    const QString reason = outcome(file);
    return reason.left(reason.indexOf(u'（') + 1);
}

TEST_P(Jpeg2000Refused, WithItsReason)
{
    const RefusedCase& c = GetParam();
    const QByteArray file = c.file();
    ASSERT_FALSE(file.isEmpty());
    QElapsedTimer timer;
    timer.start();
    const QString reason = c.estimatedDetails ? upToDetails(file) : outcome(file);
    EXPECT_EQ(reason.toStdString(), c.reason().toStdString());
    // The hostile claims are refused from the header: at once.
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_EQ(sizeOf(file), c.size);
}

INSTANTIATE_TEST_SUITE_P(
    Files, Jpeg2000Refused,
    ::testing::Values(
        RefusedCase{"truncated_j2k", [] { return rgbaJ2k().chopped(40); }, reasons::cutOff, QSize(17, 9)},
        RefusedCase{"truncated_jp2",
                    [] {
                        QString errors;
                        return rgbaJp2(&errors).chopped(40);
                    },
                    reasons::cutOff, QSize(17, 9)},
        RefusedCase{"truncated_in_image_header",
                    [] {
                        QString errors;
                        return rgbaJp2(&errors).left(60);
                    },
                    reasons::cutOff, std::nullopt},
        RefusedCase{"truncated_in_siz", [] { return rgbaJ2k().left(30); }, reasons::cutOff, std::nullopt},
        RefusedCase{"claims_100000_square", [] { return codestreamHead(100000, 100000, 3) + be16(0xFFD9); },
                    mozario::imaging::tooLargeReason, QSize(100000, 100000)},
        // A box longer than the file after the signature.
        RefusedCase{"garbage_after_signature",
                    [] { return QByteArray("\x00\x00\x00\x0CjP  \x0D\x0A\x87\x0A", 12) + QByteArray(200, '\xA5'); },
                    reasons::cutOff, std::nullopt},
        RefusedCase{"box_shorter_than_its_header",
                    [] { return QByteArray("\x00\x00\x00\x0CjP  \x0D\x0A\x87\x0A\x00\x00\x00\x03junk", 20); },
                    [] { return reasons::damaged(u"JPEG 2000"); }, std::nullopt},
        RefusedCase{"no_components", [] { return codestreamHead(17, 9, 0) + be16(0xFFD9); },
                    [] { return reasons::damaged(u"JPEG 2000"); }, std::nullopt},
        RefusedCase{"five_components", [] { return codestreamHead(17, 9, 5) + be16(0xFFD9); },
                    [] { return QStringLiteral(u"JPEG 2000 の画像の成分が多すぎます（5 個、読めるのは 4 個まで）"); },
                    QSize(17, 9)},
        RefusedCase{"24_bits", [] { return codestreamHead(17, 9, 3, 24) + be16(0xFFD9); },
                    [] {
                        return QStringLiteral(
                            u"JPEG 2000 の画像の成分のビット数が多すぎます（24 ビット、読めるのは 16 ビットまで）");
                    },
                    QSize(17, 9)},
        RefusedCase{"palette_of_5_columns",
                    [] {
                        QString errors;
                        return withImageHeaderBox(rgbaJp2(&errors), "pclr",
                                                  be16(1) + QByteArray("\x05\x07\x07\x07\x07\x07", 6)
                                                      + QByteArray(5, '\x10'));
                    },
                    [] { return QStringLiteral(u"JPEG 2000 の画像の成分が多すぎます（5 個、読めるのは 4 個まで）"); },
                    QSize(17, 9)},
        RefusedCase{"cmyk",
                    [] {
                        QString errors;
                        return withImageHeaderBox(rgbaJp2(&errors), "colr", enumeratedColour(12));
                    },
                    [] { return QStringLiteral(u"対応していない JPEG 2000 の色空間です（CMYK）"); }, QSize(17, 9)},
        RefusedCase{"65025_tiles", [] { return codestreamHead(255, 255, 3, 8, 1, 1) + be16(0xFFD9); },
                    [] {
                        return QStringLiteral(
                            u"JPEG 2000 の画像の分割が細かすぎます（タイル 65025 個、読めるのは 4096 個まで）");
                    },
                    QSize(255, 255)},
        RefusedCase{"cut_into_single_samples", [] { return finelyCutCodestream(); }, finelyDivided, QSize(1024, 1024),
                    true},
        RefusedCase{"no_marker_after_siz", [] { return codestreamHead(17, 9, 3) + QByteArray(20, '\0'); },
                    [] { return reasons::damaged(u"JPEG 2000"); }, QSize(17, 9)},
        RefusedCase{"no_tiles", [] { return codestreamHead(17, 9, 3) + be16(0xFFD9); },
                    [] { return reasons::damaged(u"JPEG 2000"); }, QSize(17, 9)},
        // Well formed to the last marker, refused by the decoder itself.
        RefusedCase{"unknown_transform", [] { return withUnknownTransform(rgbaJ2k()); },
                    [] { return reasons::damaged(u"JPEG 2000"); }, QSize(17, 9)},
        RefusedCase{"png", [] { return QByteArray("\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR", 16); },
                    [] { return reasons::damaged(u"JPEG 2000"); }, std::nullopt}));

TEST(Jpeg2000, CodingStructureBoundLetsTheSmallestCodeBlocksThrough)
{
    // The file cut into single samples is refused for its structure; one of
    // the smallest code-blocks the format has (4x4) without precincts, at
    // the largest size an .icns element has, is decoded.
    EXPECT_EQ(upToDetails(handMadeCodestream(1024, true)), finelyDivided());
    EXPECT_EQ(outcome(handMadeCodestream(1024, false)).toStdString(), "decoded");
}

TEST(Jpeg2000, PictureLimitIsTheCallers)
{
    const QByteArray file = rgbaJ2k();
    ASSERT_FALSE(file.isEmpty());
    EXPECT_EQ(decoded(file, 17 * 9).size(), QSize(17, 9));
    try {
        decoded(file, 17 * 9 - 1);
        ADD_FAILURE() << "decoded past the limit";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.reason(), mozario::imaging::tooLargeReason());
    }
}

// ---- The library: opened with the first picture, its messages kept apart

std::mutex g_messagesMutex;
QStringList g_messages;

void recordMessage(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    const std::lock_guard lock(g_messagesMutex);
    g_messages.append(QString::fromLatin1(context.category != nullptr ? context.category : "") + QStringLiteral(": ")
                      + message);
}

TEST(Jpeg2000, LibraryComesWithTheFirstPictureAndSpeaksInTheDecodersCategory)
{
    // Not linked into the program: not there before anything was decoded.
    EXPECT_FALSE(g_openjpegMappedAtStart);
    const QByteArray refused = withUnknownTransform(rgbaJ2k());
    ASSERT_FALSE(refused.isEmpty());
    QtMessageHandler previous = qInstallMessageHandler(recordMessage);
    const QString reason = outcome(refused);
    qInstallMessageHandler(previous);
    EXPECT_TRUE(openjpegMapped());
    EXPECT_EQ(reason, reasons::damaged(u"JPEG 2000"));
    // The decoder's own words on it, where the decoders' filter
    // (decodermessages.h) keeps them off the terminal.
    const std::lock_guard lock(g_messagesMutex);
    ASSERT_FALSE(g_messages.isEmpty());
    for (const QString& message : g_messages)
        EXPECT_TRUE(message.startsWith(QStringLiteral("mozario.decoders: libopenjp2: "))) << message.toStdString();
}

} // namespace
