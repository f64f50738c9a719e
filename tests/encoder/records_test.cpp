// The record readers (iconrecords.h) on whole files that the icon writer
// wrote: every record of an icon and of a cursor of every entry format read
// back with the fields the layout gives it, the colour tables as the
// palettes they were written from. (Each reader against its writer alone is
// proved at compile time.)
#include "encoder/colors16.h"
#include "encoder/iconfile.h"
#include "encoder/iconrecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace mozario {
namespace {

using detail::ByteReader;

// The reader of the `size` bytes at `offset` of `file`.
ByteReader readerAt(const std::vector<std::uint8_t>& file, std::size_t offset, std::size_t size)
{
    // An EXPECT, since the fatal ASSERT forms compile only in functions that return void; subspan
    // itself requires the range to lie within the file.
    EXPECT_LE(offset + size, file.size());
    return ByteReader(std::span(file).subspan(offset, size));
}

TEST(IconRecords, EveryRecordOfAWrittenFileReadsBack)
{
    Palette palette;
    buildPalette(palette);
    // Only begins like a PNG: nothing here decodes it, the entry's bytes are compared as they
    // stand.
    const std::vector<std::uint8_t> pngBytes = {0x89, 'P', 'N', 'G', 1, 2, 3};
    struct Expected {
        EntryFormat format;
        int side;
        std::uint16_t planes; // icon
        std::uint16_t bits;
        HotSpot hotSpot; // cursor
    };
    // In the order the directory lists them: the largest first.
    const std::vector<Expected> expected = {{EntryFormat::Png, 256, 1, 32, {200, 3}},
                                            {EntryFormat::Rgba32, 40, 1, 32, {39, 0}},
                                            {EntryFormat::Colors16, 24, 1, 4, {0, 23}},
                                            {EntryFormat::Palette256, 16, 1, 8, {5, 6}}};
    for (IconFileType type : {IconFileType::Icon, IconFileType::Cursor}) {
        SCOPED_TRACE(type == IconFileType::Icon ? "icon" : "cursor");
        std::vector<IconEntry> entries;
        // Entries go in smallest first (16, 24, 40, 256), the reverse of the expected directory,
        // so the test passes only if the writer does the ordering.
        for (auto it = expected.rbegin(); it != expected.rend(); ++it) {
            // The pixel values are not compared below, only the headers, colour tables and sizes.
            const IconPixels pixels(it->side, 0x00AA55);
            IconEntry e = it->format == EntryFormat::Png ? IconEntry::pngImage(it->side, pngBytes)
                : it->format == EntryFormat::Rgba32      ? IconEntry::rgba32(pixels)
                : it->format == EntryFormat::Colors16    ? IconEntry::colors16(pixels)
                                                         : IconEntry::palette256(pixels, palette);
            // Set for icons too: there the directory must still hold planes and bit count, so a
            // hot spot that leaked into an icon would show.
            e.hotSpot = it->hotSpot;
            entries.push_back(std::move(e));
        }
        const std::vector<std::uint8_t> file = encodeIconFile(entries, type);

        ByteReader head = readerAt(file, 0, kIconDirBytes);
        // The 4 is the number of rows in `expected` and has to change with them.
        EXPECT_EQ(detail::readIconDir(head), (IconDir{0, static_cast<std::uint16_t>(type), 4}));
        // Image data starts behind the whole directory: 6 + 4 * 16 = 70 for the first entry.
        std::size_t offset = kIconDirBytes + expected.size() * kIconDirEntryBytes;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const Expected& x = expected[i];
            SCOPED_TRACE(x.side);
            ByteReader at = readerAt(file, kIconDirBytes + i * kIconDirEntryBytes, kIconDirEntryBytes);
            const IconDirEntry record = detail::readIconDirEntry(at);
            const bool png = x.format == EntryFormat::Png;
            const std::size_t bytes = png ? pngBytes.size() : bitmapEntryBytes(x.format, x.side);
            IconDirEntry want;
            // The fields are one byte wide, so a side of 256 is stored as 0.
            want.bWidth = want.bHeight = static_cast<std::uint8_t>(x.side == 256 ? 0 : x.side);
            want.bColorCount = x.format == EntryFormat::Colors16 ? 16 : 0;
            // A cursor keeps its hot spot in the two fields where an icon has planes and bit
            // count: the side-40 entry reads 39 and 0 as a cursor, 1 and 32 as an icon.
            want.wPlanes = type == IconFileType::Cursor ? static_cast<std::uint16_t>(x.hotSpot.x) : x.planes;
            want.wBitCount = type == IconFileType::Cursor ? static_cast<std::uint16_t>(x.hotSpot.y) : x.bits;
            want.dwBytesInRes = static_cast<std::uint32_t>(bytes);
            want.dwImageOffset = static_cast<std::uint32_t>(offset);
            EXPECT_EQ(record, want);

            if (png) {
                EXPECT_TRUE(
                    std::equal(pngBytes.begin(), pngBytes.end(), file.begin() + static_cast<std::ptrdiff_t>(offset)));
            } else {
                ByteReader info = readerAt(file, offset, kBitmapInfoHeaderBytes);
                BitmapInfoHeader header;
                header.biSize = kBitmapInfoHeaderBytes;
                header.biWidth = x.side;
                // The height counts the colour plane and the mask stacked on it, so side 24 gives
                // 48.
                header.biHeight = 2 * x.side;
                header.biPlanes = 1;
                header.biBitCount = x.bits;
                // Leaves out the header and the colour table. For side 24 at 4 bits, with rows
                // padded to 4 bytes: 24 * 12 + 24 * 4 = 384.
                header.biSizeImage = static_cast<std::uint32_t>(planeBytes(x.format, x.side) + maskBytes(x.side));
                EXPECT_EQ(detail::readBitmapInfoHeader(info), header);
                // The colour table: the palette the entry was written with.
                const std::size_t colours = colorTableEntries(x.format);
                // One reader serves the whole table, each read going on where the last one ended.
                // The 32-bit entry must have a count of 0, or its bytes would be held against the
                // 16-colour palette.
                ByteReader table = readerAt(file, offset + kBitmapInfoHeaderBytes, colours * kRgbQuadBytes);
                for (std::size_t c = 0; c < colours; ++c) {
                    const RgbQuad quad = detail::readRgbQuad(table);
                    if (x.format == EntryFormat::Palette256) {
                        ASSERT_EQ(quad, palette.palQuads[c]) << c;
                    } else {
                        const ColorValue v = kIco16Palette[c];
                        ASSERT_EQ(quad,
                                  (RgbQuad{static_cast<std::uint8_t>(blueOf(v)), static_cast<std::uint8_t>(greenOf(v)),
                                           static_cast<std::uint8_t>(redOf(v)), 0}))
                            << c;
                    }
                }
            }
            // Entries must follow one another without gaps, in directory order, for the next
            // dwImageOffset to match.
            offset += bytes;
        }
        // The last entry has to end exactly at the end of the file, with no bytes left over.
        EXPECT_EQ(offset, file.size());
    }
}

} // namespace
} // namespace mozario
