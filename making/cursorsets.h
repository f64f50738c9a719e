// The cursors beyond the Windows cursor file: the X cursor (every nominal
// size an image, and for an animation every frame of each size with its
// delay) and the Windows animated cursor (every frame a .cur file of the
// sizes asked, as iconset makes it, with its time). The X cursor's images are
// drawn as the true-colour ICO entries are (the EntryDrawing of the
// true-colour framing, or the crop view's top-left, with the transparency
// choice applied); the hot spot of the 32x32 grid goes to each size by
// hotSpotAt (iconset.h).
#pragma once

#include "encoder/palette.h"
#include "making/choices.h"
#include "making/iconset.h"

#include <QByteArray>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace mozario::making {

// The X cursor's nominal sizes when none are chosen.
inline constexpr std::array<int, 5> kXcursorSides = {24, 32, 48, 64, 96};

// The time a frame is shown when neither its picture nor --delay says.
inline constexpr int kDefaultFrameDelayMs = 100;

// One frame of a cursor: its picture and the milliseconds it is shown (0:
// a still cursor's only frame).
struct CursorFrame {
    imaging::Picture picture;
    int delayMs = 0;
};

// The frames of one cursor, given one at a time so that only the frame
// being drawn need be held: `count` of them, `frameAt(i)` the i-th (it may
// throw imaging::Failure).
struct CursorFrames {
    int count = 0;
    std::function<CursorFrame(int index)> frameAt;
};

// The X cursor of `sides` (each a nominal size and the side of its images):
// for each side in the order given, one image of every frame with its delay.
// Throws imaging::Failure.
QByteArray makeXcursorFile(const CursorFrames& frames, const IconChoices& choices,
                           std::optional<ColorValue> transparent, const std::vector<int>& sides,
                           const OwnSources& sources = {});

// The animated cursor: every frame the .cur file that makeIconSetFile makes
// of its picture (choices.cursor set), shown for its delay (at least one
// jiffy, 1/60 s). Throws imaging::Failure.
QByteArray makeAniFile(const CursorFrames& frames, const IconChoices& choices, std::optional<ColorValue> transparent,
                       const Palette& palette, const OwnSources& sources = {});

} // namespace mozario::making
