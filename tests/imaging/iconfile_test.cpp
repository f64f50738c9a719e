// The icon file reader (imaging/formats/iconfile.h): each bitmap depth, with
// and without its AND mask, and PNG entries decoded as Qt's own ICO reader
// decodes them, save where Qt's reader draws an entry otherwise than Pillow
// and Windows (each such row says how); the structure it reads (sizes from
// the entries' own headers, the largest entry, cut-off files, an .icns
// file's elements and masks, its old 1-bit and JPEG 2000 images); and the
// loader and the estimate, which go by it.
#include "imaging/estimate.h"
#include "imaging/failure.h"
#include "imaging/formats/iconfile.h"
#include "imaging/formats/jpeg2000.h"
#include "imaging/loader.h"
#include "imaging/reasons.h"

#include "fixtures.h"
#include "tests/support/encodertools.h"

#include <QBuffer>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace mozario::imaging {
namespace {

using detail::IconData;
using detail::IconFile;
using detail::IconFileEntry;

void le16(QByteArray& b, std::uint32_t v)
{
    b.append(static_cast<char>(v & 0xFF)).append(static_cast<char>((v >> 8) & 0xFF));
}

void le32(QByteArray& b, std::uint32_t v)
{
    le16(b, v & 0xFFFF);
    le16(b, v >> 16);
}

void be32(QByteArray& b, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        b.append(static_cast<char>((v >> shift) & 0xFF));
}

// A bitmap entry written here byte by byte: `side` x `side` pixels of
// `bits`, the colour of each pixel `colour(x, y)` (for 8 bits or less an
// index into `table`), the mask bits `masked(x, y)`, written or left out.
struct Bitmap {
    int side = 16;
    int bits = 32;
    std::vector<QRgb> table;
    std::function<std::uint32_t(int, int)> colour;
    std::function<bool(int, int)> masked = [](int, int) { return false; };
    bool withMask = true;
};

QByteArray bitmapData(const Bitmap& b)
{
    QByteArray d;
    le32(d, 40);
    le32(d, static_cast<std::uint32_t>(b.side));
    le32(d, static_cast<std::uint32_t>(2 * b.side));
    le16(d, 1);
    le16(d, static_cast<std::uint32_t>(b.bits));
    for (int i = 0; i < 6; ++i)
        le32(d, i == 4 ? static_cast<std::uint32_t>(b.table.size()) : 0); // biClrUsed at 32
    for (QRgb c : b.table)
        d.append(static_cast<char>(qBlue(c)))
            .append(static_cast<char>(qGreen(c)))
            .append(static_cast<char>(qRed(c)))
            .append('\0');
    const int planeRow = (b.side * b.bits + 31) / 32 * 4;
    for (int y = b.side - 1; y >= 0; --y) {
        QByteArray row(planeRow, '\0');
        for (int x = 0; x < b.side; ++x) {
            const std::uint32_t v = b.colour(x, y);
            if (b.bits >= 24) {
                for (int k = 0; k < b.bits / 8; ++k)
                    row[x * b.bits / 8 + k] = static_cast<char>((v >> (8 * k)) & 0xFF); // B, G, R (, A)
            } else {
                const int perByte = 8 / b.bits;
                row[x / perByte] = static_cast<char>(row[x / perByte] | (v << (8 - b.bits * (x % perByte + 1))));
            }
        }
        d.append(row);
    }
    if (!b.withMask)
        return d;
    const int maskRow = (b.side + 31) / 32 * 4;
    for (int y = b.side - 1; y >= 0; --y) {
        QByteArray row(maskRow, '\0');
        for (int x = 0; x < b.side; ++x) {
            if (b.masked(x, y))
                row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
        }
        d.append(row);
    }
    return d;
}

struct Record {
    int side = 16;
    int planes = 1; // a cursor's hot spot x
    int bits = 32; // and y
    QByteArray data;
};

QByteArray iconFile(const std::vector<Record>& records, int type = 1)
{
    QByteArray f;
    le16(f, 0);
    le16(f, static_cast<std::uint32_t>(type));
    le16(f, static_cast<std::uint32_t>(records.size()));
    auto offset = static_cast<std::uint32_t>(6 + 16 * records.size());
    for (const Record& r : records) {
        f.append(static_cast<char>(r.side & 0xFF)).append(static_cast<char>(r.side & 0xFF)).append('\0').append('\0');
        le16(f, static_cast<std::uint32_t>(r.planes));
        le16(f, static_cast<std::uint32_t>(r.bits));
        le32(f, static_cast<std::uint32_t>(r.data.size()));
        le32(f, offset);
        offset += static_cast<std::uint32_t>(r.data.size());
    }
    for (const Record& r : records)
        f.append(r.data);
    return f;
}

QImage qtReads(const QByteArray& file)
{
    QBuffer buffer;
    buffer.setData(file);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "ico");
    return reader.read().convertToFormat(QImage::Format_ARGB32);
}

