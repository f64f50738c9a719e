/*
 * Builds .icns files and packs and unpacks their run-length coded channels. encodeIcnsFile checks
 * every image, then walks kIcnsTypes and has elementData make the bytes of each written type whose
 * side was given. The header and the table of contents come first in the file but hold lengths
 * known only once all elements exist, so these are collected in memory and then written in one
 * pass. Bad images end in an IconShapeError before any output is made, while the unpacker returns
 * nothing for bad code.
 */
#include "encoder/icnsfile.h"

#include "encoder/bytewriter.h"
#include "encoder/pngheader.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <string>

namespace mozario {
namespace {

constexpr std::size_t kArgbMagicBytes = kIcnsArgbMagic.size();
constexpr std::size_t kIt32ZeroBytes = kIcnsIt32ZeroBytes;

[[noreturn]] void shapeError(const std::string& what)
{
    throw IconShapeError(what);
}

// The run-length code of `channel`; the first `singles` bytes each as a
// literal run of its own (a longer code of the same bytes).
void packChannel(std::span<const std::uint8_t> channel, std::size_t singles, std::vector<std::uint8_t>& out)
{
    // The limits follow from the single control byte: 0 to 0x7F stand for 1 to 128 literal bytes,
    // 0x80 to 0xFF for 3 to 130 repeats. A pair would be no shorter as a repeat, so it stays in
    // the literal.
    constexpr std::size_t kMaxLiteral = 128;
    constexpr std::size_t kMinRepeat = 3;
    constexpr std::size_t kMaxRepeat = 130;
    const std::size_t n = channel.size();
    // The length of the run of equal bytes from i, at least 1 and capped at 130, so that a longer
    // run is split over several codes.
    auto repeatAt = [&](std::size_t i) {
        std::size_t run = 1;
        while (i + run < n && run < kMaxRepeat && channel[i + run] == channel[i])
            ++run;
        return run;
    };
    std::size_t i = 0;
    for (; i < std::min(singles, n); ++i) {
        // Control byte 0 announces one literal byte, so each byte coded here costs two.
        out.push_back(0);
        out.push_back(channel[i]);
    }
    while (i < n) {
        const std::size_t run = repeatAt(i);
        if (run >= kMinRepeat) {
            out.push_back(static_cast<std::uint8_t>(0x80 + run - kMinRepeat));
            out.push_back(channel[i]);
            i += run;
            continue;
        }
        std::size_t end = i + 1;
        // The literal grows until a repeat of three or more begins. For 5 5 7 7 7 7 it takes both
        // fives and stops, giving 01 05 05 and then 81 07.
        while (end < n && end - i < kMaxLiteral && repeatAt(end) < kMinRepeat)
            ++end;
        out.push_back(static_cast<std::uint8_t>(end - i - 1));
        out.insert(out.end(), channel.begin() + static_cast<std::ptrdiff_t>(i),
                   channel.begin() + static_cast<std::ptrdiff_t>(end));
        i = end;
    }
}

// The channels of the pixels coded one after another, never exactly as long
// as any of `rawLengths` (the lengths that readers take for uncompressed
// data).
std::vector<std::uint8_t> packChannels(const std::vector<std::vector<std::uint8_t>>& channels,
                                       std::initializer_list<std::size_t> rawLengths)
{
    std::vector<std::uint8_t> out;
    for (std::size_t singles = 0;; ++singles) {
        // Each try starts afresh, because one more single can change how the rest of the first
        // channel splits into runs.
        out.clear();
        for (std::size_t c = 0; c < channels.size(); ++c)
            packChannel(channels[c], c == 0 ? singles : 0, out);
        if (std::find(rawLengths.begin(), rawLengths.end(), out.size()) == rawLengths.end())
            return out;
    }
}

std::vector<std::uint8_t> channelOf(const IconPixels& p, int which)
{
    std::vector<std::uint8_t> channel(p.colors.size());
    for (std::size_t i = 0; i < channel.size(); ++i) {
        const std::uint8_t a = p.alpha[i];
        // A fully transparent pixel gives 0 in every colour channel whatever colour it stores,
        // which also turns empty areas into long runs.
        const ColorValue c = a == 0 ? 0 : p.colors[i];
        switch (which) {
        case 0:
            channel[i] = a;
            break;
        case 1:
            channel[i] = static_cast<std::uint8_t>(redOf(c));
            break;
        case 2:
            channel[i] = static_cast<std::uint8_t>(greenOf(c));
            break;
        default:
            channel[i] = static_cast<std::uint8_t>(blueOf(c));
            break;
        }
    }
    return channel;
}

std::vector<std::uint8_t> elementData(const IcnsType& type, const IcnsImage& image)
{
    const std::size_t pixels = image.pixels.colors.size();
    std::vector<std::uint8_t> data;
    switch (type.data) {
    case IcnsData::Png:
        return image.png;
    case IcnsData::Mask:
        return channelOf(image.pixels, 0);
    case IcnsData::Argb: {
        // At side 16 the code may be neither 1024 bytes long, the raw size itself, nor 1020, which
        // becomes 1024 once the four magic bytes stand in front.
        const std::vector<std::uint8_t> packed = packChannels({channelOf(image.pixels, 0), channelOf(image.pixels, 1),
                                                               channelOf(image.pixels, 2), channelOf(image.pixels, 3)},
                                                              {4 * pixels, 4 * pixels - kArgbMagicBytes});
        data.assign(kIcnsArgbMagic.begin(), kIcnsArgbMagic.end());
        data.insert(data.end(), packed.begin(), packed.end());
        return data;
    }
    case IcnsData::Rgb:
    case IcnsData::RgbAfterZeros: {
        // Three and four bytes a pixel both count as raw here, 768 and 1024 at side 16. The test
        // covers the packed code alone, without the zeros put before it.
        const std::vector<std::uint8_t> packed
            = packChannels({channelOf(image.pixels, 1), channelOf(image.pixels, 2), channelOf(image.pixels, 3)},
                           {3 * pixels, 4 * pixels});
        if (type.data == IcnsData::RgbAfterZeros)
            data.assign(kIt32ZeroBytes, 0);
        data.insert(data.end(), packed.begin(), packed.end());
        return data;
    }
    case IcnsData::OneBitWithMask:
        break; // read only: encodeIcnsFile() writes no type that is not `written`
    }
    return data;
}

// True if `png` is a PNG whose header gives it `side` x `side` pixels.
bool pngIsSquareOf(const std::vector<std::uint8_t>& png, int side)
{
    const std::optional<PngHeader> header = readPngHeader(png);
    const auto s = static_cast<std::uint32_t>(side);
    return header && header->width == s && header->height == s;
}

void checkImage(const IcnsImage& image, bool legacy)
{
    // The side is tested first, since the product and the cast to unsigned further on rely on a
    // positive value.
    if (!isIcnsSide(image.side, legacy))
        shapeError("icns image side " + std::to_string(image.side) + " is not one of .icns");
    const auto pixels = static_cast<std::size_t>(image.side) * static_cast<std::size_t>(image.side);
    // Pixels are needed only where a written type codes them: 16 and 32 for ARGB, 48 and the
    // legacy 128 for RGB and mask. The other sides use just the PNG, so their pixels are not
    // examined.
    const bool needsPixels = image.side <= 48 || (legacy && image.side == 128);
    if (needsPixels
        && (image.pixels.side != image.side || image.pixels.colors.size() != pixels
            || image.pixels.alpha.size() != pixels))
        shapeError("icns image pixels do not match its side");
    if (icnsSideTakesPng(image.side) && !pngIsSquareOf(image.png, image.side))
        shapeError("icns image of side " + std::to_string(image.side) + " without a PNG of that size");
}

struct Element {
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
    // Counts the element's own header too. The table of contents and the element header both take
    // this value, so they agree.
    std::size_t length() const { return kIcnsElementHeaderBytes + data.size(); }
};

} // namespace

std::optional<IcnsType> icnsType(std::span<const std::uint8_t, 4> name) noexcept
{
    for (const IcnsType& type : kIcnsTypes) {
        if (std::equal(name.begin(), name.end(), type.name.begin(),
                       [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }))
            return type;
    }
    return std::nullopt;
}

bool isIcnsSide(int side, bool legacy) noexcept
{
    return std::find(kIcnsSides.begin(), kIcnsSides.end(), side) != kIcnsSides.end()
        || (legacy && side == kIcnsLegacyOnlySide);
}

bool icnsSideTakesPng(int side) noexcept
{
    // Only written types count: icp4 is a PNG type of side 16 but is never written, so 16 gives
    // false, while 32 gives true through ic11.
    return std::any_of(kIcnsTypes.begin(), kIcnsTypes.end(), [side](const IcnsType& type) {
        return type.written && type.side == side && type.data == IcnsData::Png;
    });
}

std::vector<std::uint8_t> packIcnsChannel(std::span<const std::uint8_t> channel)
{
    std::vector<std::uint8_t> out;
    packChannel(channel, 0, out);
    return out;
}

std::optional<std::vector<std::uint8_t>> unpackIcnsChannels(std::span<const std::uint8_t> code, std::size_t pixels,
                                                            int channels, std::size_t* used)
{
    std::vector<std::uint8_t> out(pixels * static_cast<std::size_t>(channels));
    const std::size_t length = code.size();
    std::size_t at = 0;
    for (int c = 0; c < channels; ++c) {
        std::uint8_t* channel = out.data() + pixels * static_cast<std::size_t>(c);
        std::size_t filled = 0;
        while (filled < pixels) {
            if (at >= length)
                return std::nullopt;
            const std::uint8_t byte = code[at++];
            if (byte < 0x80) {
                const std::size_t count = std::size_t{byte} + 1;
                // Both limits are tested by subtraction, which cannot wrap because filled never
                // passes pixels and at never passes length. A literal may not cross into the next
                // channel.
                if (count > pixels - filled || count > length - at)
                    return std::nullopt;
                std::copy_n(code.begin() + static_cast<std::ptrdiff_t>(at), count, channel + filled);
                at += count;
                filled += count;
            } else {
                const std::size_t count = std::size_t{byte} - 0x80 + 3;
                if (count > pixels - filled || at >= length)
                    return std::nullopt;
                std::fill_n(channel + filled, count, code[at++]);
                filled += count;
            }
        }
    }
    // Set only on success. Code left over is no error, so a caller that minds it has to compare
    // this with the code's length.
    if (used != nullptr)
        *used = at;
    return out;
}

std::vector<std::uint8_t> encodeIcnsFile(std::span<const IcnsImage> images, bool legacy)
{
    if (images.empty())
        shapeError("an icns file needs at least one image");
    for (std::size_t i = 0; i < images.size(); ++i) {
        checkImage(images[i], legacy);
        for (std::size_t j = 0; j < i; ++j) {
            if (images[j].side == images[i].side)
                shapeError("two icns images of side " + std::to_string(images[i].side));
        }
    }

    std::vector<Element> elements;
    // The table decides the order in the file, not the caller. One image may feed several
    // elements: side 256 gives ic08 and ic13 with the same PNG.
    for (const IcnsType& type : kIcnsTypes) {
        if (!type.written || (type.legacy && !legacy))
            continue;
        for (const IcnsImage& image : images) {
            if (image.side == type.side)
                elements.push_back({fourCc(type.name), elementData(type, image)});
        }
    }

    // The table of contents does not list itself. Three elements give 8 + 3 * 8 = 32 bytes, so the
    // first of them starts at offset 40.
    const std::size_t tocLength = kIcnsElementHeaderBytes + elements.size() * kIcnsTocEntryBytes;
    std::size_t total = kIcnsHeaderBytes + tocLength;
    for (const Element& e : elements)
        total += e.length();
    // Tested before the casts below: once the total fits 32 bits, each length in it does too.
    if (total > std::numeric_limits<std::uint32_t>::max())
        shapeError("icns file too large");

    std::vector<std::uint8_t> out(total);
    detail::ByteWriter w(out);
    detail::writeIcnsHeader(w, {kIcnsMagic, static_cast<std::uint32_t>(total)});
    detail::writeIcnsElementHeader(w, {kIcnsTocType, static_cast<std::uint32_t>(tocLength)});
    for (const Element& e : elements)
        detail::writeIcnsTocEntry(w, {e.type, static_cast<std::uint32_t>(e.length())});
    for (const Element& e : elements) {
        detail::writeIcnsElementHeader(w, {e.type, static_cast<std::uint32_t>(e.length())});
        w.bytes(e.data);
    }
    assert(w.position() == out.size());
    return out;
}

} // namespace mozario
