/*
 * Builds icon and cursor files that hold several sizes and colour depths. makeIconSetFile checks
 * the sides, prepares one EntryDrawing per depth, and has entryOf draw, mask and encode each
 * combination of side and depth before the entries are written out together. The transparent
 * colour is applied after drawing and before encoding, so the encoders see the final alpha. The
 * PNG helpers check the header of what Qt wrote, because an entry's pixel layout has to be exact.
 */
#include "making/iconset.h"
#include "imaging/reasons.h"

#include "encoder/pngheader.h"

#include "imaging/bytes.h"
#include "imaging/failure.h"
#include "imaging/setup.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <algorithm>
#include <functional>

namespace mozario::making {

namespace {

void failForMemory()
{
    imaging::fail(imaging::reasons::outOfMemoryForDrawing());
}

IconEntry entryOf(const imaging::Picture& picture, const IconChoices& choices, ColorCount depth,
                  const EntryDrawing& drawing, std::optional<ColorValue> transparent, int side, ColorValue face,
                  const Palette& palette)
{
    // A crop is drawn straight from the main picture and bypasses drawing, so neither the framing
    // nor a side's own source has an effect on it.
    const bool crop = choices.view == SourceView::Crop;
    if (depth == ColorCount::Rgba) {
        IconPixels pixels = crop ? rgbaView(picture, SourceView::Crop, side) : drawing.rgba(side);
        // This has to come before the test for an entry without visible pixels, since masking the
        // colour may be what makes the last of them transparent.
        applyTransparent(pixels, transparent);
        // Cursors keep bitmaps at every size: cursor readers (Pillow's among
        // them) take no PNG entry. So does an entry with no pixel to show:
        // Windows draws a PNG entry whose every pixel is transparent as an
        // opaque black square, and the bitmap with its AND mask as nothing.
        const bool allTransparent
            = std::all_of(pixels.alpha.begin(), pixels.alpha.end(), [](std::uint8_t a) { return a == 0; });
        if (side >= kFirstPngSide && !choices.cursor && !allTransparent)
            return IconEntry::pngImage(side, pngBytes(pixels));
        return IconEntry::rgba32(std::move(pixels));
    }
    IconPixels pixels = crop ? paletteView(picture, SourceView::Crop, side, face) : drawing.palette(side, face);
    // The pixels already lie over the face colour here, so the comparison is with the blended
    // colours. Choosing the face colour also masks the empty area around a fitted picture.
    applyTransparent(pixels, transparent);
    if (depth == ColorCount::Colors16)
        return IconEntry::colors16(std::move(pixels));
    return IconEntry::palette256(std::move(pixels), palette);
}

} // namespace

// Matches the colour exactly, without tolerance, and clears only alpha. The colour value stays in
// the pixel, and partly transparent pixels of that colour are cleared as well.
void applyTransparent(IconPixels& pixels, std::optional<ColorValue> transparent)
{
    if (!transparent)
        return;
    for (std::size_t i = 0; i < pixels.colors.size(); ++i) {
        if (pixels.colors[i] == *transparent)
            pixels.alpha[i] = 0;
    }
}

std::vector<std::uint8_t> pngBytes(const IconPixels& pixels)
{
    // RGBA8888 has a fixed byte order of red, green, blue, alpha on every platform, so the rows
    // can be filled byte by byte.
    QImage image(pixels.side, pixels.side, QImage::Format_RGBA8888);
    if (image.isNull())
        failForMemory();
    for (int y = 0; y < pixels.side; ++y) {
        auto* row = image.scanLine(y);
        for (int x = 0; x < pixels.side; ++x) {
            const std::size_t i = pixels.index(x, y);
            const std::uint8_t a = pixels.alpha[i];
            // Colours hidden under alpha 0 are written as 0, so masked pixels do not leave their
            // old colour in the file.
            const ColorValue c = a == 0 ? 0 : pixels.colors[i];
            row[4 * x] = static_cast<std::uint8_t>(redOf(c));
            row[4 * x + 1] = static_cast<std::uint8_t>(greenOf(c));
            row[4 * x + 2] = static_cast<std::uint8_t>(blueOf(c));
            row[4 * x + 3] = a;
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // PNG entries must be 8-bit RGBA (colour type 6).
    if (!writer.write(image))
        imaging::fail(QStringLiteral("PNG の画像を作れませんでした"));
    std::vector<std::uint8_t> png(bytes.begin(), bytes.end());
    // The image writer chooses the PNG's colour type itself, so the bytes are parsed again and any
    // layout other than 8-bit RGBA is refused.
    const std::optional<PngHeader> header = readPngHeader(png);
    if (!header || header->bitDepth != 8 || header->colourType != 6)
        imaging::fail(QStringLiteral("PNG の画像を作れませんでした"));
    return png;
}

// Alpha is not read: a transparent pixel comes out as its stored colour, so any blending over a
// background must be done beforehand.
std::vector<std::uint8_t> rgbPngBytes(const IconPixels& pixels)
{
    QImage image(pixels.side, pixels.side, QImage::Format_RGB888);
    if (image.isNull())
        failForMemory();
    for (int y = 0; y < pixels.side; ++y) {
        auto* row = image.scanLine(y);
        for (int x = 0; x < pixels.side; ++x) {
            const ColorValue c = pixels.colors[pixels.index(x, y)];
            row[3 * x] = static_cast<std::uint8_t>(redOf(c));
            row[3 * x + 1] = static_cast<std::uint8_t>(greenOf(c));
            row[3 * x + 2] = static_cast<std::uint8_t>(blueOf(c));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // 8-bit RGB: colour type 2 at byte 25, bit depth 8 at byte 24.
    if (!writer.write(image) || bytes.size() < 33 || static_cast<unsigned char>(bytes.at(24)) != 8
        || static_cast<unsigned char>(bytes.at(25)) != 2) {
        // The first 33 bytes are the 8-byte signature and the 25-byte IHDR chunk. The length is
        // tested before bytes 24 and 25 are read, so a truncated result ends here without an
        // access past its end.
        imaging::fail(QStringLiteral("PNG の画像を作れませんでした"));
    }
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// Grid pixel 10 on a side of 48 gives 21 * 48 / 64 = 15. Grid pixel 31 on a side of 16 gives 63 *
// 16 / 64 = 15, the last pixel. The clamp matters for points outside the 32 x 32 grid.
HotSpot hotSpotAt(QPoint gridPoint, int side) noexcept
{
    // The centre of grid pixel X lies at X + 0.5 of 32; the pixel of the
    // entry under it is floor((X + 0.5) * side / 32), in whole numbers
    // (2X + 1) * side / 64, kept inside the entry.
    auto scaled = [side](int x) { return std::clamp((2 * x + 1) * side / (2 * kIconSide), 0, side - 1); };
    return {scaled(gridPoint.x()), scaled(gridPoint.y())};
}

QByteArray makeIconSetFile(const imaging::Picture& picture, const IconChoices& choices,
                           std::optional<ColorValue> transparent, const Palette& palette, const OwnSources& sources)
{
    std::vector<int> sides = sidesOf(choices);
    const std::vector<ColorCount> depths = depthsOf(choices);
    const ColorValue face = imaging::defaultFaceColor();
    // Sides are checked before anything is drawn, so an impossible size fails without the cost of
    // rendering the others.
    for (int side : sides) {
        if (!isEntrySide(side))
            imaging::fail(QStringLiteral("アイコンの大きさ %1 は作れません").arg(side));
    }
    // A source for a side that is not written would otherwise be dropped without a word, so it is
    // reported as an error.
    for (const auto& [side, source] : sources) {
        if (std::find(sides.begin(), sides.end(), side) == sides.end())
            imaging::fail(QStringLiteral("大きさ %1 の画像が指定されていますが、その大きさは書き出しません").arg(side));
    }
    // Several depths: largest first, and the deeper depth first within a
    // size, as Windows looks for them.
    if (depths.size() > 1)
        std::sort(sides.begin(), sides.end(), std::greater<>());
    // Runs parallel to depths, so the index d below picks both. The framing can differ with depth,
    // which is why the drawings are not shared.
    std::vector<EntryDrawing> drawings;
    drawings.reserve(depths.size());
    for (ColorCount depth : depths)
        drawings.emplace_back(picture, sources, framingFor(choices, depth));
    std::vector<IconEntry> entries;
    entries.reserve(sides.size() * depths.size());
    for (int side : sides) {
        for (std::size_t d = 0; d < depths.size(); ++d) {
            // When a true-colour entry sits beside other depths and the choice asks for it, that
            // entry keeps the picture's own alpha, and the transparent colour goes to the other
            // entries only. In a file of one depth the colour is applied regardless.
            const bool keepAlpha = depths[d] == ColorCount::Rgba && depths.size() > 1 && choices.rgbaKeepsAlpha;
            entries.push_back(entryOf(picture, choices, depths[d], drawings[d], keepAlpha ? std::nullopt : transparent,
                                      side, face, palette));
            // The cursor point is given on the 32 x 32 grid, so it is rescaled for each entry's
            // side.
            if (choices.cursor)
                entries.back().hotSpot = hotSpotAt(*choices.cursor, side);
        }
    }
    // Only the shape error is translated into a Failure, the type callers expect; other exceptions
    // pass through unchanged.
    try {
        return imaging::toByteArray(
            encodeIconFile(entries, choices.cursor ? IconFileType::Cursor : IconFileType::Icon));
    } catch (const IconShapeError&) {
        imaging::fail(QStringLiteral("アイコンの形が正しくありません"));
    }
}

} // namespace mozario::making
