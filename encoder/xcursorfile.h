// X cursor files: one or more square images at each nominal size, each with
// its hot spot and, for an animation, its delay.
//
// File layout (all integers little-endian, 4 bytes each, no gaps):
//
//   header        16  magic "Xcur", header 16, version 0x10000, ntoc
//   TOC entries   12  one per chunk, in file order:
//                       type      0xFFFD0002 (an image)
//                       subtype   the image's nominal size
//                       position  of its chunk, from the file's start
//   image chunks, one per TOC entry, each
//     header      36  header 36, type 0xFFFD0002, subtype (the nominal
//                     size), version 1, width, height, xhot, yhot, delay
//                     (milliseconds)
//     pixels          width x height ARGB words, top row first and left to
//                     right, alpha in the high byte, the colours
//                     premultiplied by alpha
//
// Readers take the images of one nominal size, in file order, as the frames
// of that size's animation; a still cursor has one image a size and delay 0.
// The caller's pixels are straight alpha, as every other entry's: they are
// premultiplied here, rounded to nearest.
#pragma once

#include "encoder/iconfile.h"
#include "encoder/xcursorrecords.h"

#include <cstdint>
#include <span>
#include <vector>

namespace mozario {

// The sides an X cursor image may have (width and height alike).
inline constexpr int kMinXcursorSide = 1;
inline constexpr int kMaxXcursorSide = 0x7FFF;

struct XcursorImage {
    int nominal = 0; // the nominal size it is listed under
    IconPixels pixels; // side x side, straight alpha
    HotSpot hotSpot; // inside the image
    std::uint32_t delay = 0; // milliseconds; 0 for a still cursor
};

// One straight-alpha pixel as the file's premultiplied ARGB word.
constexpr std::uint32_t premultipliedArgb(ColorValue color, std::uint8_t alpha) noexcept
{
    auto times = [alpha](int channel) { return static_cast<std::uint32_t>((channel * alpha + 127) / 255); };
    return (static_cast<std::uint32_t>(alpha) << 24) | (times(redOf(color)) << 16) | (times(greenOf(color)) << 8)
        | times(blueOf(color));
}

static_assert(premultipliedArgb(rgbColor(0xFF, 0x80, 0x01), 0xFF) == 0xFFFF8001u);
static_assert(premultipliedArgb(rgbColor(0xFF, 0x80, 0x01), 0x80) == 0x80804001u);
static_assert(premultipliedArgb(rgbColor(0xFF, 0xFF, 0xFF), 0) == 0);

// The bytes of the file, the images in the order given. Throws
// IconShapeError for images that cannot be written (no image, a side or a
// nominal size outside 1..0x7FFF, pixel tables of the wrong size, a hot spot
// outside its image).
std::vector<std::uint8_t> encodeXcursorFile(std::span<const XcursorImage> images);

} // namespace mozario