QImage oursReads(const QByteArray& file)
{
    const IconFile icon = detail::parseIconFile(file);
    EXPECT_EQ(icon.entries.size(), 1u);
    if (icon.entries.empty())
        return {};
    return detail::decodeIconEntry(icon.entries.front(), file);
}

std::uint32_t bgr(int r, int g, int b)
{
    return static_cast<std::uint32_t>(b | (g << 8) | (r << 16));
}

std::uint32_t bgra(int r, int g, int b, int a)
{
    return bgr(r, g, b) | (static_cast<std::uint32_t>(a) << 24);
}

// How Qt's reader draws a row's entry beside ours.
enum class QtDraws {
    Same, // pixel for pixel (a transparent pixel's colour aside)
    OpaqueUnderMask, // 24 bits: Qt leaves out the mask; Pillow and Windows draw it
    Premultiplied, // 32 bits: Qt rounds the colours through premultiplied alpha; Pillow and Windows keep them
    Transparent, // 32 bits of alpha 0: Qt (and Pillow) take it transparent; Windows draws it through its mask
};

TEST(IconFileDecoder, EachDepthAsQtsReaderDecodesIt)
{
    const auto checkered = [](int x, int y) { return (x + 2 * y) % 5 == 0; };
    const auto none = [](int, int) { return false; };
    std::vector<QRgb> grey(256);
    for (int i = 0; i < 256; ++i)
        grey[static_cast<std::size_t>(i)] = qRgb(i, 255 - i, i / 2);
    const std::vector<QRgb> sixteen(grey.begin(), grey.begin() + 16);
    const std::vector<QRgb> two = {qRgb(200, 10, 10), qRgb(10, 10, 200)};
    struct Case {
        const char* name;
        Bitmap bitmap;
        QtDraws qt;
    };
    const std::vector<Case> cases = {
        {"1 bit",
         {20, 1, two, [](int x, int y) { return static_cast<std::uint32_t>((x ^ y) & 1); }, checkered},
         QtDraws::Same},
        {"4 bits",
         {20, 4, sixteen, [](int x, int y) { return static_cast<std::uint32_t>((x + y) % 16); }, checkered},
         QtDraws::Same},
        {"8 bits",
         {24, 8, grey, [](int x, int y) { return static_cast<std::uint32_t>((x * 11 + y) % 256); }, checkered},
         QtDraws::Same},
        {"8 bits of 12 colours",
         {16, 8, std::vector<QRgb>(grey.begin(), grey.begin() + 12),
          [](int x, int y) { return static_cast<std::uint32_t>((x + y) % 12); }, checkered},
         QtDraws::Same},
        {"24 bits, nothing masked",
         {20, 24, {}, [](int x, int y) { return bgr(x * 9, y * 9, 77); }, none},
         QtDraws::Same},
        {"24 bits masked",
         {20, 24, {}, [](int x, int y) { return bgr(x * 9, y * 9, 77); }, checkered},
         QtDraws::OpaqueUnderMask},
        {"32 bits of alpha 0 and 255",
         {20,
          32,
          {},
          [](int x, int y) { return bgra(x * 9, y * 9, 5, (x + y) % 3 == 0 ? 0 : 255); },
          [](int x, int y) { return (x + y) % 3 == 0; }},
         QtDraws::Same},
        {"32 bits without a mask, as Pillow writes it",
         {16, 32, {}, [](int x, int y) { return bgra(x * 9, y * 9, 5, x < 4 ? 0 : 255); }, none, false},
         QtDraws::Same},
        {"32 bits of partial alpha",
         {20, 32, {}, [](int x, int y) { return bgra(100, 50 + y, 3, 7 + 12 * x); }, none},
         QtDraws::Premultiplied},
        {"32 bits of alpha 0 with a mask",
         {20, 32, {}, [](int x, int y) { return bgr(x * 9, y * 9, 77); }, checkered},
         QtDraws::Transparent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bitmap& b = c.bitmap;
        for (int type : {1, 2}) {
            const QByteArray file
                = iconFile({{b.side, type == 2 ? 3 : 1, type == 2 ? 4 : b.bits, bitmapData(b)}}, type);
            const QImage qt = qtReads(file);
            const QImage ours = oursReads(file);
            ASSERT_FALSE(qt.isNull());
            ASSERT_EQ(ours.format(), QImage::Format_ARGB32);
            ASSERT_EQ(ours.size(), qt.size());
            for (int y = 0; y < b.side; ++y) {
                for (int x = 0; x < b.side; ++x) {
                    const QRgb q = qt.pixel(x, y);
                    const QRgb o = ours.pixel(x, y);
                    const std::uint32_t stored = b.colour(x, y);
                    const QRgb colour = b.bits <= 8 ? b.table[stored] : (0xFF000000u | stored);
                    SCOPED_TRACE(testing::Message() << x << "," << y << " ours " << std::hex << o << " Qt's " << q);
                    switch (c.qt) {
                    case QtDraws::Same:
                        ASSERT_EQ(qAlpha(o), qAlpha(q));
                        if (qAlpha(o) != 0) {
                            ASSERT_EQ(o, q);
                        }
                        break;
                    case QtDraws::OpaqueUnderMask:
                        ASSERT_EQ(q, colour);
                        ASSERT_EQ(o, b.masked(x, y) ? 0u : colour);
                        break;
                    case QtDraws::Premultiplied: {
                        // Ours: the colour as stored. Qt's: within its rounding.
                        ASSERT_EQ(o, static_cast<QRgb>(stored));
                        const int slack = 255 / qAlpha(o) + 1;
                        ASSERT_EQ(qAlpha(q), qAlpha(o));
                        ASSERT_LE(std::abs(qRed(q) - qRed(o)), slack);
                        ASSERT_LE(std::abs(qGreen(q) - qGreen(o)), slack);
                        ASSERT_LE(std::abs(qBlue(q) - qBlue(o)), slack);
                        break;
                    }
                    case QtDraws::Transparent:
                        ASSERT_EQ(qAlpha(q), 0);
                        ASSERT_EQ(o, b.masked(x, y) ? 0u : colour);
                        break;
                    }
                }
            }
        }
    }
}

TEST(IconFileDecoder, PngEntriesAsQtsReaderAndThePngAlone)
{
    QImage image(40, 40, QImage::Format_ARGB32);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            image.setPixel(x, y, qRgba(x * 6, y * 6, 90, x < 5 ? 0 : 255));
    const QByteArray png = test::encoded(image, "png");
    const QByteArray file = iconFile({{40, 1, 32, png}});
    const IconFile icon = detail::parseIconFile(file);
    ASSERT_EQ(icon.entries.size(), 1u);
    EXPECT_EQ(icon.entries[0].data, IconData::Png);
    EXPECT_EQ(icon.entries[0].size, QSize(40, 40));
    const QImage ours = detail::decodeIconEntry(icon.entries[0], file);
    EXPECT_TRUE(test::samePixels(ours, qtReads(file)));
    EXPECT_TRUE(test::samePixels(ours, image));
}

// Where an entry cannot be decoded, why.
TEST(IconFileDecoder, WhatCannotBeDecodedAndWhy)
{
    const Bitmap sound{16, 8, std::vector<QRgb>(4, qRgb(1, 2, 3)), [](int, int) { return 1u; }};
    QByteArray pastTable
        = bitmapData(Bitmap{16, 8, std::vector<QRgb>(4, qRgb(1, 2, 3)), [](int x, int) { return x < 8 ? 1u : 200u; }});
    QByteArray sevenBits = bitmapData(sound);
    sevenBits[14] = 7;
    QByteArray noMask = bitmapData(sound);
    noMask.chop(4);
    const QByteArray cut = iconFile({{16, 1, 8, bitmapData(sound)}}).left(300);
    struct Case {
        const char* name;
        QByteArray file;
        QString reason; // empty: decoded
    };
    const Case cases[] = {
        {"an index past the colour table (transparent black)", iconFile({{16, 1, 8, pastTable}}), {}},
        {"7 bits a pixel", iconFile({{16, 1, 8, sevenBits}}), reasons::damaged(u"ICO")},
        {"an 8-bit mask cut short", iconFile({{16, 1, 8, noMask}}, 2), reasons::damaged(u"CUR")},
        {"an entry cut off with the file", cut, reasons::cutOff()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const IconFile icon = detail::parseIconFile(c.file);
        ASSERT_EQ(icon.entries.size(), 1u);
        if (c.reason.isEmpty()) {
            const QImage image = detail::decodeIconEntry(icon.entries[0], c.file);
            EXPECT_EQ(image.pixel(3, 3), qRgb(1, 2, 3));
            EXPECT_EQ(image.pixel(12, 3), 0u);
            continue;
        }
        try {
            detail::decodeIconEntry(icon.entries[0], c.file);
            ADD_FAILURE() << "decoded";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.reason(), c.reason);
        }
    }
}

// The sizes of the entries are their own headers', the picture is the
// largest of them, and the loader and the estimate go by that.
TEST(IconFileStructure, SizesFromTheEntriesOwnHeaders)
{
    const Bitmap small{16, 32, {}, [](int, int) { return bgra(255, 0, 0, 255); }};
    const Bitmap large{48, 32, {}, [](int, int) { return bgra(0, 255, 0, 255); }};
    // A PNG that claims 100000 x 100000: too large a picture.
    QByteArray huge = test::encoded(test::filled(8, 8, qRgb(1, 2, 3)), "png");
    huge[16] = 0;
    huge[17] = 0x01;
    huge[18] = static_cast<char>(0x86);
    huge[19] = static_cast<char>(0xA0);
    huge.replace(20, 4, huge.mid(16, 4));
    struct Case {
        const char* name;
        QByteArray file;
        std::vector<QSize> sizes;
        int largest;
    };
    const Case cases[] = {
        // The directory says 48 of the small one and 16 of the large one.
        {"directory sizes that lie",
         iconFile({{48, 1, 32, bitmapData(small)}, {16, 1, 32, bitmapData(large)}}),
         {QSize(16, 16), QSize(48, 48)},
         1},
        {"equal sizes: the first",
         iconFile({{48, 1, 32, bitmapData(large)}, {48, 1, 32, bitmapData(large)}}),
         {QSize(48, 48), QSize(48, 48)},
         0},
        {"a header that tells nothing",
         iconFile({{16, 1, 32, bitmapData(small)}, {16, 1, 32, QByteArray(30, '\x01')}}),
         {QSize(16, 16), QSize()},
         0},
        {"a PNG of its own size",
         iconFile({{16, 1, 32, bitmapData(small)}, {0, 1, 32, huge}}),
         {QSize(16, 16), QSize(100000, 100000)},
         1},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const IconFile icon = detail::parseIconFile(c.file);
        std::vector<QSize> sizes;
        for (const IconFileEntry& e : icon.entries)
            sizes.push_back(e.size);
        EXPECT_EQ(sizes, c.sizes);
        EXPECT_EQ(detail::largestIconEntry(icon), c.largest);

        const QString path = dir.filePath(QStringLiteral("a.ico"));
        ASSERT_TRUE(test::writeFile(path, c.file));
        EXPECT_EQ(estimatePeak(path, LoadOptions{}).size, c.sizes[static_cast<std::size_t>(c.largest)]);
        if (tooLarge(c.sizes[static_cast<std::size_t>(c.largest)])) {
            EXPECT_THROW(loadPicture(path), Failure);
            continue;
        }
        const Picture picture = loadPicture(path);
        EXPECT_EQ(picture.type(), Picture::Type::Icon);
        EXPECT_EQ(picture.image().size(), c.sizes[static_cast<std::size_t>(c.largest)]);
    }
}

// A file that ends before its directory or its entries is cut off; one of
// no image it can read is damaged. The loader tells which, of the files
// that Qt's ICO reader, which tells their format, takes for icon files (it
// looks at the directory and the first record).
TEST(IconFileStructure, CutOffAndDamagedFiles)
{
    const Bitmap sound{16, 32, {}, [](int, int) { return bgra(9, 9, 9, 255); }};
    const QByteArray good = iconFile({{16, 1, 32, bitmapData(sound)}, {16, 1, 32, bitmapData(sound)}});
    const QByteArray noSize = iconFile({{16, 1, 32, QByteArray(60, '\xFF')}}); // a width of -1
    struct Case {
        const char* name;
        QByteArray file;
        bool cutOff;
        int largest; // the entry that is decoded; -1: none
        QString reason;
    };
    const Case cases[] = {
        {"cut inside the directory", good.left(20), true, -1, reasons::unsupportedFormat()},
        {"cut before the images", good.left(38), true, -1, reasons::cutOff()},
        {"cut inside the first image", good.left(100), true, 0, reasons::cutOff()},
        {"no entry", iconFile({}), false, -1, reasons::unsupportedFormat()},
        {"no header that tells a size", noSize, false, -1, reasons::damaged(u"ICO")},
        {"a cursor of no header that tells a size", iconFile({{16, 1, 32, QByteArray(60, '\xFF')}}, 2), false, -1,
         reasons::damaged(u"CUR")},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const IconFile icon = detail::parseIconFile(c.file);
        EXPECT_EQ(detail::iconFileCutOff(icon), c.cutOff);
        EXPECT_EQ(detail::largestIconEntry(icon), c.largest);
        const QString path = dir.filePath(QStringLiteral("x.ico"));
        ASSERT_TRUE(test::writeFile(path, c.file));
        try {
            loadPicture(path);
            ADD_FAILURE() << "loaded";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.reason(), c.reason);
        }
    }
}

