/*
 * Lays out icon and cursor files: a directory, then the image of each entry. The factories build
 * entries, and encodeIconFile checks all of them, adds up their sizes and sorts them before it
 * writes a byte. The directory holds the offsets of images that are not written yet, so entryBytes
 * must predict exactly what writeImage emits, and both passes must walk the same sorted list.
 * Bitmap images are written bottom row first, the colour plane before the mask.
 */
#include "encoder/iconfile.h"

#include "encoder/bytewriter.h"
#include "encoder/colors16.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <limits>
#include <string>

namespace mozario {
namespace {

[[noreturn]] void shapeError(const std::string& what)
{
    throw IconShapeError(what);
}

// The size of the image as writeImage will emit it. A PNG counts as it is; a bitmap depends on its
// format and side alone, never on its pixels.
std::size_t entryBytes(const IconEntry& e)
{
    return e.format == EntryFormat::Png ? e.png.size() : bitmapEntryBytes(e.format, e.side);
}

void checkEntry(const IconEntry& e, IconFileType type)
{
    // Tested first, so that the product below stays within 256 * 256 = 65536.
    if (e.side < kMinEntrySide || e.side > kMaxEntrySide)
        shapeError("icon entry side " + std::to_string(e.side) + " outside 16..256");
    if (e.format == EntryFormat::Png) {
        if (e.png.empty())
            shapeError("empty PNG entry");
        if (e.png.size() > std::numeric_limits<std::uint32_t>::max())
            shapeError("PNG entry too large");
    } else {
        const auto pixels = static_cast<std::size_t>(e.side) * static_cast<std::size_t>(e.side);
        if (e.pixels.side != e.side || e.pixels.colors.size() != pixels || e.pixels.alpha.size() != pixels)
            shapeError("icon entry pixels do not match its side");
        // writeImage dereferences the palette without a test of its own.
        if (e.format == EntryFormat::Palette256 && e.palette == nullptr)
            shapeError("256-colour entry without a palette");
    }
    // The hot spot lies inside the image, so at side 32 each coordinate runs from 0 to 31. Icons
    // ignore it.
    if (type == IconFileType::Cursor
        && (e.hotSpot.x < 0 || e.hotSpot.y < 0 || e.hotSpot.x >= e.side || e.hotSpot.y >= e.side))
        shapeError("hot spot outside the cursor entry");
}

// `alone`: the entry is the file's only one.
IconDirEntry directoryEntry(const IconEntry& e, IconFileType type, std::size_t offset, bool alone)
{
    IconDirEntry r;
    // 256 does not fit the byte and is stored as 0; smaller sides stand as they are.
    r.bWidth = static_cast<std::uint8_t>(e.side == 256 ? 0 : e.side);
    r.bHeight = r.bWidth;
    r.bColorCount = static_cast<std::uint8_t>(e.format == EntryFormat::Colors16 ? kIco16Colors : 0);
    r.bReserved = 0;
    if (type == IconFileType::Cursor) {
        // A cursor uses these two fields for the hot spot, x and then y.
        r.wPlanes = static_cast<std::uint16_t>(e.hotSpot.x);
        r.wBitCount = static_cast<std::uint16_t>(e.hotSpot.y);
    } else if (e.format == EntryFormat::Palette256 && alone) {
        // A lone 256-colour icon has 0 in both fields; next to other entries it gets 1 and its bit
        // depth.
        r.wPlanes = 0;
        r.wBitCount = 0;
    } else {
        r.wPlanes = 1;
        r.wBitCount = static_cast<std::uint16_t>(bitCountOf(e.format));
    }
    r.dwBytesInRes = static_cast<std::uint32_t>(entryBytes(e));
    r.dwImageOffset = static_cast<std::uint32_t>(offset);
    return r;
}

// --- the shared writers -------------------------------------------------

void writeDirectory(detail::ByteWriter& w, std::span<const IconEntry* const> entries, IconFileType type)
{
    IconDir dir;
    dir.idReserved = 0;
    dir.idType = static_cast<std::uint16_t>(type);
    dir.idCount = static_cast<std::uint16_t>(entries.size());
    detail::writeIconDir(w, dir);
    // Images start right behind the directory: at 6 + 16 = 22 for one entry, at 6 + 2 * 16 = 38
    // for two.
    std::size_t offset = kIconDirBytes + entries.size() * kIconDirEntryBytes;
    for (const IconEntry* e : entries) {
        detail::writeIconDirEntry(w, directoryEntry(*e, type, offset, entries.size() == 1));
        offset += entryBytes(*e);
    }
}

void writeBitmapHeader(detail::ByteWriter& w, EntryFormat format, int side)
{
    BitmapInfoHeader info;
    info.biSize = static_cast<std::uint32_t>(kBitmapInfoHeaderBytes);
    info.biWidth = side;
    // The height counts the colour plane and the mask together, 64 for a side of 32.
    info.biHeight = 2 * side;
    info.biPlanes = 1;
    info.biBitCount = static_cast<std::uint16_t>(bitCountOf(format));
    info.biCompression = 0;
    info.biSizeImage = static_cast<std::uint32_t>(planeBytes(format, side) + maskBytes(side));
    info.biXPelsPerMeter = 0;
    info.biYPelsPerMeter = 0;
    info.biClrUsed = 0;
    info.biClrImportant = 0;
    detail::writeBitmapInfoHeader(w, info);
}

void writeColorTable(detail::ByteWriter& w, std::span<const RgbQuad> quads)
{
    for (const RgbQuad& q : quads)
        detail::writeRgbQuad(w, q);
}

void writeAndMask(detail::ByteWriter& w, const IconPixels& p)
{
    const std::size_t rowBytes = maskRowBytes(p.side);
    std::vector<std::uint8_t> row(rowBytes);
    for (int y = p.side - 1; y >= 0; --y) {
        // Bits are only ORed in below, so those of the previous row must go first. Bytes past the
        // last pixel stay 0.
        std::fill(row.begin(), row.end(), std::uint8_t{0});
        for (int x = 0; x < p.side; ++x) {
            // Pixel 10 sets 0x80 >> 2 = 0x20 in byte 1.
            if (p.transparentAt(x, y))
                row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
        }
        w.bytes(row);
    }
}

// --- the colour planes --------------------------------------------------

constexpr std::array<RgbQuad, kIco16Colors> quadsOf(const std::array<ColorValue, kIco16Colors>& colors)
{
    std::array<RgbQuad, kIco16Colors> quads{};
    for (std::size_t i = 0; i < colors.size(); ++i) {
        quads[i].rgbBlue = static_cast<std::uint8_t>(blueOf(colors[i]));
        quads[i].rgbGreen = static_cast<std::uint8_t>(greenOf(colors[i]));
        quads[i].rgbRed = static_cast<std::uint8_t>(redOf(colors[i]));
        quads[i].rgbReserved = 0;
    }
    return quads;
}

void writePlane256(detail::ByteWriter& w, const IconPixels& p, const Palette& palette)
{
    // Rows end on a four-byte boundary: side 18 needs 2 bytes of padding, side 32 none.
    const std::size_t pad = paddedRowBytes(static_cast<std::size_t>(p.side) * 8) - static_cast<std::size_t>(p.side);
    // The palette is compared once per image, not per pixel; any palette but the fixed one goes
    // through the general search.
    const bool fixed = isFixedPalette(palette.palColors);
    auto nearest = [&palette, fixed](ColorValue c) {
        return fixed ? nearestFixedIndex(c) : nearestColorIndex(c, palette.palColors);
    };
    for (int y = p.side - 1; y >= 0; --y) {
        for (int x = 0; x < p.side; ++x) {
            // A transparent pixel takes index 0 without a search, whatever colour it stores.
            const std::size_t index = p.transparentAt(x, y) ? 0 : nearest(p.colors[p.index(x, y)]);
            w.u8(static_cast<std::uint8_t>(index));
        }
        for (std::size_t i = 0; i < pad; ++i)
            w.u8(0);
    }
}

void writePlane16(detail::ByteWriter& w, const IconPixels& p)
{
    const std::size_t rowBytes = paddedRowBytes(static_cast<std::size_t>(p.side) * 4);
    std::vector<std::uint8_t> row(rowBytes);
    for (int y = p.side - 1; y >= 0; --y) {
        std::fill(row.begin(), row.end(), std::uint8_t{0});
        for (int x = 0; x < p.side; ++x) {
            const std::size_t index = p.transparentAt(x, y) ? 0 : nearestIco16Index(p.colors[p.index(x, y)]);
            // The left pixel of a pair takes the high nibble: indices 3 and 12 make 0x3C. The
            // halves are ORed in, which is why the row is cleared first.
            row[static_cast<std::size_t>(x / 2)] |= static_cast<std::uint8_t>(index << (x % 2 == 0 ? 4u : 0u));
        }
        w.bytes(row);
    }
}

void writePlane32(detail::ByteWriter& w, const IconPixels& p)
{
    // Rows need no padding, as four bytes a pixel always end on the boundary.
    for (int y = p.side - 1; y >= 0; --y) {
        for (int x = 0; x < p.side; ++x) {
            const std::size_t i = p.index(x, y);
            const std::uint8_t a = p.alpha[i];
            // A fully transparent pixel becomes four zero bytes; a partly transparent one keeps
            // its colour unscaled.
            const ColorValue c = a == 0 ? 0 : p.colors[i];
            w.u8(static_cast<std::uint8_t>(blueOf(c)));
            w.u8(static_cast<std::uint8_t>(greenOf(c)));
            w.u8(static_cast<std::uint8_t>(redOf(c)));
            w.u8(a);
        }
    }
}

void writeImage(detail::ByteWriter& w, const IconEntry& e)
{
    static constexpr std::array<RgbQuad, kIco16Colors> kQuads16 = quadsOf(kIco16Palette);

    const std::size_t start = w.position();
    switch (e.format) {
    case EntryFormat::Png:
        w.bytes(e.png);
        break;
    case EntryFormat::Palette256:
        writeBitmapHeader(w, e.format, e.side);
        writeColorTable(w, e.palette->palQuads);
        writePlane256(w, e.pixels, *e.palette);
        writeAndMask(w, e.pixels);
        break;
    case EntryFormat::Colors16:
        writeBitmapHeader(w, e.format, e.side);
        writeColorTable(w, kQuads16);
        writePlane16(w, e.pixels);
        writeAndMask(w, e.pixels);
        break;
    case EntryFormat::Rgba32:
        // There is no colour table here, and the mask is written even though the pixels carry
        // alpha.
        writeBitmapHeader(w, e.format, e.side);
        writePlane32(w, e.pixels);
        writeAndMask(w, e.pixels);
        break;
    }
    // The directory already relies on this size; a difference would shift every later image away
    // from its offset.
    assert(w.position() - start == entryBytes(e));
    (void)start;
}

IconEntry bitmapEntry(EntryFormat format, IconPixels pixels)
{
    IconEntry e;
    e.format = format;
    e.side = pixels.side;
    e.pixels = std::move(pixels);
    return e;
}

} // namespace

// Every pixel starts opaque. alpha takes its length from colors, so colors must be declared before
// it.
IconPixels::IconPixels(int side_, ColorValue color)
    : side(side_),
      colors(static_cast<std::size_t>(side_) * static_cast<std::size_t>(side_), color),
      alpha(colors.size(), std::uint8_t{255})
{}

// A grid carries no transparency, so the result is fully opaque and callers lower the alpha
// afterwards.
IconPixels iconPixelsOf(const PixelGrid& grid)
{
    IconPixels p(kIconSide, 0);
    std::copy(grid.values.begin(), grid.values.end(), p.colors.begin());
    return p;
}

IconEntry IconEntry::palette256(IconPixels pixels, const Palette& palette)
{
    IconEntry e = bitmapEntry(EntryFormat::Palette256, std::move(pixels));
    // Only the address is kept, so the palette must live until the entry has been encoded.
    e.palette = &palette;
    return e;
}

IconEntry IconEntry::colors16(IconPixels pixels)
{
    return bitmapEntry(EntryFormat::Colors16, std::move(pixels));
}

IconEntry IconEntry::rgba32(IconPixels pixels)
{
    return bitmapEntry(EntryFormat::Rgba32, std::move(pixels));
}

IconEntry IconEntry::pngImage(int side, std::vector<std::uint8_t> bytes)
{
    IconEntry e;
    e.format = EntryFormat::Png;
    e.side = side;
    e.png = std::move(bytes);
    return e;
}

std::vector<std::uint8_t> encodeIconFile(std::span<const IconEntry> entries, IconFileType type)
{
    if (entries.empty())
        shapeError("an icon file needs at least one entry");
    if (entries.size() > std::numeric_limits<std::uint16_t>::max())
        shapeError("too many icon entries");

    // The largest first; entries of one side keep the caller's order.
    std::vector<const IconEntry*> ordered;
    // Pointers are sorted in place of the entries, so no pixels are copied; they refer into the
    // caller's span.
    ordered.reserve(entries.size());
    std::size_t total = kIconDirBytes + entries.size() * kIconDirEntryBytes;
    for (const IconEntry& e : entries) {
        // The check comes before entryBytes, which computes with the side as given.
        checkEntry(e, type);
        ordered.push_back(&e);
        total += entryBytes(e);
    }
    // Bounds every size and offset at once, so the 32-bit casts in directoryEntry lose nothing.
    if (total > std::numeric_limits<std::uint32_t>::max())
        shapeError("icon file too large");
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const IconEntry* a, const IconEntry* b) { return a->side > b->side; });

    std::vector<std::uint8_t> out(total);
    detail::ByteWriter w(out);
    writeDirectory(w, ordered, type);
    for (const IconEntry* e : ordered)
        writeImage(w, *e);
    assert(w.position() == out.size());
    return out;
}

} // namespace mozario
