// HEIC, AVIF and JPEG XL through libheif and libjxl, and the TGA files that
// Qt's reader refuses through stb_image: the stored pixels, alpha, 10- to
// 16-bit pictures, rotation and mirroring, and the same icon as the PNG a
// lossless file was made from. (heif-enc 1.15 has no rotation option: HEIC
// and AVIF share libheif's irot/imir code, tested here through AVIF.) The files are made by the formats' encoders
// when the tests run (tests/support/encodertools.h).
#include "fixtures.h"

#include "encoder/palette.h"
#include "imaging/formats/heiftransform.h"
#include "imaging/loader.h"
#include "imaging/threads.h"
#include "making/iconmaking.h"
#include "tests/support/encodertools.h"

#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <optional>
#include <system_error>
#include <vector>

using mozario::imaging::loadPicture;
using mozario::imaging::Picture;
using mozario::test::encodeFileWith;
using mozario::test::encodeWith;

namespace {

constexpr int kHeic = mozario::test::kHeicLosslessTolerance;

// 6x4: red, green (half see-through), blue and white (invisible) quarters.
QImage quarters(QImage::Format format = QImage::Format_ARGB32)
{
    QImage image(6, 4, QImage::Format_ARGB32);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            image.setPixel(x, y,
                           x < 3 ? (y < 2 ? qRgb(255, 0, 0) : qRgb(0, 0, 255))
                                 : (y < 2 ? qRgba(0, 255, 0, 128) : qRgba(255, 255, 255, 0)));
    return image.convertToFormat(format);
}

QImage opaque(QImage image)
{
    return image.convertToFormat(QImage::Format_RGB32).convertToFormat(QImage::Format_ARGB32);
}

// Colour compared where the pixel is visible; alpha always exactly.
bool near(QRgb a, QRgb b, int tolerance)
{
    if (qAlpha(a) != qAlpha(b))
        return false;
    return qAlpha(a) == 0
        || (std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
            && std::abs(qBlue(a) - qBlue(b)) <= tolerance);
}

QStringList args(std::initializer_list<const char*> list)
{
    QStringList out;
    for (const char* a : list)
        out.append(QString::fromLatin1(a));
    return out;
}

const QStringList kHeicLossless = args({"-L", "-p", "chroma=444", "--matrix_coefficients=0", "{in}", "-o", "{out}"});

struct EncodedCase {
    const char* name;
    const char* fileName;
    std::function<QByteArray(QString* errors)> bytes;
    QImage expected; // what the file must load as
    int tolerance;
};

void PrintTo(const EncodedCase& c, std::ostream* os)
{
    *os << c.name;
}

class LoadEncoded : public ::testing::TestWithParam<EncodedCase> {};

TEST_P(LoadEncoded, GivesTheStoredPixels)
{
    const EncodedCase& c = GetParam();
    QString errors;
    const QByteArray bytes = c.bytes(&errors);
    ASSERT_FALSE(bytes.isEmpty()) << errors.toStdString();
    QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromLatin1(c.fileName));
    ASSERT_TRUE(mozario::test::writeFile(path, bytes));
    const Picture picture = loadPicture(path);
    ASSERT_EQ(picture.image().size(), c.expected.size());
    // Lossy files are compared at the corners, away from the quarters' edges.
    const int last = c.expected.width() - 1;
    const int bottom = c.expected.height() - 1;
    const int step = c.tolerance > kHeic ? last : 1;
    const int rowStep = c.tolerance > kHeic ? bottom : 1;
    for (int y = 0; y <= bottom; y += rowStep)
        for (int x = 0; x <= last; x += step)
            EXPECT_TRUE(near(picture.image().pixel(x, y), c.expected.pixel(x, y), c.tolerance))
                << c.name << " at " << x << "," << y << ": " << std::hex << picture.image().pixel(x, y) << " not "
                << c.expected.pixel(x, y);
}

QByteArray with(const char* program, const QStringList& arguments, const QImage& image, const char* out,
                QString* errors)
{
    return encodeWith(QString::fromLatin1(program), arguments, image, QString::fromLatin1(out), errors);
}

