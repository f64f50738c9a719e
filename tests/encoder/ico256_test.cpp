#include "encoder/ico256.h"

#include "filebytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <tuple>

namespace mozario {
namespace {

using test::fieldAt;
using test::HeaderField;

static_assert(std::tuple_size_v<Ico256File> == 2238, "a 256-colour icon file is always 2238 bytes");

constexpr std::size_t kPlane = 1086;
constexpr std::size_t kMask = 2110;

PixelGrid filled(ColorValue c)
{
    PixelGrid g;
    g.values.fill(c);
    return g;
}

// A grid in which every pixel has a colour of its own.
PixelGrid varied()
{
    PixelGrid g;
    for (int y = 0; y < kIconSide; ++y)
        for (int x = 0; x < kIconSide; ++x)
            g.at(x, y) = rgbColor(x * 8, y * 8, (x * 3 + y * 5) % 256);
    return g;
}

class Ico256Test : public ::testing::Test {
protected:
    void SetUp() override { buildPalette(m_palette); }

    Ico256File encode(const PixelGrid& g, std::optional<ColorValue> transparent) const
    {
        return encodeIco256(g, transparent, m_palette);
    }

    Palette m_palette;
};

TEST_F(Ico256Test, HeaderFieldsAtTheirOffsets)
{
    const HeaderField fields[] = {
        {0, 2, 0, "idReserved"},       {2, 2, 1, "idType"},           {4, 2, 1, "idCount"},
        {6, 1, 32, "bWidth"},          {7, 1, 32, "bHeight"},         {8, 1, 0, "bColorCount"},
        {9, 1, 0, "bReserved"},        {10, 2, 0, "wPlanes"},         {12, 2, 0, "wBitCount"},
        {14, 4, 2216, "dwBytesInRes"}, {18, 4, 22, "dwImageOffset"},  {22, 4, 40, "biSize"},
        {26, 4, 32, "biWidth"},        {30, 4, 64, "biHeight"},       {34, 2, 1, "biPlanes"},
        {36, 2, 8, "biBitCount"},      {38, 4, 0, "biCompression"},   {42, 4, 1152, "biSizeImage"},
        {46, 4, 0, "biXPelsPerMeter"}, {50, 4, 0, "biYPelsPerMeter"}, {54, 4, 0, "biClrUsed"},
        {58, 4, 0, "biClrImportant"},
    };
    const Ico256File file = encode(varied(), 0xC0C0C0);
    for (const HeaderField& f : fields)
        EXPECT_EQ(fieldAt(file, f.offset, f.size), f.value) << f.name << " at " << f.offset;
}

TEST_F(Ico256Test, ColourTableIsThePaletteQuads)
{
    const Ico256File file = encode(varied(), std::nullopt);
    for (std::size_t i = 0; i < kPaletteSize; ++i) {
        const RgbQuad& q = m_palette.palQuads[i];
        const std::size_t at = 62 + 4 * i;
        EXPECT_EQ(file[at], q.rgbBlue) << "entry " << i;
        EXPECT_EQ(file[at + 1], q.rgbGreen) << "entry " << i;
        EXPECT_EQ(file[at + 2], q.rgbRed) << "entry " << i;
        EXPECT_EQ(file[at + 3], 0) << "entry " << i;
    }
}

// One red pixel on white: exactly its colour byte is 249; made transparent,
// exactly its mask bit is set and that byte becomes 0 (black).
TEST_F(Ico256Test, ByteAndBitOfSinglePixels)
{
    struct Case {
        int x, y;
        std::size_t colourByte, maskByte;
        std::uint8_t bit;
    };
    const Case cases[] = {
        {0, 0, 2078, 2234, 0x80}, // top-left
        {31, 0, 2109, 2237, 0x01}, // top-right
        {0, 31, 1086, 2110, 0x80}, // bottom-left
        {31, 31, 1117, 2113, 0x01}, // bottom-right
        {9, 31, 1095, 2111, 0x40},  {8, 5, 1926, 2215, 0x80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pixel (" << c.x << ", " << c.y << ")");
        PixelGrid g = filled(0xFFFFFF);
        g.at(c.x, c.y) = 0x0000FF;
        const Ico256File opaque = encode(g, std::nullopt);
        const Ico256File file = encode(g, 0x0000FF);
        for (std::size_t i = kPlane; i < kMask; ++i) {
            ASSERT_EQ(opaque[i], i == c.colourByte ? 249 : 255) << "byte " << i;
            ASSERT_EQ(file[i], i == c.colourByte ? 0 : 255) << "byte " << i;
        }
        for (std::size_t i = kMask; i < file.size(); ++i)
            ASSERT_EQ(file[i], i == c.maskByte ? c.bit : 0) << "byte " << i;
    }
}

TEST_F(Ico256Test, ColourPlaneIsBottomRowFirstNearestIndexes)
{
    const PixelGrid g = varied();
    const Ico256File file = encode(g, std::nullopt);
    for (int y = 0; y < kIconSide; ++y)
        for (int x = 0; x < kIconSide; ++x)
            ASSERT_EQ(file[kPlane + static_cast<std::size_t>((31 - y) * 32 + x)],
                      nearestColorIndex(g.at(x, y), m_palette.palColors))
                << "pixel (" << x << ", " << y << ")";
}

// The transparent colour changes exactly two things: the mask bits of the
// pixels of that colour, and their colour-plane bytes, which become 0 (black,
// which XOR leaves as it is). The file stays 2238 bytes with the same headers,
// palette and opaque pixels; with no pixel of the colour it is the file
// without one.
TEST_F(Ico256Test, TransparentPixelsTakeIndexZeroAndNothingElseChanges)
{
    PixelGrid some = varied();
    for (int x = 3; x < 20; ++x)
        some.at(x, 7) = 0xC0C0C0; // 17 pixels of light grey, index 7, and (24, 24) has it too
    PixelGrid blacks = varied();
    for (int y = 0; y < 5; ++y)
        blacks.at(30, y) = 0x000000; // 5 pixels of palette colour 0, and (0, 0) is black too
    struct Case {
        const char* name;
        PixelGrid grid;
        std::optional<ColorValue> transparent;
        int maskedPixels;
        int planeBytesChanged; // against the file without a transparent colour
    };
    const Case cases[] = {
        {"no transparent colour", some, std::nullopt, 0, 0},
        {"a colour that no pixel has", some, 0xFFFFFE, 0, 0},
        {"some pixels", some, 0xC0C0C0, 18, 18},
        {"every pixel", filled(rgbColor(127, 127, 127)), rgbColor(127, 127, 127), 1024, 1024},
        {"palette colour 0, black", blacks, 0x000000, 6, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Ico256File opaque = encode(c.grid, std::nullopt);
        const Ico256File file = encode(c.grid, c.transparent);
        ASSERT_EQ(file.size(), 2238u);
        EXPECT_TRUE(std::equal(file.begin(), file.begin() + kPlane, opaque.begin())); // headers, palette

        int masked = 0;
        int changed = 0;
        for (int y = 0; y < kIconSide; ++y) {
            for (int x = 0; x < kIconSide; ++x) {
                const auto row = static_cast<std::size_t>(31 - y);
                const std::size_t at = kPlane + row * 32 + static_cast<std::size_t>(x);
                const bool bit = (file[kMask + row * 4 + static_cast<std::size_t>(x / 8)] >> (7 - x % 8)) & 1;
                const bool transparent = c.transparent && c.grid.at(x, y) == *c.transparent;
                ASSERT_EQ(bit, transparent) << "pixel (" << x << ", " << y << ")";
                ASSERT_EQ(file[at], transparent ? 0 : opaque[at]) << "pixel (" << x << ", " << y << ")";
                masked += bit;
                changed += file[at] != opaque[at];
            }
        }
        EXPECT_EQ(masked, c.maskedPixels);
        EXPECT_EQ(changed, c.planeBytesChanged);
        if (c.maskedPixels == 0) {
            EXPECT_EQ(file, opaque);
            EXPECT_TRUE(std::all_of(file.begin() + kMask, file.end(), [](std::uint8_t b) { return b == 0; }));
        }
        if (c.maskedPixels == 1024) {
            EXPECT_TRUE(
                std::all_of(opaque.begin() + kPlane, opaque.begin() + kMask, [](std::uint8_t b) { return b == 164; }));
            EXPECT_TRUE(
                std::all_of(file.begin() + kPlane, file.begin() + kMask, [](std::uint8_t b) { return b == 0; }));
            EXPECT_TRUE(std::all_of(file.begin() + kMask, file.end(), [](std::uint8_t b) { return b == 0xFF; }));
        }
    }
}

// The mask compares whole values, never palette indexes: a one-off light grey
// maps to entry 7 like light grey itself but stays opaque, and so does a value
// whose low 24 bits are light grey; only the masked pixel's byte becomes 0.
TEST_F(Ico256Test, MaskComparesTheWholeValue)
{
    PixelGrid g = filled(0xFFFFFF);
    g.at(2, 0) = 0xC0C0C0; // mask byte 2234, bit 0x20
    g.at(3, 0) = rgbColor(193, 192, 192); // bit 0x10 of the same byte
    g.at(4, 0) = 0x01C0C0C0; // bit 0x08 of the same byte

    struct Case {
        ColorValue transparent;
        std::uint8_t bits;
        int maskedX;
    };
    const Case cases[] = {{0xC0C0C0, 0x20, 2}, {rgbColor(193, 192, 192), 0x10, 3}, {0x01C0C0C0, 0x08, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "transparent 0x" << std::hex << c.transparent);
        const Ico256File file = encode(g, c.transparent);
        for (int x = 2; x <= 4; ++x)
            EXPECT_EQ(file[2078 + static_cast<std::size_t>(x)], x == c.maskedX ? 0 : 7) << "pixel " << x;
        for (std::size_t i = kMask; i < file.size(); ++i)
            ASSERT_EQ(file[i], i == 2234 ? c.bits : 0) << "byte " << i;
    }
}

TEST_F(Ico256Test, SameInputSameBytesAndNothingCarriesOver)
{
    PixelGrid a = varied();
    a.at(5, 5) = 0xC0C0C0;
    const PixelGrid b = filled(0x00FF00);

    const Ico256File first = encode(a, 0xC0C0C0);
    const Ico256File other = encode(b, 0x00FF00);
    const Ico256File again = encode(a, 0xC0C0C0);

    EXPECT_NE(first, other);
    EXPECT_EQ(first, again);
    EXPECT_TRUE(std::equal(first.begin() + kPlane, first.begin() + kMask, again.begin() + kPlane));
    EXPECT_TRUE(std::equal(first.begin() + kMask, first.end(), again.begin() + kMask));

    // A call right after one whose every record field, plane byte and mask
    // bit differs (all white, all transparent) still writes the same bytes.
    const Ico256File junk = encode(filled(0xFFFFFF), 0xFFFFFF);
    ASSERT_TRUE(std::all_of(junk.begin() + kMask, junk.end(), [](std::uint8_t v) { return v == 0xFF; }));
    const Ico256File afterJunk = encode(a, 0xC0C0C0);
    EXPECT_EQ(afterJunk, first);
    EXPECT_TRUE(std::equal(afterJunk.begin() + kMask, afterJunk.end(), first.begin() + kMask));
    EXPECT_EQ(fieldAt(afterJunk, 42, 4), 1152u); // biSizeImage
    EXPECT_EQ(fieldAt(afterJunk, 58, 4), 0u); // biClrImportant
}

TEST_F(Ico256Test, ValuesOutsideTwentyFourBitsMatchOnTheirLowBits)
{
    PixelGrid g = filled(0x000000);
    g.at(0, 31) = -1; // low bits white
    g.at(1, 31) = 0x7F0000FF; // low bits red
    g.at(2, 31) = 0x01C0C0C0; // low bits light grey
    const Ico256File file = encode(g, 0x7F0000FF);
    EXPECT_EQ(file[1086], 255);
    EXPECT_EQ(file[1087], 0); // transparent
    EXPECT_EQ(file[1088], 7);
    EXPECT_EQ(file[2110], 0x40); // only the 0x7F0000FF pixel is transparent
    EXPECT_EQ(encode(g, std::nullopt)[1087], 249);
}

} // namespace
} // namespace mozario
