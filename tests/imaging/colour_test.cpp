// Colour management at load: pictures with a colour profile come out in sRGB,
// whatever the door (file, clipboard) and the format; untagged pictures and
// profiles that Qt cannot apply keep their bytes. The profiled fixtures are
// made by colour_fixtures.py (LittleCMS through Pillow) when the tests run.
#include "fixtures.h"

#include "encoder/palette.h"
#include "imaging/colormanage.h"
#include "imaging/failure.h"
#include "imaging/loader.h"
#include "making/iconmaking.h"
#include "platform/clipboard.h"
#include "tests/support/encodertools.h"

#include <QClipboard>
#include <QColorSpace>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

using mozario::imaging::loadPicture;
using mozario::imaging::Picture;

namespace {

// The colour that every profiled fixture stores, in sRGB.
constexpr QRgb kColour = qRgb(200, 40, 30);
// LittleCMS and Qt round the stored values and the conversion differently
// (JPEG adds its own rounding): a channel may differ by this much.
constexpr int kTolerance = 2;

bool near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance && qAlpha(a) == qAlpha(b);
}

class ColourFixtures : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        QString errors;
        const QByteArray out = mozario::test::run(QStringLiteral(MOZARIO_PYTHON_PIL),
                                                  {QStringLiteral(MOZARIO_COLOUR_FIXTURES), s_dir->path()}, &errors);
        s_made = !out.isNull();
        if (!s_made)
            std::fprintf(stderr, "colour_fixtures.py: %s\n", qPrintable(errors));
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(s_made); }

    static QString path(const char* name) { return s_dir->filePath(QString::fromLatin1(name)); }

    // The window's default icons of a picture: 256 and 16 colours.
    static QByteArray icons(const Picture& picture)
    {
        static mozario::Palette palette = [] {
            mozario::Palette p;
            mozario::buildPalette(p);
            return p;
        }();
        mozario::making::IconChoices choices;
        QByteArray both = mozario::making::makeIconFile(picture, choices, palette);
        choices.colors = mozario::making::ColorCount::Colors16;
        both += mozario::making::makeIconFile(picture, choices, palette);
        return both;
    }

    static QTemporaryDir* s_dir;
    static bool s_made;
};

QTemporaryDir* ColourFixtures::s_dir = nullptr;
bool ColourFixtures::s_made = false;

TEST_F(ColourFixtures, ProfiledPicturesGiveTheIconsOfTheirSrgbColour)
{
    const Picture untagged = loadPicture(path("untagged.png"));
    ASSERT_EQ(untagged.image().pixel(0, 0), kColour);
    const QByteArray expectedIcons = icons(untagged);
    for (const char* name : {"adobe.png", "adobe.jpg", "prophoto.png", "prophoto.jpg", "p3.png", "p3.jpg"}) {
        SCOPED_TRACE(name);
        // Stored as other numbers: the raw values would make another icon.
        const QImage raw = QImageReader(path(name)).read();
        ASSERT_FALSE(near(raw.pixel(0, 0), kColour, 10)) << std::hex << raw.pixel(0, 0);
        const Picture picture = loadPicture(path(name));
        for (const QPoint p : {QPoint(0, 0), QPoint(39, 35)})
            EXPECT_TRUE(near(picture.image().pixel(p), kColour, kTolerance)) << std::hex << picture.image().pixel(p);
        EXPECT_EQ(icons(picture), expectedIcons);
    }
}

