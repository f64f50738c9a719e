#include "encoder/iconfile.h"

#include "encoder/ico16.h"
#include "filebytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace mozario {
namespace {

using test::fieldAt;

constexpr std::size_t kFirstImage = kIconDirBytes + kIconDirEntryBytes; // of a one-entry file

Palette fixedPalette()
{
    Palette p;
    buildPalette(p);
    return p;
}

// White, with one red pixel at (x, y) that is transparent (alpha 0) and one
// blue, half-transparent pixel right of it.
IconPixels markedPixels(int side, int x, int y)
{
    IconPixels p(side, 0xFFFFFF);
    p.colors[p.index(x, y)] = 0x0000FF;
    p.alpha[p.index(x, y)] = 0;
    p.colors[p.index(x + 1, y)] = 0xFF0000;
    p.alpha[p.index(x + 1, y)] = 128;
    return p;
}

IconEntry entryOf(EntryFormat format, IconPixels pixels, const Palette& palette)
{
    switch (format) {
    case EntryFormat::Palette256:
        return IconEntry::palette256(std::move(pixels), palette);
    case EntryFormat::Colors16:
        return IconEntry::colors16(std::move(pixels));
    default:
        return IconEntry::rgba32(std::move(pixels));
    }
}

// Every bitmap format at sides whose rows need padding (20, 40 and the
// 4-bit 24) and at the edges 16 and 256: the directory, the header, the row
// strides, and the byte and bit of one pixel in the plane and the mask. In
// every format the transparent pixel is black in the colour plane.
TEST(IconFileTest, BitmapEntriesOfEverySide)
{
    const Palette palette = fixedPalette();
    struct Case {
        EntryFormat format;
        int side;
        std::size_t planeRow; // bytes of one plane row
        std::size_t maskRow;
    };
    const Case cases[] = {
        {EntryFormat::Palette256, 16, 16, 4},  {EntryFormat::Palette256, 20, 20, 4},
        {EntryFormat::Palette256, 40, 40, 8},  {EntryFormat::Palette256, 256, 256, 32},
        {EntryFormat::Colors16, 16, 8, 4},     {EntryFormat::Colors16, 20, 12, 4},
        {EntryFormat::Colors16, 24, 12, 4},    {EntryFormat::Colors16, 40, 20, 8},
        {EntryFormat::Colors16, 256, 128, 32}, {EntryFormat::Rgba32, 16, 64, 4},
        {EntryFormat::Rgba32, 20, 80, 4},      {EntryFormat::Rgba32, 48, 192, 8},
        {EntryFormat::Rgba32, 256, 1024, 32},
    };
    for (const Case& c : cases) {
        const int bits = bitCountOf(c.format);
        SCOPED_TRACE(testing::Message() << bits << "-bit, side " << c.side);
        // The marked pixel: column 9 (second mask byte, bit 0x40), row 2 from the top.
        const int x = 9;
        const int y = 2;
        const std::vector<IconEntry> entries = {entryOf(c.format, markedPixels(c.side, x, y), palette)};
        const std::vector<std::uint8_t> file = encodeIconFile(entries, IconFileType::Icon);

        const std::size_t table = colorTableEntries(c.format) * 4;
        const std::size_t plane = c.planeRow * static_cast<std::size_t>(c.side);
        const std::size_t mask = c.maskRow * static_cast<std::size_t>(c.side);
        ASSERT_EQ(file.size(), kFirstImage + 40 + table + plane + mask);

        const std::uint32_t stored = c.side == 256 ? 0 : static_cast<std::uint32_t>(c.side);
        EXPECT_EQ(fieldAt(file, 2, 2), 1u);
        EXPECT_EQ(fieldAt(file, 4, 2), 1u);
        EXPECT_EQ(fieldAt(file, 6, 1), stored);
        EXPECT_EQ(fieldAt(file, 7, 1), stored);
        EXPECT_EQ(fieldAt(file, 8, 1), c.format == EntryFormat::Colors16 ? 16u : 0u);
        EXPECT_EQ(fieldAt(file, 10, 2), c.format == EntryFormat::Palette256 ? 0u : 1u);
        EXPECT_EQ(fieldAt(file, 12, 2), c.format == EntryFormat::Palette256 ? 0u : static_cast<std::uint32_t>(bits));
        EXPECT_EQ(fieldAt(file, 14, 4), file.size() - kFirstImage);
        EXPECT_EQ(fieldAt(file, 18, 4), kFirstImage);

        const std::size_t h = kFirstImage;
        EXPECT_EQ(fieldAt(file, h, 4), 40u);
        EXPECT_EQ(fieldAt(file, h + 4, 4), static_cast<std::uint32_t>(c.side));
        EXPECT_EQ(fieldAt(file, h + 8, 4), static_cast<std::uint32_t>(2 * c.side));
        EXPECT_EQ(fieldAt(file, h + 14, 2), static_cast<std::uint32_t>(bits));
        EXPECT_EQ(fieldAt(file, h + 20, 4), plane + mask);

        const std::size_t planeAt = h + 40 + table;
        const std::size_t maskAt = planeAt + plane;
        const std::size_t fileRow = static_cast<std::size_t>(c.side - 1 - y);
        // The mask: exactly the transparent pixel's bit; the padding stays 0.
        for (std::size_t i = maskAt; i < file.size(); ++i)
            ASSERT_EQ(file[i], i == maskAt + fileRow * c.maskRow + 1 ? 0x40 : 0) << "mask byte " << i - maskAt;

        const std::size_t row = planeAt + fileRow * c.planeRow;
        switch (c.format) {
        case EntryFormat::Palette256:
            EXPECT_EQ(file[row + 9], 0); // red under the mask: index 0
            EXPECT_EQ(file[row + 10], 252); // blue
            EXPECT_EQ(file[row + 8], 255);
            break;
        case EntryFormat::Colors16:
            EXPECT_EQ(file[row + 4], 0xF0); // (8, y) white, (9, y) transparent: index 0
            EXPECT_EQ(file[row + 5], 0xCF); // (10, y) blue, (11, y) white
            break;
        default: {
            const std::vector<std::uint8_t> transparent(file.begin() + static_cast<std::ptrdiff_t>(row + 36),
                                                        file.begin() + static_cast<std::ptrdiff_t>(row + 44));
            EXPECT_EQ(transparent, (std::vector<std::uint8_t>{0, 0, 0, 0, 0xFF, 0, 0, 128}));
            EXPECT_EQ(fieldAt(file, row + 32, 4), 0xFFFFFFFFu);
            break;
        }
        }
        // Row padding of the plane is zero.
        for (std::size_t r = 0; r < static_cast<std::size_t>(c.side); ++r) {
            const std::size_t used = (static_cast<std::size_t>(c.side) * static_cast<std::size_t>(bits) + 7) / 8;
            for (std::size_t i = used; i < c.planeRow; ++i)
                ASSERT_EQ(file[planeAt + r * c.planeRow + i], 0) << "row " << r << " byte " << i;
        }
    }
}

// Several entries: the directory lists them largest first whatever order
// they come in, offsets run back to back, PNG bytes go in as they are, and a
// cursor holds its hot spots where an icon holds planes and bit depth (1 and
// 8 for the 256-colour entry, which gives 0 and 0 only in a file of its own).
TEST(IconFileTest, DirectoryOfSeveralEntriesAndCursors)
{
    const Palette palette = fixedPalette();
    const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 1, 2, 3};
    std::vector<IconEntry> entries;
    entries.push_back(IconEntry::rgba32(IconPixels(16, 0x123456)));
    entries.push_back(IconEntry::pngImage(256, png));
    entries.push_back(IconEntry::rgba32(IconPixels(48, 0x123456)));
    entries.push_back(IconEntry::palette256(IconPixels(32, 0x123456), palette));
    const int expectedSides[] = {256, 48, 32, 16};
    const HotSpot hotSpots[] = {{8, 15}, {1, 2}, {24, 47}, {16, 16}}; // for 16, 256, 48, 32
    for (std::size_t i = 0; i < entries.size(); ++i)
        entries[i].hotSpot = hotSpots[i];
    const HotSpot expectedHotSpots[] = {{1, 2}, {24, 47}, {16, 16}, {8, 15}};

