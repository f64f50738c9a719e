// The X cursor and animated cursor writers (xcursorfile.h, anifile.h): a
// written file read back with the record readers beside the writers, every
// offset the layout gives, the premultiplied pixels, the jiffies, and what
// each writer refuses.
#include "encoder/anifile.h"
#include "encoder/xcursorfile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace mozario {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The alpha of pixel i is i * 37 mod 256. As 37 is odd, the first 256 pixels take every alpha
// value once, so a side of 16 or more puts all of them, 0 and 255 included, through the
// premultiplying.
XcursorImage imageOf(int nominal, int side, HotSpot hot, std::uint32_t delay)
{
    XcursorImage image;
    image.nominal = nominal;
    image.pixels = IconPixels(side, rgbColor(0xFF, 0x80, 0x01));
    for (std::size_t i = 0; i < image.pixels.alpha.size(); ++i)
        image.pixels.alpha[i] = static_cast<std::uint8_t>(i * 37 % 256);
    image.hotSpot = hot;
    image.delay = delay;
    return image;
}

// Positions of the returned reader count from `offset`, not from the start of the file. `offset`
// must not exceed the file's size, and the file must stay alive while it is read.
detail::ByteReader readerAt(const Bytes& file, std::size_t offset)
{
    return detail::ByteReader(std::span<const std::uint8_t>(file).subspan(offset));
}

TEST(XcursorFile, EveryChunkIsWhereItsTocEntrySaysWithItsFieldsAndPremultipliedPixels)
{
    // Two images share the nominal size 24, so their entries have equal subtypes and differ only
    // in position.
    const std::vector<XcursorImage> images
        = {imageOf(24, 24, {2, 4}, 70), imageOf(24, 24, {2, 4}, 30), imageOf(48, 48, {5, 8}, 70)};
    const Bytes file = encodeXcursorFile(images);

    detail::ByteReader in = readerAt(file, 0);
    const XcursorHeader header = detail::readXcursorHeader(in);
    EXPECT_EQ(header, (XcursorHeader{kXcursorMagic, 16, 0x10000, 3}));
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "Xcur");
    // Chunks follow the table of contents without a gap. With a 16-byte header and 12-byte entries
    // the first starts at 52, the second at 52 + 36 + 24 * 24 * 4 = 2392 and the third at 4732.
    std::size_t expectedPosition = kXcursorHeaderBytes + 3 * kXcursorTocEntryBytes;
    std::size_t end = 0;
    for (std::size_t i = 0; i < images.size(); ++i) {
        SCOPED_TRACE(i);
        const XcursorTocEntry entry = detail::readXcursorTocEntry(in);
        const auto side = static_cast<std::uint32_t>(images[i].pixels.side);
        EXPECT_EQ(entry,
                  (XcursorTocEntry{0xFFFD0002u, static_cast<std::uint32_t>(images[i].nominal),
                                   static_cast<std::uint32_t>(expectedPosition)}));
        // A second reader for the chunk leaves `in` standing at the next entry.
        detail::ByteReader chunk = readerAt(file, entry.position);
        const XcursorImageHeader h = detail::readXcursorImageHeader(chunk);
        EXPECT_EQ(h,
                  (XcursorImageHeader{36, 0xFFFD0002u, entry.subtype, 1, side, side,
                                      static_cast<std::uint32_t>(images[i].hotSpot.x),
                                      static_cast<std::uint32_t>(images[i].hotSpot.y), images[i].delay}));
        for (std::size_t p = 0; p < images[i].pixels.alpha.size(); ++p) {
            const std::uint32_t a = images[i].pixels.alpha[p];
            // Adding 127 before dividing by 255 rounds to nearest. Pixel 1 has alpha 37: red gives
            // 37, green (4736 + 127) / 255 = 19 and blue 164 / 255 = 0, so the word is 0x25251300.
            const std::uint32_t want = (a << 24) | (((0xFF * a + 127) / 255) << 16) | (((0x80 * a + 127) / 255) << 8)
                | ((0x01 * a + 127) / 255);
            ASSERT_EQ(chunk.u32(), want) << p;
        }
        expectedPosition += 36 + side * side * 4;
        end = entry.position + chunk.position();
    }
    // Nothing may follow the last chunk.
    EXPECT_EQ(end, file.size());
}