// An .icns file's elements: the walk and where it stops, which elements are
// images, and each legacy RGB image's mask.
TEST(IconFileStructure, IcnsElementsAndMasks)
{
    auto element = [](const char* type, const QByteArray& data) {
        QByteArray e(type, 4);
        be32(e, static_cast<std::uint32_t>(data.size() + 8));
        return e + data;
    };
    auto icns = [](const QByteArray& elements, std::uint32_t length = 0) {
        QByteArray f("icns");
        be32(f, length != 0 ? length : static_cast<std::uint32_t>(elements.size() + 8));
        return f + elements;
    };
    const QByteArray rgb16 = QByteArray("\xFF\x10\xFB\x10", 4) + QByteArray("\xFF\x20\xFB\x20", 4)
        + QByteArray("\xFF\x30\xFB\x30", 4); // 256 bytes of each channel
    const QByteArray mask16(256, '\x80');
    {
        const QByteArray file
            = icns(element("TOC ", QByteArray(16, '\0')) + element("name", "x") + element("s8mk", mask16.left(10))
                   + element("is32", rgb16) + element("s8mk", mask16) + element("il32", rgb16) + element("zzzz", "?"));
        const IconFile icon = detail::parseIconFile(file);
        EXPECT_EQ(icon.type, detail::IconFileType::Icns);
        EXPECT_EQ(icon.walkEnd, detail::IcnsWalkEnd::Whole);
        ASSERT_EQ(icon.elements.size(), 7u);
        std::vector<bool> known;
        std::vector<bool> images;
        for (const detail::IcnsElement& e : icon.elements) {
            known.push_back(e.known);
            images.push_back(e.entry.has_value());
        }
        EXPECT_EQ(known, (std::vector<bool>{true, true, true, true, true, true, false}));
        EXPECT_EQ(images, (std::vector<bool>{false, false, true, true, true, true, false}));
        ASSERT_EQ(icon.entries.size(), 4u);
        // is32 takes the first 16-pixel mask, which is short: no mask; il32
        // has none of its side.
        EXPECT_EQ(icon.entries[1].data, IconData::Rgb);
        EXPECT_EQ(icon.entries[1].maskLength, 0u);
        EXPECT_EQ(icon.entries[3].maskLength, 0u);
        const QImage opaque = detail::decodeIconEntry(icon.entries[1], file);
        EXPECT_EQ(opaque.pixel(5, 5), qRgba(0x10, 0x20, 0x30, 255));
    }
    {
        const QByteArray file = icns(element("s8mk", mask16) + element("is32", rgb16));
        const IconFile icon = detail::parseIconFile(file);
        ASSERT_EQ(icon.entries.size(), 2u);
        EXPECT_EQ(icon.entries[1].maskOffset, icon.entries[0].offset);
        EXPECT_EQ(icon.entries[1].maskLength, 256u);
        EXPECT_EQ(detail::decodeIconEntry(icon.entries[1], file).pixel(5, 5), qRgba(0x10, 0x20, 0x30, 0x80));
        EXPECT_EQ(icon.entries[1].size, QSize(16, 16));
        EXPECT_FALSE(icon.entries[0].size.isValid()); // a mask is no picture
        EXPECT_EQ(detail::largestIconEntry(icon), 1);
    }
    struct Walk {
        const char* name;
        QByteArray file;
        detail::IcnsWalkEnd end;
        std::uint64_t at;
    };
    const QByteArray one = element("is32", rgb16);
    const auto after = static_cast<std::uint32_t>(8 + one.size()); // where the second element starts
    const Walk walks[] = {
        {"a header cut", icns(one + "ic0"), detail::IcnsWalkEnd::HeaderCut, after},
        {"an element shorter than its header", icns(one + QByteArray("ic04\0\0\0\4", 8)), detail::IcnsWalkEnd::TooShort,
         after},
        {"an element past the end", icns(one + QByteArray("ic04\0\0\1\0", 8)), detail::IcnsWalkEnd::PastEnd, after},
        {"an element past the header's length", icns(one + one, after + 4), detail::IcnsWalkEnd::HeaderCut, after},
    };
    for (const Walk& w : walks) {
        SCOPED_TRACE(w.name);
        const IconFile icon = detail::parseIconFile(w.file);
        EXPECT_EQ(icon.walkEnd, w.end);
        EXPECT_EQ(icon.stopOffset, w.at);
        EXPECT_EQ(icon.entries.size(), 1u);
    }
}