// PNG files like the PNG test suite's, made by png_fixtures.py with what an
// exact decode gives: 16-bit files with a tRNS colour come out with their
// transparency, and a gAMA chunk is applied at the file's own depth and
// rounded once, within a level of the exact transform, whole and in bands.
// The same PNG inside an icon file gives the very pixels of the PNG alone,
// and Pillow's reading of the samples agrees within a level.
TEST(PngSuiteLike, GivesWhatAnExactDecodeGives)
{
    QTemporaryDir dir;
    QString errors;
    const QByteArray out = mozario::test::run(QStringLiteral(MOZARIO_PYTHON_PIL),
                                              {QStringLiteral(MOZARIO_PNG_FIXTURES), dir.path()}, &errors);
    ASSERT_FALSE(out.isNull()) << errors.toStdString();
    QFile names(dir.filePath(QStringLiteral("names.txt")));
    ASSERT_TRUE(names.open(QIODevice::ReadOnly));
    mozario::imaging::LoadOptions banded;
    banded.streamAbovePixels = 0;
    // The largest difference of colour (where `want` is not transparent) and
    // the count of alpha values that differ.
    const auto compare = [](const QImage& image, const QByteArray& want) {
        std::pair<int, int> found{0, 0};
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const auto* w
                    = reinterpret_cast<const unsigned char*>(want.constData()) + (qsizetype{y} * image.width() + x) * 4;
                const QRgb got = image.pixel(x, y);
                found.second += qAlpha(got) != w[3] ? 1 : 0;
                if (w[3] != 0)
                    found.first = std::max({found.first, std::abs(qRed(got) - w[0]), std::abs(qGreen(got) - w[1]),
                                            std::abs(qBlue(got) - w[2])});
            }
        }
        return found;
    };
    int cases = 0;
    for (const QByteArray& line : names.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() != 3)
            continue;
        ++cases;
        const QString name = QString::fromLatin1(fields[0]);
        const QSize size(fields[1].toInt(), fields[2].toInt());
        const QByteArray expected = mozario::test::readFile(dir.filePath(name + QStringLiteral(".rgba")));
        ASSERT_EQ(expected.size(), qsizetype{size.width()} * size.height() * 4);
        const QString path = dir.filePath(name + QStringLiteral(".png"));
        const QImage alone = loadPicture(path).image().convertToFormat(QImage::Format_ARGB32);
        struct Route {
            const char* name;
            QString path;
            mozario::imaging::LoadOptions options;
        };
        const Route routes[] = {{"whole", path, {}},
                                {"in bands", path, banded},
                                {"inside an icon", dir.filePath(name + QStringLiteral(".ico")), {}}};
        for (const Route& route : routes) {
            SCOPED_TRACE(name.toStdString() + " " + route.name);
            const Picture picture = loadPicture(route.path, route.options);
            const QImage image = picture.image().convertToFormat(QImage::Format_ARGB32);
            ASSERT_EQ(image.size(), size);
            const auto [worst, wrongAlpha] = compare(image, expected);
            EXPECT_EQ(wrongAlpha, 0);
            EXPECT_LE(worst, 1);
            if (route.path.endsWith(u".ico")) {
                EXPECT_TRUE(mozario::test::samePixels(image, alone)) << "not the pixels of the PNG alone";
            }
        }
        const QString pillow = dir.filePath(name + QStringLiteral(".pillow"));
        if (QFile::exists(pillow)) {
            SCOPED_TRACE(name.toStdString() + " against Pillow");
            const QByteArray outside = mozario::test::readFile(pillow);
            ASSERT_EQ(outside.size(), expected.size());
            const auto [worst, wrongAlpha] = compare(alone, outside);
            EXPECT_EQ(wrongAlpha, 0);
            EXPECT_LE(worst, 1);
        }
    }
    EXPECT_GT(cases, 0);
}

namespace pngchunks {

using mozario::test::PngChunk;

QByteArray be32(std::uint32_t v)
{
    QByteArray out;
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(static_cast<char>((v >> shift) & 0xFFu));
    return out;
}

PngChunk srgb(int intent)
{
    return {"sRGB", QByteArray(1, static_cast<char>(intent))};
}
PngChunk gama(std::uint32_t value)
{
    return {"gAMA", be32(value)};
}
PngChunk chrm(std::initializer_list<double> points)
{
    QByteArray data;
    for (const double p : points)
        data += be32(static_cast<std::uint32_t>(p * 100000.0 + 0.5));
    return {"cHRM", data};
}
PngChunk iccp(const QByteArray& profile)
{
    // A name, compression method 0 and the zlib stream (qCompress without
    // its leading length).
    return {"iCCP", QByteArray("profile") + '\0' + '\0' + qCompress(profile).mid(4)};
}
PngChunk broken(PngChunk chunk)
{
    chunk.badCrc = true;
    return chunk;
}
int channelDifference(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)),
                     std::abs(qAlpha(a) - qAlpha(b))});
}
QByteArray profileFile(const char* path)
{
    QFile file(QString::fromLatin1(path));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    return file.readAll();
}

} // namespace pngchunks

