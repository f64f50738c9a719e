#include "encoder/ico256.h"

#include "encoder/bytewriter.h"

#include <cassert>

namespace mozario {
namespace {

void setHeaders(Ico256Records& r)
{
    r.icoDir = IconDir{};
    r.icoDir.idReserved = 0;
    r.icoDir.idType = 1;
    r.icoDir.idCount = 1;

    r.icoEntry = IconDirEntry{};
    r.icoEntry.bWidth = kIconSide;
    r.icoEntry.bHeight = kIconSide;
    r.icoEntry.bColorCount = 0;
    r.icoEntry.bReserved = 0;
    r.icoEntry.wPlanes = 0;
    r.icoEntry.wBitCount = 0;
    r.icoEntry.dwBytesInRes = static_cast<std::uint32_t>(kIco256FileBytes - kIconHeaderBytes);
    r.icoEntry.dwImageOffset = static_cast<std::uint32_t>(kIconHeaderBytes);

    r.icoInfo = BitmapInfoHeader{};
    r.icoInfo.biSize = static_cast<std::uint32_t>(kBitmapInfoHeaderBytes);
    r.icoInfo.biWidth = kIconSide;
    r.icoInfo.biHeight = 2 * kIconSide;
    r.icoInfo.biPlanes = 1;
    r.icoInfo.biBitCount = 8;
    r.icoInfo.biCompression = 0;
    r.icoInfo.biSizeImage = static_cast<std::uint32_t>(kIconPixels + kMaskBytes);
    r.icoInfo.biXPelsPerMeter = 0;
    r.icoInfo.biYPelsPerMeter = 0;
    r.icoInfo.biClrUsed = 0;
    r.icoInfo.biClrImportant = 0;
}

void writeColorTable(detail::ByteWriter& w, const Palette& palette)
{
    for (const RgbQuad& q : palette.palQuads) {
        w.u8(q.rgbBlue);
        w.u8(q.rgbGreen);
        w.u8(q.rgbRed);
        w.u8(q.rgbReserved);
    }
}

} // namespace

Ico256File encodeIco256(const PixelGrid& grid, std::optional<ColorValue> transparent,
                        const Palette& palette, Ico256Records& records)
{
    setHeaders(records);

    for (int x = 0; x < kIconSide; ++x) {
        for (int y = 0; y < kIconSide; ++y) {
            const std::size_t best = nearestColorIndex(grid.at(x, y), palette.palColors);
            const int r = kIconSide - 1 - y;
            records.xorBits[static_cast<std::size_t>(r * kIconSide + x)] = static_cast<std::uint8_t>(best);
        }
    }

    records.andBits.fill(0);
    if (transparent) {
        for (int x = 0; x < kIconSide; ++x) {
            for (int r = 0; r < kIconSide; ++r) {
                if (grid.at(x, kIconSide - 1 - r) == *transparent) {
                    const auto byte = static_cast<std::size_t>(4 * r + x / 8);
                    records.andBits[byte] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
                }
            }
        }
    }

    Ico256File out{};
    detail::ByteWriter w(out);
    detail::writeIconDir(w, records.icoDir);
    detail::writeIconDirEntry(w, records.icoEntry);
    detail::writeBitmapInfoHeader(w, records.icoInfo);
    writeColorTable(w, palette);
    w.bytes(records.xorBits);
    w.bytes(records.andBits);
    assert(w.position() == out.size());
    return out;
}

Ico256File encodeIco256(const PixelGrid& grid, std::optional<ColorValue> transparent,
                        const Palette& palette)
{
    Ico256Records records;
    return encodeIco256(grid, transparent, palette, records);
}

} // namespace mozario