TEST(XcursorFile, RefusesWhatNoReaderTakes)
{
    struct Case {
        const char* what;
        std::vector<XcursorImage> images;
    };
    // Alpha drops to 1023 entries while the side still asks for 32 * 32 = 1024.
    XcursorImage shortTable = imageOf(32, 32, {0, 0}, 0);
    shortTable.pixels.alpha.pop_back();
    // Coordinates in a side of 32 run from 0 to 31, so a hot spot at 32 is the first one past the
    // edge.
    const std::vector<Case> cases = {
        {"no image", {}},
        {"hot spot right of the image", {imageOf(32, 32, {32, 0}, 0)}},
        {"hot spot below the image", {imageOf(32, 32, {0, 32}, 0)}},
        {"negative hot spot", {imageOf(32, 32, {-1, 0}, 0)}},
        {"no nominal size", {imageOf(0, 32, {0, 0}, 0)}},
        {"pixel tables of the wrong size", {shortTable}},
    };
    for (const Case& c : cases)
        EXPECT_THROW(encodeXcursorFile(c.images), IconShapeError) << c.what;
}

TEST(AniFile, ChunksInOrderWithTheirLengthsAndEveryFrameWholeAndPadded)
{
    // The odd lengths 3 and 1 need a pad byte, the even length 4 does not.
    const std::vector<AniFrame> frames = {{{1, 2, 3}, 6}, {{4, 5, 6, 7}, 2}, {{8}, 12}};
    const Bytes file = encodeAniFile(frames, {48, 32});

    detail::ByteReader in = readerAt(file, 0);
    // The RIFF length leaves out its own 8 header bytes: 142 - 8 = 134 here. Reads advance `in`,
    // so the checks must stay in file order.
    EXPECT_EQ(detail::readRiffChunkHeader(in), (RiffChunkHeader{kRiffId, static_cast<std::uint32_t>(file.size() - 8)}));
    EXPECT_EQ(in.u32(), kAconForm);
    EXPECT_EQ(detail::readRiffChunkHeader(in), (RiffChunkHeader{kAnihId, 36}));
    EXPECT_EQ(detail::readAniHeader(in), (AniHeader{36, 3, 3, 48, 48, 32, 1, 6, 3}));
    EXPECT_EQ(detail::readRiffChunkHeader(in), (RiffChunkHeader{kRateId, 12}));
    EXPECT_EQ(in.u32(), 6u);
    EXPECT_EQ(in.u32(), 2u);
    EXPECT_EQ(in.u32(), 12u);
    EXPECT_EQ(detail::readRiffChunkHeader(in), (RiffChunkHeader{kSeqId, 12}));
    for (std::uint32_t step = 0; step < 3; ++step)
        EXPECT_EQ(in.u32(), step);
    // fram's data: its name, then each frame's chunk padded to an even length.
    EXPECT_EQ(detail::readRiffChunkHeader(in), (RiffChunkHeader{kListId, 4 + (8 + 4) + (8 + 4) + (8 + 2)}));
    EXPECT_EQ(in.u32(), kFramForm);
    for (const AniFrame& frame : frames) {
        // The chunk's own length is the unpadded 3, 4 or 1, while the pad byte counts towards the
        // enclosing LIST length of 4 + 12 + 12 + 10 = 38.
        EXPECT_EQ(detail::readRiffChunkHeader(in),
                  (RiffChunkHeader{kIconId, static_cast<std::uint32_t>(frame.cursor.size())}));
        for (std::uint8_t b : frame.cursor)
            EXPECT_EQ(in.u8(), b);
        if (frame.cursor.size() % 2 != 0) {
            EXPECT_EQ(in.u8(), 0);
        }
    }
    EXPECT_EQ(in.position(), file.size());
}

TEST(AniFile, JiffiesAreMillisecondsRoundedToNearestAndAtLeastOne)
{
    // A jiffy is 1/60 second, so 25 ms is 1.5 and rounds up to 2, while 8 ms is 0.48, which would
    // round to 0 but is raised to 1.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> cases = {
        {0, 1}, {1, 1}, {8, 1}, {9, 1}, {25, 2}, {30, 2}, {42, 3}, {50, 3}, {60, 4}, {100, 6}, {1000, 60},
    };
    for (const auto& [ms, jiffies] : cases)
        EXPECT_EQ(jiffiesOf(ms), jiffies) << ms;
}

TEST(AniFile, RefusesNoFrameAFrameWithoutBytesAndAFrameOfNoTime)
{
    EXPECT_THROW(encodeAniFile({}, {32, 8}), std::invalid_argument);
    const std::vector<AniFrame> empty = {{{}, 6}};
    EXPECT_THROW(encodeAniFile(empty, {32, 8}), std::invalid_argument);
    // A time of 0 set directly in a frame is refused, not raised to 1 as jiffiesOf does with 0 ms.
    const std::vector<AniFrame> timeless = {{{1, 2}, 0}};
    EXPECT_THROW(encodeAniFile(timeless, {32, 8}), std::invalid_argument);
}

} // namespace
} // namespace mozario
