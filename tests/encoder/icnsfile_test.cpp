// The .icns writer (icnsfile.h): the run-length code and its decoder, the
// records of a written file read back with the record readers
// (icnsrecords.h), each element's data as the layout gives it, and what the
// writer refuses.
#include "encoder/icnsfile.h"
#include "encoder/icnsrecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mozario {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The first 33 bytes of a PNG of `side` x `side`, and a few more: all that
// the writer looks at in the PNG it is given.
Bytes pngHeadOf(int side)
{
    // The signature, the IHDR length 13 and the chunk name make 16 bytes. There is no image data,
    // so the result can be compared byte for byte but not decoded.
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (int i = 0; i < 2; ++i) {
        // Width, then height, each with the most significant byte first: 256 becomes 0, 0, 1, 0.
        for (int shift = 24; shift >= 0; shift -= 8)
            b.push_back(static_cast<std::uint8_t>(side >> shift));
    }
    // The side is repeated after the header, cut to one byte, so the bytes past the first 33 must
    // be copied too for the comparison to hold.
    b.insert(b.end(), {8, 6, 0, 0, 0, 0xDE, 0xAD, 0xBE, 0xEF, static_cast<std::uint8_t>(side), 'x'});
    return b;
}

// side x side pixels of changing colours and alphas, some fully transparent.
IconPixels pixelsOf(int side)
{
    IconPixels p(side, 0);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            p.colors[p.index(x, y)] = rgbColor(x * 7, y * 5, (x + y) % 3 == 0 ? 200 : 17);
            // The three left columns are transparent, and so are scattered pixels such as (8, 8),
            // where 8 * 31 + 8 = 256 wraps to 0. They keep their colours in the table, so a writer
            // that failed to blacken them would be noticed.
            p.alpha[p.index(x, y)] = static_cast<std::uint8_t>(x < 3 ? 0 : (x * 31 + y) % 256);
        }
    }
    return p;
}

// One channel of the pixels as the file holds it: alpha (0), red, green or
// blue; a fully transparent pixel is black.
Bytes channelOf(const IconPixels& p, int which)
{
    Bytes c;
    for (std::size_t i = 0; i < p.colors.size(); ++i) {
        // Colour is dropped wherever alpha is 0: pixel (2, 1) has red 14 in the table but counts
        // as 0 here.
        const ColorValue v = p.alpha[i] == 0 ? 0 : p.colors[i];
        c.push_back(static_cast<std::uint8_t>(which == 0       ? p.alpha[i]
                                                  : which == 1 ? redOf(v)
                                                  : which == 2 ? greenOf(v)
                                                               : blueOf(v)));
    }
    return c;
}

// Whole planes are laid one after another in the order of `which`, not interleaved by pixel: {1,
// 2, 3} gives all reds, then all greens, then all blues.
Bytes channelsOf(const IconPixels& p, std::initializer_list<int> which)
{
    Bytes all;
    for (int w : which) {
        const Bytes c = channelOf(p, w);
        all.insert(all.end(), c.begin(), c.end());
    }
    return all;
}

// The reader of the `size` bytes at `offset` of `file`.
detail::ByteReader readerAt(const Bytes& file, std::size_t offset, std::size_t size)
{
    // The range must lie inside the file, as subspan does not check it; the element walks test the
    // bounds before they call this.
    return detail::ByteReader(std::span<const std::uint8_t>(file).subspan(offset, size));
}

std::string typeName(std::uint32_t type)
{
    const auto b = fourCcBytes(type);
    return std::string(b.begin(), b.end());
}

