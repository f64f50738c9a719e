/*
 * Checks the 16-colour icon encoder byte by byte against a fixed layout: headers, colour table,
 * colour plane, then mask. The tests build a pixel grid and a mask, pass both to encodeIco16 and
 * read the result through fieldAt, indexAt or plain offsets. Expected bytes are written out by
 * hand, so a change of layout, nearest-colour choice or mask handling shows up here. Colour values
 * hold red in their low byte.
 */
#include "encoder/ico16.h"

#include "filebytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <vector>

namespace mozario {
namespace {

using test::fieldAt;
using test::HeaderField;

// The sum of the parts: 6 + 16 bytes of directory, 40 of bitmap header, 64 of colour table, 512 of
// colour plane and 128 of mask.
static_assert(std::tuple_size_v<Ico16File> == 766, "a 16-colour icon file is always 766 bytes");

// The headers take 62 bytes and the table 16 * 4, so the plane begins at 126 and the mask at 126 +
// 32 * 16 = 638.
constexpr std::size_t kPlane = 126;
constexpr std::size_t kMask = 638;

PixelGrid filled(ColorValue c)
{
    PixelGrid g;
    g.values.fill(c);
    return g;
}

PixelMask noMask()
{
    PixelMask m{};
    m.fill(false);
    return m;
}

// The colour-plane index of pixel (x, y): bottom row first, 16 bytes a row,
// the left pixel of each pair in the high nibble.
unsigned indexAt(const Ico16File& file, int x, int y)
{
    const std::uint8_t b = file[kPlane + static_cast<std::size_t>((31 - y) * 16 + x / 2)];
    return x % 2 == 0 ? b >> 4 : b & 0x0Fu;
}

TEST(Ico16Test, HeaderFieldsAtTheirOffsets)
{
    // dwBytesInRes is 40 + 64 + 512 + 128 = 744. biSizeImage counts plane and mask, 512 + 128 =
    // 640, and biHeight is twice the side because the bitmap holds both.
    const HeaderField fields[] = {
        {0, 2, 0, "idReserved"},       {2, 2, 1, "idType"},           {4, 2, 1, "idCount"},
        {6, 1, 32, "bWidth"},          {7, 1, 32, "bHeight"},         {8, 1, 16, "bColorCount"},
        {9, 1, 0, "bReserved"},        {10, 2, 1, "wPlanes"},         {12, 2, 4, "wBitCount"},
        {14, 4, 744, "dwBytesInRes"},  {18, 4, 22, "dwImageOffset"},  {22, 4, 40, "biSize"},
        {26, 4, 32, "biWidth"},        {30, 4, 64, "biHeight"},       {34, 2, 1, "biPlanes"},
        {36, 2, 4, "biBitCount"},      {38, 4, 0, "biCompression"},   {42, 4, 640, "biSizeImage"},
        {46, 4, 0, "biXPelsPerMeter"}, {50, 4, 0, "biYPelsPerMeter"}, {54, 4, 0, "biClrUsed"},
        {58, 4, 0, "biClrImportant"},
    };
    const Ico16File file = encodeIco16(filled(0x0000FF), noMask());
    for (const HeaderField& f : fields)
        EXPECT_EQ(fieldAt(file, f.offset, f.size), f.value) << f.name << " at " << f.offset;
}

TEST(Ico16Test, ColourTableIsTheStandardSixteenAsQuads)
{
    const std::vector<std::uint8_t> expected = {
        0x00, 0x00, 0x00, 0, 0x00, 0x00, 0x80, 0, 0x00, 0x80, 0x00, 0, 0x00, 0x80, 0x80, 0,
        0x80, 0x00, 0x00, 0, 0x80, 0x00, 0x80, 0, 0x80, 0x80, 0x00, 0, 0xC0, 0xC0, 0xC0, 0,
        0x80, 0x80, 0x80, 0, 0x00, 0x00, 0xFF, 0, 0x00, 0xFF, 0x00, 0, 0x00, 0xFF, 0xFF, 0,
        0xFF, 0x00, 0x00, 0, 0xFF, 0x00, 0xFF, 0, 0xFF, 0xFF, 0x00, 0, 0xFF, 0xFF, 0xFF, 0,
    };
    const Ico16File file = encodeIco16(filled(0), noMask());
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 62, file.begin() + kPlane), expected);
}

