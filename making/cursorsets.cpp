/*
 * Encodes a run of frames as an X cursor or a Windows animated cursor. Both paths check the frames
 * first, then fetch them one at a time through frameAt, keeping the finished images or cursor
 * files rather than the source pictures. The X path draws its pixels here and regroups them by
 * size, while the animated path has makeIconSetFile build a cursor file for each frame and wraps
 * the results.
 */
#include "making/cursorsets.h"

#include "encoder/anifile.h"
#include "encoder/xcursorfile.h"
#include "imaging/bytes.h"
#include "imaging/failure.h"

#include <algorithm>
#include <stdexcept>

namespace mozario::making {

namespace {

void checkFrames(const CursorFrames& frames, const OwnSources& sources)
{
    if (frames.count < 1)
        imaging::fail(QStringLiteral("カーソルにするコマがありません"));
    // Own sources are keyed by side alone, with no frame index, so they could not tell the frames
    // of an animation apart.
    if (frames.count > 1 && !sources.empty())
        imaging::fail(QStringLiteral("--source は動くカーソルには使えません（コマ %1 個）").arg(frames.count));
}

} // namespace

QByteArray makeXcursorFile(const CursorFrames& frames, const IconChoices& choices,
                           std::optional<ColorValue> transparent, const std::vector<int>& sides,
                           const OwnSources& sources)
{
    checkFrames(frames, sources);
    // A side that is not allowed is refused before any frame is fetched or drawn.
    for (int side : sides) {
        if (!isEntrySide(side))
            imaging::fail(QStringLiteral("X カーソルの大きさ %1 は作れません").arg(side));
    }
    const QPoint grid = choices.cursor.value_or(kDefaultHotSpot);
    const bool crop = choices.view == SourceView::Crop;
    // The images of each frame, then put in order: by size, then by frame,
    // as readers take the frames of one size.
    std::vector<std::vector<XcursorImage>> bySide(sides.size());
    // With sides {24, 32} and two frames, drawing runs 24/0, 32/0, 24/1, 32/1; collecting by side
    // turns that into 24/0, 24/1, 32/0, 32/1 while each frame is fetched just once.
    for (int f = 0; f < frames.count; ++f) {
        const CursorFrame frame = frames.frameAt(f);
        const EntryDrawing drawing(frame.picture, sources, framingFor(choices, ColorCount::Rgba));
        for (std::size_t s = 0; s < sides.size(); ++s) {
            const int side = sides[s];
            XcursorImage image;
            image.nominal = side;
            image.pixels = crop ? rgbaView(frame.picture, SourceView::Crop, side) : drawing.rgba(side);
            applyTransparent(image.pixels, transparent);
            image.hotSpot = hotSpotAt(grid, side);
            // Clamped before the cast, since a negative delay would wrap to a huge unsigned one.
            image.delay = static_cast<std::uint32_t>(std::max(0, frame.delayMs));
            bySide[s].push_back(std::move(image));
        }
    }
    std::vector<XcursorImage> images;
    for (auto& ofSide : bySide)
        std::move(ofSide.begin(), ofSide.end(), std::back_inserter(images));
    try {
        return imaging::toByteArray(encodeXcursorFile(images));
    } catch (const IconShapeError&) {
        imaging::fail(QStringLiteral("X カーソルの形が正しくありません"));
    }
}

QByteArray makeAniFile(const CursorFrames& frames, const IconChoices& choices, std::optional<ColorValue> transparent,
                       const Palette& palette, const OwnSources& sources)
{
    checkFrames(frames, sources);
    // A copy, because the hot spot must be set for the frames to be made as cursors, and the
    // caller's choices are const.
    IconChoices cursor = choices;
    if (!cursor.cursor)
        cursor.cursor = kDefaultHotSpot;
    const std::vector<int> sides = sidesOf(cursor);
    AniLook look;
    // sidesOf falls back to defaults when no sizes are chosen, so there is a largest element to
    // read. Sides {32, 48} give a look of 48.
    look.side = *std::max_element(sides.begin(), sides.end());
    // The deepest depth comes first, so Rgba together with Colors16 is described as 32 bits.
    look.bitCount = depthsOf(cursor).front() == ColorCount::Rgba ? 32
        : depthsOf(cursor).front() == ColorCount::Colors16       ? 4
                                                                 : 8;
    std::vector<AniFrame> aniFrames;
    aniFrames.reserve(static_cast<std::size_t>(frames.count));
    for (int f = 0; f < frames.count; ++f) {
        const CursorFrame frame = frames.frameAt(f);
        const QByteArray file = makeIconSetFile(frame.picture, cursor, transparent, palette, sources);
        AniFrame aniFrame;
        aniFrame.cursor.assign(file.begin(), file.end());
        aniFrame.jiffies = jiffiesOf(static_cast<std::uint32_t>(std::max(0, frame.delayMs)));
        aniFrames.push_back(std::move(aniFrame));
    }
    try {
        return imaging::toByteArray(encodeAniFile(aniFrames, look));
    } catch (const std::invalid_argument&) {
        imaging::fail(QStringLiteral("アニメーションカーソルの形が正しくありません"));
    }
}

} // namespace mozario::making
