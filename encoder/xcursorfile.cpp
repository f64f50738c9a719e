/*
 * Turns a list of cursor images into the bytes of one X cursor file. encodeXcursorFile goes over
 * the list three times: to check each image and add up the file's size, to write the table of
 * contents, and to write the image chunks. The buffer is allocated once at that size, so
 * chunkBytes must agree with what the last pass writes. Bad input throws IconShapeError before the
 * allocation.
 */
#include "encoder/xcursorfile.h"

#include <cstddef>

namespace mozario {

namespace {

std::size_t chunkBytes(const XcursorImage& image)
{
    // Widened before multiplying: at side 0x7FFF the pixels take 4294705156 bytes, more than a
    // 32-bit int holds.
    const auto side = static_cast<std::size_t>(image.pixels.side);
    return kXcursorImageHeaderBytes + side * side * 4;
}

void checkShape(const XcursorImage& image)
{
    const int side = image.pixels.side;
    // A negative side gives 0 here, not a wrapped product; the range check below then refuses it.
    const auto pixels = static_cast<std::size_t>(side) * static_cast<std::size_t>(side > 0 ? side : 0);
    if (side < kMinXcursorSide || side > kMaxXcursorSide)
        throw IconShapeError("X cursor image side out of range");
    if (image.nominal < kMinXcursorSide || image.nominal > kMaxXcursorSide)
        throw IconShapeError("X cursor nominal size out of range");
    if (image.pixels.colors.size() != pixels || image.pixels.alpha.size() != pixels)
        throw IconShapeError("X cursor pixel tables of the wrong size");
    if (image.hotSpot.x < 0 || image.hotSpot.y < 0 || image.hotSpot.x >= side || image.hotSpot.y >= side)
        throw IconShapeError("X cursor hot spot outside its image");
}

} // namespace

std::vector<std::uint8_t> encodeXcursorFile(std::span<const XcursorImage> images)
{
    if (images.empty())
        throw IconShapeError("an X cursor needs an image");
    std::size_t total = kXcursorHeaderBytes + images.size() * kXcursorTocEntryBytes;
    for (const XcursorImage& image : images) {
        checkShape(image);
        total += chunkBytes(image);
    }
    // Positions in the table are 32-bit and each is below the total, so this bound keeps the casts
    // below from cutting them.
    if (total > 0xFFFFFFFFu)
        throw IconShapeError("X cursor file past 4 GiB");

    std::vector<std::uint8_t> out(total);
    detail::ByteWriter w(out);
    detail::writeXcursorHeader(w,
                               {kXcursorMagic, static_cast<std::uint32_t>(kXcursorHeaderBytes), kXcursorFileVersion,
                                static_cast<std::uint32_t>(images.size())});
    // The first chunk starts right after the table: with two images of side 32, at 16 + 2 * 12 =
    // 40, and the second at 40 + 36 + 4096 = 4172.
    std::size_t position = kXcursorHeaderBytes + images.size() * kXcursorTocEntryBytes;
    for (const XcursorImage& image : images) {
        detail::writeXcursorTocEntry(
            w, {kXcursorImageType, static_cast<std::uint32_t>(image.nominal), static_cast<std::uint32_t>(position)});
        position += chunkBytes(image);
    }
    // Same order as the table's pass, or the positions written there would point at the wrong
    // chunks.
    for (const XcursorImage& image : images) {
        const auto side = static_cast<std::uint32_t>(image.pixels.side);
        detail::writeXcursorImageHeader(w,
                                        {
                                            .header = static_cast<std::uint32_t>(kXcursorImageHeaderBytes),
                                            .type = kXcursorImageType,
                                            .subtype = static_cast<std::uint32_t>(image.nominal),
                                            .version = kXcursorImageVersion,
                                            .width = side,
                                            .height = side,
                                            .xhot = static_cast<std::uint32_t>(image.hotSpot.x),
                                            .yhot = static_cast<std::uint32_t>(image.hotSpot.y),
                                            .delay = image.delay,
                                        });
        for (std::size_t i = 0; i < image.pixels.colors.size(); ++i)
            w.u32(premultipliedArgb(image.pixels.colors[i], image.pixels.alpha[i]));
    }
    return out;
}

} // namespace mozario