TEST(IcnsFile, EveryRecordAndEveryElementReadsBack)
{
    std::vector<IcnsImage> images;
    // The sides are chosen for the elements they lead to: 48 has only the old pair ih32 and h8mk,
    // 16 adds ic04, and 32 and 128 also bring in PNG elements.
    for (int side : {16, 32, 48, 128}) {
        IcnsImage image;
        image.side = side;
        image.pixels = pixelsOf(side);
        if (icnsSideTakesPng(side))
            image.png = pngHeadOf(side);
        images.push_back(image);
    }
    const Bytes file = encodeIcnsFile(images, true);
    // The search result is used without a check, so `side` must be one of the four above. The
    // pixels are returned as a copy.
    auto pixels = [&](int side) {
        return std::find_if(images.begin(), images.end(), [side](const IcnsImage& i) { return i.side == side; })
            ->pixels;
    };

    detail::ByteReader head = readerAt(file, 0, kIcnsHeaderBytes);
    EXPECT_EQ(detail::readIcnsHeader(head), (IcnsHeader{kIcnsMagic, static_cast<std::uint32_t>(file.size())}));

    // The elements, walked by their headers.
    struct Element {
        std::string type;
        std::uint32_t length;
        Bytes data;
    };
    std::vector<Element> elements;
    // An element's length includes its 8-byte header, so adding it to `at` reaches the next
    // element. The checks are assertions that stop the test, because a length below 8 would give a
    // reversed data range or no progress, and one past the end would copy bytes outside the file.
    for (std::size_t at = kIcnsHeaderBytes; at < file.size();) {
        ASSERT_LE(at + kIcnsElementHeaderBytes, file.size());
        detail::ByteReader r = readerAt(file, at, kIcnsElementHeaderBytes);
        const IcnsElementHeader h = detail::readIcnsElementHeader(r);
        ASSERT_GE(h.length, kIcnsElementHeaderBytes);
        ASSERT_LE(at + h.length, file.size());
        elements.push_back({typeName(h.type), h.length,
                            Bytes(file.begin() + static_cast<std::ptrdiff_t>(at + kIcnsElementHeaderBytes),
                                  file.begin() + static_cast<std::ptrdiff_t>(at + h.length))});
        at += h.length;
    }
    std::vector<std::string> types;
    for (const Element& e : elements)
        types.push_back(e.type);
    // The order matters as well as the set: the table of contents comes first, then the old colour
    // and mask pairs by rising side, then the newer types.
    EXPECT_EQ(types,
              (std::vector<std::string>{"TOC ", "is32", "s8mk", "il32", "l8mk", "ih32", "h8mk", "it32", "t8mk", "ic04",
                                        "ic05", "ic11", "ic07"}));

    // The TOC lists every element after it, with its length.
    const Bytes& toc = elements.front().data;
    // The table does not list itself, so 13 elements give 12 entries. Their lengths are those of
    // whole elements, header included.
    ASSERT_EQ(toc.size(), (elements.size() - 1) * kIcnsTocEntryBytes);
    detail::ByteReader tocReader(toc);
    for (std::size_t i = 1; i < elements.size(); ++i) {
        const IcnsTocEntry entry = detail::readIcnsTocEntry(tocReader);
        EXPECT_EQ(typeName(entry.type), elements[i].type);
        EXPECT_EQ(entry.length, elements[i].length) << elements[i].type;
    }

    for (const Element& e : elements) {
        SCOPED_TRACE(e.type);
        const std::optional<IcnsType> type = icnsType(fourCcBytes(fourCc(e.type)));
        if (!type)
            continue; // the TOC
        const IconPixels p = pixels(type->side);
        const std::size_t count = p.colors.size();
        std::span<const std::uint8_t> data = e.data;
        // The expected data is rebuilt from the source pixels. Masks are stored raw, one byte per
        // pixel, while colour planes are run-length coded and must be decoded before they are
        // compared.
        switch (type->data) {
        case IcnsData::Png:
            EXPECT_EQ(e.data, pngHeadOf(type->side));
            break;
        case IcnsData::Mask:
            EXPECT_EQ(e.data, channelOf(p, 0));
            break;
        case IcnsData::Argb: {
            ASSERT_TRUE(std::equal(kIcnsArgbMagic.begin(), kIcnsArgbMagic.end(), data.begin()));
            std::size_t used = 0;
            EXPECT_EQ(unpackIcnsChannels(data.subspan(4), count, 4, &used), channelsOf(p, {0, 1, 2, 3}));
            // `used` counts from after the four magic bytes. Matching it to the rest of the data
            // shows that no bytes trail the fourth channel.
            EXPECT_EQ(used, data.size() - 4);
            break;
        }
        case IcnsData::RgbAfterZeros:
            ASSERT_TRUE(
                std::all_of(data.begin(), data.begin() + kIcnsIt32ZeroBytes, [](std::uint8_t b) { return b == 0; }));
            // Once the leading zeros are skipped, the data has the same form as the other RGB
            // types, so the next case checks it.
            data = data.subspan(kIcnsIt32ZeroBytes);
            [[fallthrough]];
        case IcnsData::Rgb: {
            std::size_t used = 0;
            EXPECT_EQ(unpackIcnsChannels(data, count, 3, &used), channelsOf(p, {1, 2, 3}));
            EXPECT_EQ(used, data.size());
            break;
        }
        case IcnsData::OneBitWithMask:
            ADD_FAILURE() << "a type that is read only was written";
            break;
        }
    }
}