TEST(Ico16Test, NibbleOrderAndRowOrder)
{
    // Black maps to index 0, so the plane stays zero except where the five pixels set below land.
    PixelGrid g = filled(0x000000);
    g.at(0, 31) = 0x0000FF; // red 9, high nibble of the first plane byte
    g.at(1, 31) = 0xFF0000; // blue 12, its low nibble
    g.at(30, 0) = 0xFFFFFF; // white 15, high nibble of the last plane byte
    g.at(31, 0) = 0x00FF00; // green 10, its low nibble
    g.at(5, 10) = 0xC0C0C0; // light grey 7, low nibble of byte 126 + 21 * 16 + 2
    const Ico16File file = encodeIco16(g, noMask());
    EXPECT_EQ(file[126], 0x9C);
    EXPECT_EQ(file[637], 0xFA);
    EXPECT_EQ(file[464], 0x07);
    // The five pixels share three bytes; a fourth non-zero byte would mean that a pixel was also
    // written somewhere else.
    const auto nonZero
        = std::count_if(file.begin() + kPlane, file.begin() + kMask, [](std::uint8_t b) { return b != 0; });
    EXPECT_EQ(nonZero, 3);
}

TEST(Ico16Test, NearestOfTheSixteen)
{
    struct Case {
        ColorValue color;
        unsigned index;
    };
    // Grey 40 lies 3 * 40 * 40 = 4800 from black but 3 * 88 * 88 = 23232 from grey 128, hence
    // index 0. The last case sets a bit above the low 24, which must not count: 0xFFFF00 alone
    // gives 14.
    const Case cases[] = {
        {0x000000, 0},
        {0x0000FF, 9},
        {0xFFFFFF, 15},
        {0xC0C0C0, 7},
        {0x808080, 8},
        {rgbColor(100, 100, 100), 8},
        {rgbColor(250, 240, 10), 11},
        {rgbColor(0, 0, 100), 4},
        {rgbColor(150, 10, 140), 5},
        {rgbColor(40, 40, 40), 0},
        {rgbColor(200, 200, 210), 7},
        {0x01FFFF00, 14},
    };
    for (const Case& c : cases) {
        const Ico16File file = encodeIco16(filled(c.color), noMask());
        for (int y = 0; y < kIconSide; ++y)
            for (int x = 0; x < kIconSide; ++x)
                ASSERT_EQ(indexAt(file, x, y), c.index) << "0x" << std::hex << c.color;
    }
}

TEST(Ico16Test, MaskedPixelsTakeIndexZeroAndTheirBit)
{
    PixelMask mask = noMask();
    const std::pair<int, int> masked[] = {{0, 0}, {9, 31}, {31, 31}, {17, 4}};
    for (const auto& [x, y] : masked)
        mask[PixelGrid::index(x, y)] = true;
    // White has index 15, so the index 0 of a masked pixel cannot come from its colour.
    const Ico16File file = encodeIco16(filled(0xFFFFFF), mask);

    std::vector<std::uint8_t> expectedMask(kMaskBytes, 0);
    expectedMask[124] = 0x80; // (0, 0): top row is the last file row
    expectedMask[1] = 0x40; // (9, 31)
    expectedMask[3] = 0x01; // (31, 31)
    // File row 31 - 4 = 27 at 4 bytes a row, byte 17 / 8 = 2 in it, and bit 0x80 >> (17 % 8) =
    // 0x40.
    expectedMask[4 * 27 + 2] = 0x40; // (17, 4)
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + kMask, file.end()), expectedMask);

    for (int y = 0; y < kIconSide; ++y) {
        for (int x = 0; x < kIconSide; ++x) {
            const bool isMasked = mask[PixelGrid::index(x, y)];
            ASSERT_EQ(indexAt(file, x, y), isMasked ? 0u : 15u) << "pixel (" << x << ", " << y << ")";
        }
    }
}

} // namespace
} // namespace mozario