    for (IconFileType type : {IconFileType::Icon, IconFileType::Cursor}) {
        SCOPED_TRACE(type == IconFileType::Icon ? "icon" : "cursor");
        const std::vector<std::uint8_t> file = encodeIconFile(entries, type);
        EXPECT_EQ(fieldAt(file, 2, 2), static_cast<std::uint32_t>(type));
        EXPECT_EQ(fieldAt(file, 4, 2), 4u);
        std::size_t offset = 6 + 4 * 16;
        for (std::size_t i = 0; i < 4; ++i) {
            const std::size_t d = 6 + 16 * i;
            const int side = expectedSides[i];
            EXPECT_EQ(fieldAt(file, d, 1), side == 256 ? 0u : static_cast<std::uint32_t>(side)) << i;
            EXPECT_EQ(fieldAt(file, d + 12, 4), offset) << i;
            if (type == IconFileType::Cursor) {
                EXPECT_EQ(fieldAt(file, d + 4, 2), static_cast<std::uint32_t>(expectedHotSpots[i].x)) << i;
                EXPECT_EQ(fieldAt(file, d + 6, 2), static_cast<std::uint32_t>(expectedHotSpots[i].y)) << i;
            } else {
                EXPECT_EQ(fieldAt(file, d + 4, 2), 1u) << i;
                EXPECT_EQ(fieldAt(file, d + 6, 2), side == 32 ? 8u : 32u) << i;
            }
            const std::size_t length = fieldAt(file, d + 8, 4);
            if (side == 256) {
                EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + static_cast<std::ptrdiff_t>(offset),
                                                    file.begin() + static_cast<std::ptrdiff_t>(offset + length)),
                          png);
            } else {
                EXPECT_EQ(fieldAt(file, offset + 4, 4), static_cast<std::uint32_t>(side)) << i;
            }
            offset += length;
        }
        EXPECT_EQ(offset, file.size());
    }
}