TEST(IcnsFile, TheRunLengthCodeDecodesToWhatWasCoded)
{
    // The lengths 130 and 131 lie on either side of the longest repeat one code can hold, and 300
    // needs several.
    std::vector<Bytes> channels = {
        {5}, {7, 7, 7}, {7, 7, 7, 7, 1, 2, 7, 7}, Bytes(130, 4), Bytes(131, 4), Bytes(300, 9),
    };
    Bytes literals; // 128 and more bytes with no run of 3
    // Bytes two apart always differ, which rules out a run of three. At most 128 bytes fit in one
    // literal run, so 300 must be split.
    for (int i = 0; i < 300; ++i)
        literals.push_back(static_cast<std::uint8_t>(i % 2 == 0 ? i : i * 3));
    channels.push_back(literals);
    Bytes mixed;
    // Blocks of seven equal bytes alternate with fourteen changing ones, so the code has to switch
    // between repeats and literals many times.
    for (int i = 0; i < 1000; ++i)
        mixed.push_back(static_cast<std::uint8_t>((i / 7) % 3 == 0 ? 200 : (i * 37) % 251));
    channels.push_back(mixed);
    for (const Bytes& channel : channels) {
        SCOPED_TRACE(channel.size());
        const Bytes code = packIcnsChannel(channel);
        std::size_t used = 0;
        EXPECT_EQ(unpackIcnsChannels(code, channel.size(), 1, &used), channel);
        EXPECT_EQ(used, code.size());
        // Three channels coded one after another decode as three planes.
        Bytes three = code;
        // Nothing separates the channels in the code, so the decoder has to find each boundary
        // from the pixel count alone.
        three.insert(three.end(), code.begin(), code.end());
        three.insert(three.end(), code.begin(), code.end());
        Bytes planes = channel;
        planes.insert(planes.end(), channel.begin(), channel.end());
        planes.insert(planes.end(), channel.begin(), channel.end());
        EXPECT_EQ(unpackIcnsChannels(three, channel.size(), 3), planes);
    }
    // A repeat of n bytes is coded as 0x80 + n - 3 and the value, a literal run of n as n - 1 and
    // the bytes. Four 7s give 0x81, 7. The last two 7s are too short for a repeat and stay in the
    // literal run of four, coded 3.
    EXPECT_EQ(packIcnsChannel(Bytes{7, 7, 7, 7, 1, 2, 7, 7}), (Bytes{0x81, 7, 3, 1, 2, 7, 7}));
    // 300 splits into 130 + 130 + 40, and 0x80 + 40 - 3 = 0xA5.
    EXPECT_EQ(packIcnsChannel(Bytes(300, 9)), (Bytes{0xFF, 9, 0xFF, 9, 0xA5, 9}));
}

TEST(IcnsFile, ABrokenCodeDecodesToNothing)
{
    struct Case {
        const char* name;
        Bytes code;
        std::size_t pixels;
        int channels;
    };
    // A channel here holds 4 pixels. 0x03 announces four literals but two follow, 0x04 announces
    // five, and 0x82 repeats five times. In the last case the first channel is complete and the
    // second gets one byte of four; even then no partial result is returned.
    const Case cases[] = {
        {"no code", {}, 4, 1},
        {"a literal run cut short", {0x03, 1, 2}, 4, 1},
        {"a literal run past the channel", {0x04, 1, 2, 3, 4, 5}, 4, 1},
        {"a repeat past the channel", {0x82, 9}, 4, 1},
        {"a repeat without its byte", {0x81}, 4, 1},
        {"the second channel missing", {0x81, 9, 0x00, 9}, 4, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(unpackIcnsChannels(c.code, c.pixels, c.channels), std::nullopt) << c.name;
}

TEST(IcnsFile, NoCodeIsAsLongAsTheRawDataAndTheWriterRefusesBadImages)
{
    // An image whose code would be exactly as long as the raw RGB (as 16 x 16
    // x 3 bytes) is coded longer, so that no reader takes it for raw.
    IcnsImage image;
    image.side = 16;
    image.pixels = IconPixels(16, 0);
    // The three channels of a pixel are equal, and steps of 37 modulo 251 (0, 37, 74 and on to
    // 222, 8) never give two equal neighbours, so the colour table offers no runs to shorten.
    for (std::size_t i = 0; i < image.pixels.colors.size(); ++i)
        image.pixels.colors[i] = static_cast<ColorValue>((i * 37) % 251 * 0x010101);
    const Bytes file = encodeIcnsFile(std::span(&image, 1), true);
    int elements = 0;
    for (std::size_t at = kIcnsHeaderBytes; at + kIcnsElementHeaderBytes <= file.size(); ++elements) {
        detail::ByteReader r = readerAt(file, at, kIcnsElementHeaderBytes);
        const IcnsElementHeader h = detail::readIcnsElementHeader(r);
        const std::uint32_t data = h.length - static_cast<std::uint32_t>(kIcnsElementHeaderBytes);
        // For 16 x 16 pixels these are 768 bytes of raw RGB and 1024 of raw ARGB. The check covers
        // all elements, the table of contents and the mask too.
        EXPECT_NE(data, 16u * 16u * 3u) << typeName(h.type);
        EXPECT_NE(data, 16u * 16u * 4u) << typeName(h.type);
        at += h.length;
    }
    EXPECT_EQ(elements, 4); // the TOC, is32, s8mk, ic04

    // Takes the images by value, so each call can pass a short list built on the spot.
    auto refused = [](std::vector<IcnsImage> images, bool legacy) {
        EXPECT_THROW(encodeIcnsFile(images, legacy), IconShapeError);
    };
    refused({}, false);
    IcnsImage wrongSide = image;
    wrongSide.side = 20;
    refused({wrongSide}, true);
    IcnsImage legacyOnly = image;
    legacyOnly.side = 48;
    refused({legacyOnly}, false);
    IcnsImage noPng;
    noPng.side = 256;
    refused({noPng}, false);
    IcnsImage otherPng = noPng;
    // The only change from the image before is a PNG whose header says 128 while `side` says 256,
    // so the writer has to compare the two.
    otherPng.png = pngHeadOf(128);
    refused({otherPng}, false);
    // Two images of one side would claim the same element types.
    refused({image, image}, false);
}

} // namespace
} // namespace mozario