// Our libpng reader (the whole picture, and in bands) takes the colour space
// of a PNG from the chunks that libpng accepted, as Qt's own reader does:
// every combination gives the pixels of Qt's whole read converted to sRGB,
// including chunks that libpng refuses (bad CRC, out of range) and profiles
// that Qt cannot read, at 8 and 16 bits and with a palette.
TEST(PngColourChunks, ConvertAsQtsOwnReaderReadsThem)
{
    using namespace pngchunks;
    const QByteArray adobe = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
    const QByteArray p3 = QColorSpace(QColorSpace::DisplayP3).iccProfile();
    const QByteArray colordSrgb = profileFile("/usr/share/color/icc/colord/sRGB.icc");
    const QByteArray freeAdobe = profileFile("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc");
    const QByteArray garbage = QByteArray("acspNOT A PROFILE").repeated(8);
    const PngChunk adobeChromaticities = chrm({0.3127, 0.3290, 0.64, 0.33, 0.21, 0.71, 0.15, 0.06});
    const PngChunk srgbChromaticities = chrm({0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06});
    struct Row {
        const char* name;
        QList<PngChunk> chunks;
        bool differs; // the picture's pixels are not its stored ones
    };
    const std::vector<Row> rows = {
        {"none", {}, false},
        {"sRGB", {srgb(0)}, false},
        {"sRGB, bad intent", {srgb(7)}, false},
        {"gAMA 1.0", {gama(100000)}, true},
        {"gAMA 1/2.2", {gama(45455)}, true},
        {"gAMA 1/1.8", {gama(55556)}, true},
        {"gAMA 0", {gama(0)}, false},
        {"gAMA, cHRM of Adobe RGB", {gama(45455), adobeChromaticities}, true},
        {"cHRM alone", {adobeChromaticities}, false},
        {"cHRM out of range", {gama(100000), chrm({0.3127, 0.0, 0.64, 0.33, 0.21, 0.71, 0.15, 0.06})}, false},
        {"sRGB, gAMA, cHRM", {srgb(0), gama(45455), srgbChromaticities}, false},
        {"sRGB, then a gAMA of 1.0", {srgb(1), gama(100000)}, false},
        {"iCCP Adobe RGB", {iccp(adobe)}, true},
        {"iCCP Display P3", {iccp(p3)}, true},
        {"iCCP colord sRGB", {iccp(colordSrgb)}, false},
        {"iCCP compatible with Adobe RGB", {iccp(freeAdobe)}, true},
        {"iCCP, then sRGB", {iccp(adobe), srgb(0)}, true},
        {"sRGB, then iCCP", {srgb(0), iccp(adobe)}, false},
        {"iCCP, gAMA 1.0", {iccp(p3), gama(100000)}, true},
        {"iCCP Qt cannot read, gAMA 1.0", {iccp(garbage), gama(100000)}, true},
        {"iCCP Qt cannot read, sRGB", {iccp(garbage), srgb(0)}, false},
        {"iCCP with a bad CRC, gAMA 1.0", {broken(iccp(adobe)), gama(100000)}, true},
        {"gAMA with a bad CRC", {broken(gama(100000))}, false},
        {"two gAMA", {gama(100000), gama(45455)}, false},
    };
    // A ramp of colours at 8 bits, 16 bits (opaque and with alpha) and in a
    // palette.
    QImage rgb(48, 40, QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            rgb.setPixel(x, y, qRgb(x * 5, y * 6, 255 - x * 3 - y * 2));
    QImage deep = rgb.convertToFormat(QImage::Format_RGBA64);
    deep.setPixelColor(3, 2, QColor::fromRgba64(qRgba64(40000, 1000, 65535, 30000)));
    QImage palette(48, 40, QImage::Format_Indexed8);
    palette.setColorTable({qRgb(200, 40, 30), qRgb(30, 180, 90), qRgb(90, 90, 200), qRgb(128, 128, 128),
                           qRgb(250, 240, 10), qRgb(12, 12, 12)});
    for (int y = 0; y < palette.height(); ++y)
        for (int x = 0; x < palette.width(); ++x)
            palette.setPixel(x, y, static_cast<uint>((x / 8 + y / 8) % 6));
    const std::vector<std::pair<const char*, QImage>> images = {
        {"8-bit", rgb},
        {"16-bit", deep},
        {"palette", palette},
    };
    mozario::imaging::LoadOptions banded;
    banded.streamAbovePixels = 0;
    QTemporaryDir dir;
    for (const auto& [kind, image] : images) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(kind) + ", " + row.name);
            const QString path = dir.filePath(QStringLiteral("chunks.png"));
            mozario::test::writeFile(path, mozario::test::pngWithChunks(image, row.chunks));
            QImageReader reader(path, "png");
            const QImage stored = reader.read();
            ASSERT_FALSE(stored.isNull()) << reader.errorString().toStdString();
            const QImage want = mozario::imaging::toSrgb(stored).convertToFormat(QImage::Format_ARGB32);
            const QImage plain = stored.convertToFormat(QImage::Format_ARGB32);
            const Picture whole = loadPicture(path);
            EXPECT_TRUE(mozario::test::samePixels(whole.image(), want));
            EXPECT_EQ(!mozario::test::samePixels(want, plain), row.differs);
            // In bands: the views are those of the whole picture, within the
            // level that a stretch in bands may differ by.
            const Picture inBands = loadPicture(path, banded);
            ASSERT_FALSE(inBands.isWhole());
            for (const QSize view : {QSize(32, 32), QSize(192, 192)}) {
                const QImage got = inBands.stretched(view);
                const QImage expected = whole.stretched(view);
                ASSERT_EQ(got.size(), expected.size());
                int largest = 0;
                for (int y = 0; y < got.height(); ++y)
                    for (int x = 0; x < got.width(); ++x)
                        largest = std::max(largest, channelDifference(got.pixel(x, y), expected.pixel(x, y)));
                EXPECT_LE(largest, 1) << view.width();
            }
        }
    }
}

