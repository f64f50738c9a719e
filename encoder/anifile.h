// Windows animated cursors (.ani): a RIFF file of cursor files, the frames,
// and the time each is shown.
//
// File layout (all integers little-endian, 4 bytes each; a chunk is its
// name, the length of its data and the data, padded with a zero byte to an
// even length that the length leaves out):
//
//   'RIFF' length 'ACON'        the length of all that follows it
//     'anih' 36                 cbSize 36, nFrames, nSteps (= nFrames),
//                               cx, cy (the largest side), cBitCount,
//                               cPlanes 1, JifRate (the first step's
//                               rate), flags AF_ICON 1 | AF_SEQUENCE 2
//     'rate' 4 x nSteps         each step's time, in jiffies (1/60 s)
//     'seq ' 4 x nSteps         each step's frame: 0, 1, 2 ... in order
//     'LIST' length 'fram'
//       'icon' length  .cur     one chunk a frame, each a whole cursor file
//                               (icocheck and the icon file reader read them)
#pragma once

#include "encoder/anirecords.h"

#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

namespace mozario {

struct AniFrame {
    std::vector<std::uint8_t> cursor; // a whole .cur file
    std::uint32_t jiffies = 1; // time shown, in 1/60 s, at least 1
};

// What anih tells of every frame.
struct AniLook {
    int side = 0; // the largest entry's
    int bitCount = 0; // its depth
};

// Milliseconds as jiffies (1/60 s), rounded to nearest and at least 1.
constexpr std::uint32_t jiffiesOf(std::uint32_t milliseconds) noexcept
{
    const std::uint64_t jiffies = (static_cast<std::uint64_t>(milliseconds) * 60 + 500) / 1000;
    return jiffies < 1 ? 1 : jiffies > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(jiffies);
}

static_assert(jiffiesOf(0) == 1 && jiffiesOf(8) == 1 && jiffiesOf(100) == 6 && jiffiesOf(25) == 2
              && jiffiesOf(1000) == 60);

// The bytes of the file. Throws std::invalid_argument for no frame, a frame
// with no bytes, a frame of no time, or a file past 4 GiB.
std::vector<std::uint8_t> encodeAniFile(std::span<const AniFrame> frames, const AniLook& look);

} // namespace mozario
