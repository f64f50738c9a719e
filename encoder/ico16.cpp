#include "encoder/ico16.h"

#include "encoder/bytewriter.h"

#include <cassert>

namespace mozario {

const std::array<ColorValue, kIco16Colors> kIco16Palette = {
    0x000000, // black
    0x000080, // dark red
    0x008000, // dark green
    0x008080, // olive
    0x800000, // navy
    0x800080, // purple
    0x808000, // teal
    0xC0C0C0, // light grey
    0x808080, // dark grey
    0x0000FF, // red
    0x00FF00, // green
    0x00FFFF, // yellow
    0xFF0000, // blue
    0xFF00FF, // magenta
    0xFFFF00, // cyan
    0xFFFFFF, // white
};

Ico16File encodeIco16(const PixelGrid& grid, const PixelMask& transparent)
{
    IconDir dir;
    dir.idReserved = 0;
    dir.idType = 1;
    dir.idCount = 1;

    IconDirEntry entry;
    entry.bWidth = kIconSide;
    entry.bHeight = kIconSide;
    entry.bColorCount = static_cast<std::uint8_t>(kIco16Colors);
    entry.bReserved = 0;
    entry.wPlanes = 1;
    entry.wBitCount = 4;
    entry.dwBytesInRes = static_cast<std::uint32_t>(kIco16FileBytes - kIconHeaderBytes);
    entry.dwImageOffset = static_cast<std::uint32_t>(kIconHeaderBytes);

    BitmapInfoHeader info;
    info.biSize = static_cast<std::uint32_t>(kBitmapInfoHeaderBytes);
    info.biWidth = kIconSide;
    info.biHeight = 2 * kIconSide;
    info.biPlanes = 1;
    info.biBitCount = 4;
    info.biCompression = 0;
    info.biSizeImage = static_cast<std::uint32_t>(kIco16ColorPlaneBytes + kMaskBytes);

    std::array<std::uint8_t, kIco16ColorPlaneBytes> plane{};
    std::array<std::uint8_t, kMaskBytes> mask{};
    for (int r = 0; r < kIconSide; ++r) {
        const int y = kIconSide - 1 - r;
        for (int x = 0; x < kIconSide; ++x) {
            const std::size_t p = PixelGrid::index(x, y);
            std::size_t index = 0;
            if (transparent[p]) {
                mask[static_cast<std::size_t>(4 * r + x / 8)] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
            } else {
                index = nearestColorIndex(grid.values[p], kIco16Palette);
            }
            const auto byte = static_cast<std::size_t>(r * (kIconSide / 2) + x / 2);
            const unsigned shift = (x % 2 == 0) ? 4u : 0u;
            plane[byte] |= static_cast<std::uint8_t>(index << shift);
        }
    }

    Ico16File out{};
    detail::ByteWriter w(out);
    detail::writeIconDir(w, dir);
    detail::writeIconDirEntry(w, entry);
    detail::writeBitmapInfoHeader(w, info);
    for (ColorValue c : kIco16Palette) {
        w.u8(static_cast<std::uint8_t>(blueOf(c)));
        w.u8(static_cast<std::uint8_t>(greenOf(c)));
        w.u8(static_cast<std::uint8_t>(redOf(c)));
        w.u8(0);
    }
    w.bytes(plane);
    w.bytes(mask);
    assert(w.position() == out.size());
    return out;
}

} // namespace mozario