TEST_F(ColourFixtures, ProfileQtCannotApplyLoadsAsBefore)
{
    // ITULab.icc describes Lab, not RGB: Qt reads no colour space from it.
    const QImage raw = QImageReader(path("lab.jpg")).read();
    ASSERT_FALSE(raw.colorSpace().isValid());
    const Picture picture = loadPicture(path("lab.jpg"));
    EXPECT_TRUE(mozario::test::samePixels(picture.image(), raw));
    EXPECT_TRUE(near(picture.image().pixel(0, 0), kColour, kTolerance));
}

TEST_F(ColourFixtures, GreyProfileIsApplied)
{
    const QStringList expected = QString::fromLatin1(mozario::test::readFile(path("expected.txt"))).split(u' ');
    ASSERT_EQ(expected.size(), 3);
    const QRgb lcms = qRgb(expected[0].toInt(), expected[1].toInt(), expected[2].trimmed().toInt());
    const Picture picture = loadPicture(path("grey.png"));
    EXPECT_TRUE(near(picture.image().pixel(3, 3), lcms, 1)) << std::hex << picture.image().pixel(3, 3);
    EXPECT_NE(picture.image().pixel(3, 3), qRgb(100, 100, 100));
}

TEST_F(ColourFixtures, ClipboardImagesAreConverted)
{
    auto* mime = new QMimeData;
    mime->setData(QStringLiteral("image/png"), mozario::test::readFile(path("prophoto.png")));
    QGuiApplication::clipboard()->setMimeData(mime);
    const Picture picture = mozario::platform::Clipboard::GetData();
    QGuiApplication::clipboard()->clear();
    EXPECT_TRUE(near(picture.image().pixel(5, 5), kColour, kTolerance)) << std::hex << picture.image().pixel(5, 5);
}

TEST_F(ColourFixtures, HeifAvifAndJxlProfilesAreApplied)
{
    // The encoders keep the ICC profile of the PNG they read (an nclx box
    // for the AVIF made with --cicp: Display P3 primaries, sRGB curve).
    const QByteArray adobe = mozario::test::readFile(path("adobe.png"));
    const QByteArray p3 = mozario::test::readFile(path("p3.png"));
    struct Case {
        const char* name;
        const char* program;
        QStringList arguments;
        const QByteArray& input;
        int tolerance;
    };
    const Case cases[] = {
        {"adobe.avif", "avifenc", {"-l", "{in}", "{out}"}, adobe, kTolerance},
        {"adobe.jxl", "cjxl", {"{in}", "{out}", "-d", "0"}, adobe, kTolerance},
        {"adobe.heic",
         "heif-enc",
         {"-L", "-p", "chroma=444", "--matrix_coefficients=0", "{in}", "-o", "{out}"},
         adobe,
         kTolerance + mozario::test::kHeicLosslessTolerance},
        {"p3-nclx.avif", "avifenc", {"-l", "--ignore-icc", "--cicp", "12/13/0", "{in}", "{out}"}, p3, kTolerance},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString errors;
        const QByteArray bytes
            = mozario::test::encodeFileWith(QString::fromLatin1(c.program), c.arguments, c.input,
                                            QStringLiteral("in.png"), QString::fromLatin1(c.name), &errors);
        ASSERT_FALSE(bytes.isEmpty()) << errors.toStdString();
        const QString file = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(mozario::test::writeFile(file, bytes));
        const Picture picture = loadPicture(file);
        EXPECT_TRUE(near(picture.image().pixel(4, 4), kColour, c.tolerance)) << std::hex << picture.image().pixel(4, 4);
    }
}

// An image whose bytes the loader must hand over untouched.
struct KeptCase {
    const char* name;
    const char* fileName;
    std::function<QByteArray(const QImage&)> bytes;
};

void PrintTo(const KeptCase& c, std::ostream* os)
{
    *os << c.name;
}