// The quarters turned a quarter anticlockwise (AVIF irot 1), mirrored
// left-right (imir 1) and top-bottom (imir 0).
QImage turnedAnticlockwise()
{
    return opaque(quarters()).transformed(QTransform().rotate(-90));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, LoadEncoded,
    ::testing::Values(
        EncodedCase{"heic_lossless", "a.heic",
                    [](QString* e) { return with("heif-enc", kHeicLossless, opaque(quarters()), "out.heic", e); },
                    opaque(quarters()), kHeic},
        EncodedCase{"heic_alpha", "a.heic",
                    [](QString* e) { return with("heif-enc", kHeicLossless, quarters(), "out.heic", e); }, quarters(),
                    kHeic},
        // heif-enc makes 10 bits of a 16-bit PNG (-b).
        EncodedCase{"heic_10_bit", "a.heic",
                    [](QString* e) {
                        return with("heif-enc", args({"-b", "10"}) + kHeicLossless, quarters(QImage::Format_RGBA64),
                                    "out.heic", e);
                    },
                    quarters(), kHeic},
        EncodedCase{
            "heic_lossy", "a.heic",
            [](QString* e) {
                return with("heif-enc", args({"-q", "90", "{in}", "-o", "{out}"}), opaque(quarters()), "out.heic", e);
            },
            opaque(quarters()), 64},
        EncodedCase{"avif_lossless_alpha", "a.avif",
                    [](QString* e) { return mozario::test::avifLossless(quarters(), e); }, quarters(), 0},
        EncodedCase{"avif_10_bit", "a.avif",
                    [](QString* e) {
                        return with("avifenc", args({"-l", "-d", "10", "{in}", "{out}"}),
                                    quarters(QImage::Format_RGBA64), "out.avif", e);
                    },
                    quarters(), 0},
        EncodedCase{"avif_12_bit", "a.avif",
                    [](QString* e) {
                        return with("avifenc", args({"-l", "-d", "12", "{in}", "{out}"}),
                                    quarters(QImage::Format_RGBA64), "out.avif", e);
                    },
                    quarters(), 0},
        EncodedCase{"avif_lossy_420", "a.avif",
                    [](QString* e) {
                        return with("avifenc", args({"-y", "420", "--min", "10", "--max", "10", "{in}", "{out}"}),
                                    opaque(quarters()), "out.avif", e);
                    },
                    opaque(quarters()), 64},
        EncodedCase{
            "avif_rotated", "a.avif",
            [](QString* e) {
                return with("avifenc", args({"-l", "--irot", "1", "{in}", "{out}"}), opaque(quarters()), "out.avif", e);
            },
            turnedAnticlockwise(), 0},
        EncodedCase{
            "avif_mirrored_left_right", "a.avif",
            [](QString* e) {
                return with("avifenc", args({"-l", "--imir", "1", "{in}", "{out}"}), opaque(quarters()), "out.avif", e);
            },
            opaque(quarters()).mirrored(true, false), 0},
        EncodedCase{
            "avif_mirrored_top_bottom", "a.avif",
            [](QString* e) {
                return with("avifenc", args({"-l", "--imir", "0", "{in}", "{out}"}), opaque(quarters()), "out.avif", e);
            },
            opaque(quarters()).mirrored(false, true), 0},
        EncodedCase{"jxl_lossless_alpha", "a.jxl", [](QString* e) { return mozario::test::jxlLossless(quarters(), e); },
                    quarters(), 0},
        EncodedCase{
            "jxl_16_bit", "a.jxl",
            [](QString* e) {
                return with("cjxl", args({"{in}", "{out}", "-d", "0"}), quarters(QImage::Format_RGBA64), "out.jxl", e);
            },
            quarters(), 0},
        EncodedCase{"jxl_lossy", "a.jxl",
                    [](QString* e) {
                        return with("cjxl", args({"{in}", "{out}", "-d", "1"}), opaque(quarters()), "out.jxl", e);
                    },
                    opaque(quarters()), 64},
        // cjxl takes the PNG's EXIF orientation into the codestream.
        EncodedCase{"jxl_orientation_6", "a.jxl",
                    [](QString* e) {
                        return encodeFileWith(QStringLiteral("cjxl"), args({"{in}", "{out}", "-d", "0"}),
                                              mozario::test::pngWithOrientation(opaque(quarters()), 6),
                                              QStringLiteral("in.png"), QStringLiteral("out.jxl"), e);
                    },
                    opaque(quarters()).transformed(QTransform().rotate(90)), 0},
        // Pillow writes TGA files Qt's reader does not take: run-length
        // coded, colour-mapped, and without the footer.
        EncodedCase{"tga_run_length", "a.tga",
                    [](QString* e) {
                        return encodeFileWith(QStringLiteral(MOZARIO_PYTHON_PIL),
                                              args({"-c",
                                                    "import sys; from PIL import Image; "
                                                    "Image.open(sys.argv[1]).save(sys.argv[2], compression='tga_rle')",
                                                    "{in}", "{out}"}),
                                              mozario::test::encoded(quarters(), "png"), QStringLiteral("in.png"),
                                              QStringLiteral("out.tga"), e);
                    },
                    quarters(), 0},
        EncodedCase{"tga_colour_mapped", "a.tga",
                    [](QString* e) {
                        return encodeFileWith(QStringLiteral(MOZARIO_PYTHON_PIL),
                                              args({"-c",
                                                    "import sys; from PIL import Image; "
                                                    "Image.open(sys.argv[1]).convert('RGB').quantize(8)"
                                                    ".save(sys.argv[2])",
                                                    "{in}", "{out}"}),
                                              mozario::test::encoded(quarters(), "png"), QStringLiteral("in.png"),
                                              QStringLiteral("out.tga"), e);
                    },
                    opaque(quarters()), 0},
        EncodedCase{"tga_without_footer", "a.tga",
                    [](QString*) {
                        const QByteArray tga = mozario::test::tgaBytes(opaque(quarters()));
                        return tga.left(tga.size() - 26);
                    },
                    opaque(quarters()), 0}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// 5x3 with a colour and an alpha of its own in every pixel: any pixel that
// lands in the wrong place, in colour or alpha, shows.
QImage asymmetric()
{
    QImage image(5, 3, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba(x * 50, y * 100, 200 - x * 30, 20 + 14 * (x + 5 * y)));
    return image;
}

// `image` cropped (clap), turned anticlockwise (irot) and mirrored (imir),
// in that order, as avifenc's options describe it.
QImage turned(QImage image, QRect crop, int quarterTurns, int mirrorAxis)
{
    if (!crop.isNull())
        image = image.copy(crop);
    image = image.transformed(QTransform().rotate(-90.0 * quarterTurns));
    if (mirrorAxis >= 0)
        image = image.mirrored(mirrorAxis == 1, mirrorAxis == 0);
    return image;
}

// avifenc's lossless AVIF of `image` with `options` (--irot, --imir, --crop),
// which it attaches to the colour item only.
std::function<QByteArray(QString*)> avifWith(QStringList options, QImage image)
{
    return [options, image](QString* e) {
        return with("avifenc", args({"-l"}) + options + args({"{in}", "{out}"}), image, "out.avif", e);
    };
}

QRect avifCrop(const QStringList& options)
{
    const qsizetype at = options.indexOf(QStringLiteral("--crop"));
    if (at < 0)
        return {};
    const QStringList n = options[at + 1].split(QLatin1Char(','));
    return QRect(n[0].toInt(), n[1].toInt(), n[2].toInt(), n[3].toInt());
}

EncodedCase turnedAlpha(const char* name, int quarterTurns, int mirrorAxis, const char* crop = nullptr,
                        QImage source = asymmetric(), QStringList extra = {})
{
    QStringList options = extra;
    if (quarterTurns != 0)
        options += args({"--irot"}) + QStringList{QString::number(quarterTurns)};
    if (mirrorAxis >= 0)
        options += args({"--imir"}) + QStringList{QString::number(mirrorAxis)};
    if (crop != nullptr)
        options += args({"--crop", crop});
    return EncodedCase{
        name, "a.avif", avifWith(options, source),
        turned(source.convertToFormat(QImage::Format_ARGB32), avifCrop(options), quarterTurns, mirrorAxis), 0};
}

// The ipma association of `avif`'s alpha item with its own "pixi" pointed
// at the colour item's "irot" instead: an alpha item that carries the same
// rotation as the colours (as some writers make it), which libheif applies
// to it itself.
QByteArray alphaSharingRotation(QByteArray avif)
{
    auto be32 = [&](qsizetype at) { return qFromBigEndian<quint32>(avif.constData() + at); };
    const qsizetype ipco = avif.indexOf("ipco") - 4;
    const qsizetype ipma = avif.indexOf("ipma") - 4;
    if (ipco < 0 || ipma < 0)
        return {};
    std::vector<QByteArray> properties; // the types, numbered from 1
    for (qsizetype at = ipco + 8; at < ipco + qsizetype(be32(ipco)); at += be32(at))
        properties.push_back(avif.mid(at + 4, 4));
    const auto irot = std::find(properties.begin(), properties.end(), "irot") - properties.begin() + 1;
    // Version 0, flags 0: u16 item, u8 count, u8 associations.
    qsizetype at = ipma + 16;
    for (quint32 entry = 0; entry < be32(ipma + 12); ++entry) {
        const int count = quint8(avif[at + 2]);
        bool hasIrot = false;
        qsizetype pixi = -1;
        for (int a = 0; a < count; ++a) {
            const int index = quint8(avif[at + 3 + a]) & 0x7f;
            hasIrot = hasIrot || index == irot;
            if (index > 0 && properties[std::size_t(index - 1)] == "pixi")
                pixi = at + 3 + a;
        }
        if (!hasIrot && pixi >= 0) {
            avif[pixi] = char(0x80 | irot);
            return avif;
        }
        at += 3 + count;
    }
    return {};
}

// A rotated, mirrored or cropped AVIF with alpha: colour and alpha turn
// together, for each of the eight orientations (and the rotated opaque files
// above stay as libheif turns them).
INSTANTIATE_TEST_SUITE_P(
    TurnedAlpha, LoadEncoded,
    ::testing::Values(turnedAlpha("avif_alpha_irot_1", 1, -1), turnedAlpha("avif_alpha_irot_2", 2, -1),
                      turnedAlpha("avif_alpha_irot_3", 3, -1), turnedAlpha("avif_alpha_imir_0", 0, 0),
                      turnedAlpha("avif_alpha_imir_1", 0, 1), turnedAlpha("avif_alpha_irot_1_imir_0", 1, 0),
                      turnedAlpha("avif_alpha_irot_1_imir_1", 1, 1), turnedAlpha("avif_alpha_irot_3_imir_0", 3, 0),
                      turnedAlpha("avif_alpha_cropped", 0, -1, "1,1,3,2"),
                      turnedAlpha("avif_alpha_cropped_irot_1_imir_1", 1, 1, "1,0,3,2"),
                      turnedAlpha("avif_alpha_10_bit_irot_3", 3, -1, nullptr, quarters(QImage::Format_RGBA64),
                                  args({"-d", "10"})),
                      EncodedCase{"avif_alpha_item_rotated_itself", "a.avif",
                                  [](QString* e) {
                                      return alphaSharingRotation(avifWith(args({"--irot", "1"}), asymmetric())(e));
                                  },
                                  turned(asymmetric(), {}, 1, -1), 0}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A picture with a colour of its own in nearly every pixel.
QImage gradient()
{
    QImage image(40, 36, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 6, y * 7, (x * y) & 255));
    return image;
}

TEST(LoadEncoded, LosslessFilesGiveTheIconsOfTheirPng)
{
    mozario::Palette palette;
    mozario::buildPalette(palette);
    QTemporaryDir dir;
    auto icons = [&](const char* name, const QByteArray& bytes) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        EXPECT_TRUE(mozario::test::writeFile(path, bytes));
        const Picture picture = loadPicture(path);
        mozario::making::IconChoices choices;
        QByteArray both = mozario::making::makeIconFile(picture, choices, palette);
        choices.colors = mozario::making::ColorCount::Colors16;
        choices.view = mozario::making::SourceView::Crop;
        both += mozario::making::makeIconFile(picture, choices, palette);
        return both;
    };
    const QImage source = gradient();
    const QByteArray expected = icons("a.png", mozario::test::encoded(source, "png"));
    QString errors;
    const QByteArray avif = mozario::test::avifLossless(source, &errors);
    ASSERT_FALSE(avif.isEmpty()) << errors.toStdString();
    EXPECT_EQ(icons("a.avif", avif), expected) << "avif";
    const QByteArray jxl = mozario::test::jxlLossless(source, &errors);
    ASSERT_FALSE(jxl.isEmpty()) << errors.toStdString();
    EXPECT_EQ(icons("a.jxl", jxl), expected) << "jxl";
    // heif-enc's HEIC is not lossless (kHeicLosslessTolerance): its icon is
    // that of the PNG which libheif's own heif-convert decodes it to.
    const QByteArray heic = mozario::test::heicLossless(source, &errors);
    ASSERT_FALSE(heic.isEmpty()) << errors.toStdString();
    const QByteArray decoded = encodeFileWith(QStringLiteral("heif-convert"), args({"{in}", "{out}"}), heic,
                                              QStringLiteral("in.heic"), QStringLiteral("out.png"), &errors);
    ASSERT_FALSE(decoded.isEmpty()) << errors.toStdString();
    EXPECT_EQ(icons("a.heic", heic), icons("heif-convert.png", decoded)) << "heic";
}

// A box of `type` around `body`, sized.
QByteArray heifBox(const char* type, const QByteArray& body)
{
    QByteArray box(4, '\0');
    qToBigEndian<quint32>(quint32(body.size() + 8), box.data());
    return box + QByteArray(type, 4) + body;
}

// The boxes of a file whose item 1 is associated with one quarter turn
// (irot, property 1) twice: by a second entry in its ipma box, or by a
// second ipma box. libheif takes the item's first entry only: one turn.
TEST(HeifBoxes, ADuplicatedAssociationAppliesOnce)
{
    const QByteArray ipco = heifBox("ipco", heifBox("irot", QByteArray::fromHex("01")));
    // Version 0, flags 0, entry count, then item 1 with one association: 1.
    const QByteArray entry = QByteArray::fromHex("0001"
                                                 "01"
                                                 "01");
    const QByteArray oneEntry = heifBox("ipma",
                                        QByteArray::fromHex("00000000"
                                                            "00000001")
                                            + entry);
    const QByteArray twoEntries = heifBox("ipma",
                                          QByteArray::fromHex("00000000"
                                                              "00000002")
                                              + entry + entry);
    for (const QByteArray& associations : {twoEntries, oneEntry + oneEntry}) {
        const QByteArray file
            = heifBox("ftyp", "avifmif1") + heifBox("meta", QByteArray(4, '\0') + heifBox("iprp", ipco + associations));
        const auto steps = mozario::imaging::detail::heifTransformations(file, 1);
        ASSERT_TRUE(steps.has_value());
        ASSERT_EQ(steps->size(), 1u);
        EXPECT_EQ(steps->front().kind, mozario::imaging::detail::HeifTransformation::Kind::Rotation);
        EXPECT_EQ(steps->front().quarterTurns, 1);
    }
}

// The largest grid or overlay a file's items claim in their own data, as
// libheif makes them, whatever their ispe: item 1 is a grid or an overlay,
// its data in idat (construction method 1) or after the meta box (method 0).
TEST(HeifBoxes, TheLargestGridOrOverlayIsReadFromTheItemsData)
{
    struct Row {
        const char* name;
        const char* type; // item 1's type
        QByteArray data; // item 1's data
        bool inIdat;
        int ilocVersion;
        std::optional<QSize> expected;
    };
    const QByteArray grid16 = QByteArray::fromHex("00"
                                                  "00"
                                                  "01"
                                                  "01"
                                                  "4d65"
                                                  "6d46"); // 19813 x 27974
    const QByteArray grid32 = QByteArray::fromHex("00"
                                                  "01"
                                                  "00"
                                                  "00"
                                                  "00009c40"
                                                  "00000010"); // 40000 x 16
    const QByteArray overlay = QByteArray::fromHex("00"
                                                   "00"
                                                   "0000000000000000"
                                                   "3000"
                                                   "2000"); // 12288 x 8192
    const std::vector<Row> rows = {
        {"grid, 16-bit sides, in idat", "grid", grid16, true, 1, QSize(19813, 27974)},
        {"grid, 32-bit sides, in the file", "grid", grid32, false, 0, QSize(40000, 16)},
        {"grid, iloc version 2", "grid", grid16, false, 2, QSize(19813, 27974)},
        {"overlay", "iovl", overlay, true, 1, QSize(12288, 8192)},
        {"a coded picture is no grid", "av01", grid16, true, 1, std::nullopt},
        {"grid data cut short", "grid", grid16.left(6), true, 1, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto be16
            = [](quint32 v) { return QByteArray::fromHex(QByteArray::number(v, 16).rightJustified(4, '0')); };
        const auto be32
            = [](quint32 v) { return QByteArray::fromHex(QByteArray::number(v, 16).rightJustified(8, '0')); };
        const QByteArray iinf = heifBox(
            "iinf",
            QByteArray::fromHex("00000000") + be16(1)
                + heifBox("infe",
                          QByteArray::fromHex("02000000") + be16(1) + be16(0) + QByteArray(row.type, 4) + '\0'));
        const auto iloc = [&](quint32 offset) {
            QByteArray body = QByteArray(1, char(row.ilocVersion)) + QByteArray(3, '\0') + QByteArray::fromHex("4400");
            body += row.ilocVersion < 2 ? be16(1) : be32(1);
            body += row.ilocVersion < 2 ? be16(1) : be32(1); // item 1
            if (row.ilocVersion >= 1)
                body += be16(row.inIdat ? 1 : 0); // construction method
            body += be16(0) + be16(1) + be32(offset) + be32(quint32(row.data.size())); // one extent
            return heifBox("iloc", body);
        };
        const QByteArray idat = row.inIdat ? heifBox("idat", row.data) : QByteArray();
        const QByteArray ftyp = heifBox("ftyp", "avifmif1");
        const auto meta
            = [&](quint32 offset) { return heifBox("meta", QByteArray(4, '\0') + iinf + iloc(offset) + idat); };
        const quint32 after = quint32(ftyp.size() + meta(0).size());
        const QByteArray file = ftyp + meta(row.inIdat ? 0 : after) + (row.inIdat ? QByteArray() : row.data);
        EXPECT_EQ(mozario::imaging::detail::heifLargestGrid(file), row.expected);
    }
}

// The contents of the first top-level box of `type` in `file`, or nothing.
QByteArray topBox(const QByteArray& file, const char* type)
{
    for (qsizetype at = 0; at + 8 <= file.size();) {
        const auto size = qsizetype(qFromBigEndian<quint32>(file.constData() + at));
        if (size < 8 || at + size > file.size())
            return {};
        if (file.mid(at + 4, 4) == type)
            return file.mid(at + 8, size - 8);
        at += size;
    }
    return {};
}

// The property box of `type` (header included) in avifenc's file `avif`.
QByteArray propertyBox(const QByteArray& avif, const char* type)
{
    const qsizetype at = avif.indexOf(type) - 4;
    return at < 0 ? QByteArray() : avif.mid(at, qFromBigEndian<quint32>(avif.constData() + at));
}

QByteArray be32Bytes(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// An AVIF whose colour item (item 1, `colour`'s size, cropped by a clean
// aperture to `aperture`) has an alpha item (item 2) of half its size: each
// item's coded frame and av1C from a one-item file that avifenc makes of it
// (the alpha from a full-range monochrome one), the boxes written here.
QByteArray halfSizeAlphaAvif(const QImage& colour, const QImage& alpha, QRect aperture, QString* errors)
{
    const QByteArray colourFile
        = with("avifenc", args({"-y", "444", "--min", "0", "--max", "0", "{in}", "{out}"}), colour, "out.avif", errors);
    const QByteArray alphaFile
        = with("avifenc", args({"-y", "400", "-r", "full", "--min", "0", "--max", "0", "{in}", "{out}"}), alpha,
               "out.avif", errors);
    const QByteArray colourData = topBox(colourFile, "mdat");
    const QByteArray alphaData = topBox(alphaFile, "mdat");
    if (colourData.isEmpty() || alphaData.isEmpty())
        return {};
    auto fullBox = [](const char* type, const char* versionAndFlags, const QByteArray& body) {
        return heifBox(type, QByteArray::fromHex(versionAndFlags) + body);
    };
    auto ispe = [&](QSize size) {
        return fullBox("ispe", "00000000", be32Bytes(quint32(size.width())) + be32Bytes(quint32(size.height())));
    };
    // clap: the aperture's size and its centre's offset from the picture's,
    // in halves.
    const QPoint offset = aperture.topLeft() * 2 + QPoint(aperture.width(), aperture.height())
        - QPoint(colour.width(), colour.height());
    const QByteArray clap = heifBox(
        "clap",
        be32Bytes(quint32(aperture.width())) + be32Bytes(1) + be32Bytes(quint32(aperture.height())) + be32Bytes(1)
            + be32Bytes(quint32(offset.x())) + be32Bytes(2) + be32Bytes(quint32(offset.y())) + be32Bytes(2));
    // Properties 1..9: the colour item's ispe, av1C, colr and clap, the
    // alpha item's ispe, av1C and auxC, then the two items' pixi.
    const QByteArray ipco
        = heifBox("ipco",
                  ispe(colour.size()) + propertyBox(colourFile, "av1C") + propertyBox(colourFile, "colr") + clap
                      + ispe(alpha.size()) + propertyBox(alphaFile, "av1C")
                      + fullBox("auxC", "00000000", QByteArray("urn:mpeg:mpegB:cicp:systems:auxiliary:alpha", 44))
                      + fullBox("pixi", "00000000", QByteArray::fromHex("03080808"))
                      + fullBox("pixi", "00000000", QByteArray::fromHex("0108")));
    const QByteArray ipma = fullBox("ipma", "00000000",
                                    QByteArray::fromHex("00000002"
                                                        "0001"
                                                        "05"
                                                        "0182030884"
                                                        "0002"
                                                        "04"
                                                        "05860907"));
    const QByteArray iinf = fullBox("iinf", "00000000",
                                    QByteArray::fromHex("0002")
                                        + fullBox("infe", "02000000", QByteArray::fromHex("00010000") + "av01" + '\0')
                                        + fullBox("infe", "02000000", QByteArray::fromHex("00020000") + "av01" + '\0'));
    const QByteArray iref = fullBox("iref", "00000000",
                                    heifBox("auxl",
                                            QByteArray::fromHex("0002"
                                                                "0001"
                                                                "0001")));
    const QByteArray hdlr = fullBox("hdlr", "00000000", QByteArray(4, '\0') + "pict" + QByteArray(13, '\0'));
    const QByteArray pitm = fullBox("pitm", "00000000", QByteArray::fromHex("0001"));
    const QByteArray ftyp = heifBox("ftyp", QByteArray("avif") + QByteArray(4, '\0') + "avifmif1miaf");
    // iloc version 0: 4-byte offsets and lengths, no base offset; the
    // offsets are filled in once the meta box's size is known.
    auto iloc = [&](quint32 dataStart) {
        auto item = [](quint16 id, quint32 at, qsizetype length) {
            QByteArray bytes(2, '\0');
            qToBigEndian(id, bytes.data());
            return bytes
                + QByteArray::fromHex("0000"
                                      "0001")
                + be32Bytes(at) + be32Bytes(quint32(length));
        };
        return fullBox("iloc", "00000000",
                       QByteArray::fromHex("4400"
                                           "0002")
                           + item(1, dataStart, colourData.size())
                           + item(2, dataStart + quint32(colourData.size()), alphaData.size()));
    };
    auto meta = [&](quint32 dataStart) {
        return fullBox("meta", "00000000", hdlr + pitm + iloc(dataStart) + iinf + iref + heifBox("iprp", ipco + ipma));
    };
    const auto dataStart = quint32(ftyp.size() + meta(0).size() + 8);
    return ftyp + meta(dataStart) + heifBox("mdat", colourData + alphaData);
}

// An AVIF whose alpha item is half the colour item's size, the colours
// cropped by a clean aperture (a transformation the alpha item does not
// share): the picture libheif's heif-convert makes of it, pixel for pixel.
// libheif 1.15 attaches no alpha of another size than the colours (it
// scales none), so this is the cropped colours, opaque.
TEST(LoadEncoded, HalfSizeAlphaWithCleanApertureIsThePictureLibheifMakes)
{
    QImage colour(8, 6, QImage::Format_RGB32);
    for (int y = 0; y < colour.height(); ++y)
        for (int x = 0; x < colour.width(); ++x)
            colour.setPixel(x, y, qRgb(x * 30, y * 40, 200 - x * 20));
    QImage alpha(4, 3, QImage::Format_RGB32);
    for (int y = 0; y < alpha.height(); ++y)
        for (int x = 0; x < alpha.width(); ++x) {
            const int v = 30 + x * 50 + y * 20;
            alpha.setPixel(x, y, qRgb(v, v, v));
        }
    QString errors;
    const QByteArray avif = halfSizeAlphaAvif(colour, alpha, QRect(0, 1, 6, 4), &errors);
    ASSERT_FALSE(avif.isEmpty()) << errors.toStdString();
    const QByteArray png = encodeFileWith(QStringLiteral("heif-convert"), args({"{in}", "{out}"}), avif,
                                          QStringLiteral("in.avif"), QStringLiteral("out.png"), &errors);
    ASSERT_FALSE(png.isEmpty()) << errors.toStdString();
    const QImage expected = QImage::fromData(png).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(expected.size(), QSize(6, 4));
    QTemporaryDir dir;
    ASSERT_TRUE(mozario::test::writeFile(dir.filePath(QStringLiteral("a.avif")), avif));
    const Picture picture = loadPicture(dir.filePath(QStringLiteral("a.avif")));
    const QImage image = picture.image().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(image.size(), expected.size());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            EXPECT_TRUE(near(image.pixel(x, y), expected.pixel(x, y), 2))
                << x << "," << y << ": " << std::hex << image.pixel(x, y) << " not " << expected.pixel(x, y);
}

// The thread starts that libjxl's work asks for, seen through the seam in
// imaging/threads.h: the most threads one run asked for besides the
// caller's own, and how many starts were asked; with g_refuseThreads, each
// start refused as the system refuses one under a low limit.
std::atomic<int> g_mostAsked{0};
std::atomic<int> g_starts{0};
std::atomic<bool> g_refuseThreads{false};

void watchThreadStart(int count)
{
    ++g_starts;
    for (int most = g_mostAsked.load(); count > most && !g_mostAsked.compare_exchange_weak(most, count);) {}
    if (g_refuseThreads)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

// libjxl works on the picture's share of threads (LoadOptions::threads),
// never more; threads that the system refuses leave their work to those
// that started, down to the caller's own, and the picture is the same.
TEST(JxlThreads, DecodesOnItsShareAndWithoutTheThreadsItCannotHave)
{
    // 768x512: six groups of 256x256 for the runner to share out.
    QImage noise(768, 512, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, qRgb((x * 7 + y * 3) % 256, (x * y) % 251, (x ^ y) % 256));
    QString errors;
    const QByteArray jxl = encodeWith(QStringLiteral("cjxl"), args({"{in}", "{out}", "-d", "1", "-e", "3"}), noise,
                                      QStringLiteral("a.jxl"), &errors);
    ASSERT_FALSE(jxl.isEmpty()) << errors.toStdString();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.jxl"));
    ASSERT_TRUE(mozario::test::writeFile(path, jxl));

    mozario::imaging::setThreadStartHook(watchThreadStart);
    const auto load = [&path](int threads) {
        g_mostAsked = 0;
        g_starts = 0;
        mozario::imaging::LoadOptions options;
        options.threads = threads;
        return loadPicture(path, options).image();
    };
    const QImage alone = load(1);
    EXPECT_EQ(g_starts, 0) << "a share of one thread started more";
    ASSERT_EQ(alone.size(), noise.size());
    for (const int share : {2, 3}) {
        SCOPED_TRACE(share);
        EXPECT_EQ(load(share), alone);
        EXPECT_EQ(g_mostAsked, share - 1) << "the threads besides the caller's";
    }
    g_refuseThreads = true;
    const QImage refused = load(4);
    g_refuseThreads = false;
    mozario::imaging::setThreadStartHook(nullptr);
    EXPECT_GT(g_starts, 0);
    EXPECT_EQ(refused, alone) << "without the threads it asked for";
}

} // namespace