TEST(IconFileTest, EntriesThatCannotBeWrittenAreRefused)
{
    IconPixels shortAlpha(32, 0);
    shortAlpha.alpha.pop_back();
    IconEntry hotSpotOutside = IconEntry::rgba32(IconPixels(16, 0));
    hotSpotOutside.hotSpot = {16, 0};
    struct Case {
        const char* name;
        std::vector<IconEntry> entries;
        IconFileType type;
    };
    std::vector<Case> cases;
    cases.push_back({"no entry", {}, IconFileType::Icon});
    cases.push_back({"side 15", {IconEntry::rgba32(IconPixels(15, 0))}, IconFileType::Icon});
    cases.push_back({"side 257", {IconEntry::colors16(IconPixels(257, 0))}, IconFileType::Icon});
    cases.push_back({"pixels not matching", {IconEntry::rgba32(shortAlpha)}, IconFileType::Icon});
    cases.push_back({"empty PNG", {IconEntry::pngImage(256, {})}, IconFileType::Icon});
    cases.push_back({"256 colours without palette", {IconEntry::colors16(IconPixels(16, 0))}, IconFileType::Icon});
    cases.back().entries.back().format = EntryFormat::Palette256;
    cases.push_back({"hot spot outside", {hotSpotOutside}, IconFileType::Cursor});
    for (const Case& c : cases)
        EXPECT_THROW(encodeIconFile(c.entries, c.type), IconShapeError) << c.name;
    // The same hot spot means nothing in an icon.
    EXPECT_NO_THROW(encodeIconFile(std::vector<IconEntry>{hotSpotOutside}, IconFileType::Icon));
}

} // namespace
} // namespace mozario