// The images of the oldest .icns types: a 1-bit image with its mask in one
// element, and JPEG 2000 (opj_compress's own files), sized by its
// codestream's header, decoded, and the picture of the file when it is the
// largest image.
TEST(IconFileStructure, OldIcnsImages)
{
    auto element = [](const char* type, const QByteArray& data) {
        QByteArray e(type, 4);
        be32(e, static_cast<std::uint32_t>(data.size() + 8));
        return e + data;
    };
    auto icns = [](const QByteArray& elements) {
        QByteArray f("icns");
        be32(f, static_cast<std::uint32_t>(elements.size() + 8));
        return f + elements;
    };
    // ics#: rows of 0xF0 0x0F (black, white, white, black in fours), and a
    // mask that leaves the first row out.
    QByteArray ics;
    for (int y = 0; y < 16; ++y)
        ics += QByteArray("\xF0\x0F", 2);
    ics += QByteArray(2, '\0') + QByteArray(30, '\xFF');
    QImage art(64, 48, QImage::Format_ARGB32);
    for (int y = 0; y < art.height(); ++y) {
        for (int x = 0; x < art.width(); ++x)
            art.setPixel(x, y, qRgba(x * 4, y * 5, 200 - x, 40 + 3 * y));
    }
    QString errors;
    const QByteArray jp2 = test::encodeWith(
        QStringLiteral("opj_compress"),
        {QStringLiteral("-i"), QStringLiteral("{in}"), QStringLiteral("-o"), QStringLiteral("{out}")}, art,
        QStringLiteral("art.jp2"), &errors);
    ASSERT_FALSE(jp2.isEmpty()) << errors.toStdString();
    // The same JP2 with a box of 1 MiB before its codestream: its header lies
    // past what is read for the size.
    const qsizetype codestream = jp2.indexOf("jp2c") - 4;
    QByteArray far;
    be32(far, static_cast<std::uint32_t>(detail::kIcnsJpeg2000HeadBytes + 8));
    far = jp2.left(codestream) + far + "xml " + QByteArray(detail::kIcnsJpeg2000HeadBytes, ' ') + jp2.mid(codestream);
    ASSERT_EQ(detail::jpeg2000Size(reinterpret_cast<const unsigned char*>(far.constData()),
                                   static_cast<std::size_t>(far.size())),
              art.size())
        << "no JPEG 2000 file";

    const QByteArray file = icns(element("ics#", ics) + element("ic08", jp2) + element("ic09", far)
                                 + element("ICN#", QByteArray(255, '\xFF')));
    const IconFile icon = detail::parseIconFile(file);
    ASSERT_EQ(icon.entries.size(), 4u);
    EXPECT_EQ(icon.entries[0].data, IconData::OneBit);
    EXPECT_EQ(icon.entries[0].size, QSize(16, 16));
    EXPECT_EQ(icon.entries[1].data, IconData::Jpeg2000);
    EXPECT_EQ(icon.entries[1].size, art.size());
    EXPECT_EQ(icon.entries[1].jpeg2000Bits, 32);
    EXPECT_EQ(icon.entries[2].data, IconData::Jpeg2000);
    EXPECT_FALSE(icon.entries[2].size.isValid());
    EXPECT_EQ(detail::largestIconEntry(icon), 1);

    const QImage oneBit = detail::decodeIconEntry(icon.entries[0], file);
    EXPECT_EQ(oneBit.pixel(0, 0), 0u) << "left out by the mask";
    EXPECT_EQ(oneBit.pixel(0, 1), qRgb(0, 0, 0));
    EXPECT_EQ(oneBit.pixel(4, 1), qRgb(255, 255, 255));
    EXPECT_EQ(oneBit.pixel(12, 1), qRgb(0, 0, 0));
    EXPECT_TRUE(test::samePixels(detail::decodeIconEntry(icon.entries[1], file), art));
    for (const std::size_t damaged : {std::size_t{2}, std::size_t{3}}) {
        SCOPED_TRACE(damaged);
        try {
            detail::decodeIconEntry(icon.entries[damaged], file);
            ADD_FAILURE() << "decoded";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.reason(), reasons::damaged(u"ICNS"));
        }
    }

    // The loader and the estimate take the JPEG 2000 image, the largest.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("old.icns"));
    ASSERT_TRUE(test::writeFile(path, file));
    EXPECT_EQ(estimatePeak(path, LoadOptions{}).size, art.size());
    const Picture picture = loadPicture(path);
    EXPECT_EQ(picture.type(), Picture::Type::Icon);
    EXPECT_TRUE(test::samePixels(picture.image(), art));
}

} // namespace
} // namespace mozario::imaging