class KeepsTheBytes : public ::testing::TestWithParam<KeptCase> {};

TEST_P(KeepsTheBytes, OfUntaggedAndSrgbPictures)
{
    QImage source(23, 17, QImage::Format_ARGB32);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            source.setPixel(x, y, qRgba(x * 11, y * 15, (x * y) & 255, 255 - x * 3));
    QTemporaryDir dir;
    const QString file = dir.filePath(QString::fromLatin1(GetParam().fileName));
    ASSERT_TRUE(mozario::test::writeFile(file, GetParam().bytes(source)));
    const QImage decoded = QImageReader(file).read().convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(decoded.isNull());
    EXPECT_TRUE(mozario::test::samePixels(loadPicture(file).image(), decoded));
}

INSTANTIATE_TEST_SUITE_P(
    Untagged, KeepsTheBytes,
    ::testing::Values(KeptCase{"png", "a.png", [](const QImage& i) { return mozario::test::encoded(i, "png"); }},
                      KeptCase{"jpeg", "a.jpg", [](const QImage& i) { return mozario::test::encoded(i, "jpg", 90); }},
                      KeptCase{"webp", "a.webp", [](const QImage& i) { return mozario::test::encoded(i, "webp", 80); }},
                      KeptCase{"tiff", "a.tif", [](const QImage& i) { return mozario::test::encoded(i, "tiff"); }},
                      KeptCase{"png_tagged_srgb", "s.png",
                               [](const QImage& i) {
                                   QImage tagged = i;
                                   tagged.setColorSpace(QColorSpace::fromIccProfile(mozario::test::readFile(
                                       QStringLiteral("/usr/share/color/icc/colord/sRGB.icc"))));
                                   EXPECT_EQ(tagged.colorSpace(), QColorSpace(QColorSpace::SRgb));
                                   return mozario::test::encoded(tagged, "png");
                               }},
                      KeptCase{"jpeg_tagged_srgb", "s.jpg",
                               [](const QImage& i) {
                                   QImage tagged = i.convertToFormat(QImage::Format_RGB32);
                                   tagged.setColorSpace(QColorSpace(QColorSpace::SRgb));
                                   return mozario::test::encoded(tagged, "jpg", 90);
                               }}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(ColourManagement, AlphaAndIndexedColoursSurviveTheConversion)
{
    // Straight alpha kept exactly, also where it is 0; an indexed image has
    // its colour table converted.
    QImage argb(4, 1, QImage::Format_ARGB32);
    const int alphas[] = {255, 128, 1, 0};
    for (int x = 0; x < 4; ++x)
        argb.setPixel(x, 0, qRgba(172, 44, 36, alphas[x]));
    argb.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
    const QImage converted = mozario::imaging::toSrgb(argb);
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(qAlpha(converted.pixel(x, 0)), alphas[x]);
        EXPECT_TRUE(near(converted.pixel(x, 0) | 0xFF000000u, kColour, kTolerance))
            << std::hex << converted.pixel(x, 0);
    }
    QImage indexed(2, 2, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(172, 44, 36), qRgb(0, 0, 0)});
    indexed.fill(0);
    indexed.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
    EXPECT_TRUE(near(mozario::imaging::toSrgb(indexed).pixel(1, 1), kColour, kTolerance));
    // One row at a time, as a streaming reader would do it, gives the same.
    QImage row = argb.copy(0, 0, 4, 1);
    mozario::imaging::applyToSrgb(row, *mozario::imaging::transformToSrgb(argb.colorSpace()));
    EXPECT_TRUE(mozario::test::samePixels(row, converted));
}

TEST(ColourManagement, CodePointsNameTheirSpaces)
{
    using mozario::imaging::colorSpaceFromCicp;
    EXPECT_EQ(colorSpaceFromCicp(1, 13), QColorSpace(QColorSpace::SRgb));
    EXPECT_EQ(colorSpaceFromCicp(2, 2), QColorSpace(QColorSpace::SRgb));
    EXPECT_EQ(colorSpaceFromCicp(1, 8), QColorSpace(QColorSpace::SRgbLinear));
    EXPECT_EQ(colorSpaceFromCicp(12, 13), QColorSpace(QColorSpace::DisplayP3));
    EXPECT_TRUE(colorSpaceFromCicp(9, 1).isValid());
    EXPECT_FALSE(colorSpaceFromCicp(9, 16).isValid()); // PQ
    EXPECT_FALSE(colorSpaceFromCicp(9, 18).isValid()); // HLG
    EXPECT_FALSE(colorSpaceFromCicp(3, 13).isValid()); // reserved
}

} // namespace
