/*
 * Turns a picture and a framing choice into the pixels of one square icon side. placementFor
 * settles which part of the picture is drawn, layoutAt converts that region's size into
 * whole-pixel geometry for a given side, and drawEntry renders by that geometry, copies the result
 * into a transparent square and sharpens small sides. EntryDrawing holds the placements for the
 * main picture and for sides with a picture of their own; they are computed in its constructor,
 * and its later calls only look them up.
 */
#include "making/framing.h"

#include "imaging/failure.h"
#include "imaging/reasons.h"
#include "imaging/resample.h"
#include "imaging/vector.h"
#include "making/sideviews.h"

#include <QRectF>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

namespace mozario::making {

namespace {

void failForMemory()
{
    imaging::fail(imaging::reasons::outOfMemoryForDrawing());
}

// Multiplies in double, so a large picture's dimension times inner cannot overflow an int: inner
// 32 with 75 of 100 gives 24. The divisor must not be zero, which layoutAt ensures by raising both
// region sides to at least 1.
int roundedShare(int inner, int part, int whole) noexcept
{
    return static_cast<int>(std::lround(static_cast<double>(inner) * part / whole));
}

// The tolerance covers red, green and blue only. Alpha must match exactly, so a half-transparent
// pixel of the border's colour does not count as border.
bool nearColor(QRgb a, QRgb b) noexcept
{
    return std::abs(qRed(a) - qRed(b)) <= kTrimColorTolerance && std::abs(qGreen(a) - qGreen(b)) <= kTrimColorTolerance
        && std::abs(qBlue(a) - qBlue(b)) <= kTrimColorTolerance && qAlpha(a) == qAlpha(b);
}

// The sRGB decoding curve for a byte of 0 to 255, with its straight segment near black. Blurring
// averages light, so it has to work on these values and not on the encoded bytes.
double toLinear(int byte) noexcept
{
    const double c = byte / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The inverse of toLinear. The clamp comes first because sharpening can push a value below 0 or
// above 1, and pow of a negative base with this exponent is not a number.
int toSrgbByte(double linear) noexcept
{
    const double c = std::clamp(linear, 0.0, 1.0);
    const double s = c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
    return std::clamp(static_cast<int>(std::lround(s * 255.0)), 0, 255);
}

// The region of `image` as an image of its own, sharing its pixels.
QImage regionOf(const QImage& image, const QRect& region)
{
    if (region == image.rect())
        return image;
    // This QImage wraps the parent's memory and does not own it, so the parent must outlive the
    // result. The parent's bytesPerLine is kept so that stepping a row skips the pixels outside
    // the region. The offset of 4 per pixel and the stated format need a parent with ARGB32
    // pixels.
    return QImage(image.constBits() + static_cast<qsizetype>(region.y()) * image.bytesPerLine()
                      + static_cast<qsizetype>(region.x()) * 4,
                  region.width(), region.height(), image.bytesPerLine(), QImage::Format_ARGB32);
}

} // namespace

SideLayout layoutAt(QSize region, const Framing& framing, int side) noexcept
{
    // The upper bound keeps inner at 1 or more for a side of at least 1, even when rounding
    // reaches half the side: side 16 at 49.9 percent rounds to 8, is cut to 7, and leaves an inner
    // of 2.
    const int pad = std::clamp(static_cast<int>(std::lround(side * framing.padding / 100.0)), 0, (side - 1) / 2);
    const int inner = side - 2 * pad;
    const int rw = std::max(1, region.width());
    const int rh = std::max(1, region.height());
    SideLayout layout;
    switch (framing.fit) {
    case Fit::Contain: {
        // With inner 32, a 100 x 75 region becomes 32 x 24 and sits 4 pixels below the padding. A
        // 1000 x 1 region would round to a height of 0, so the lower bound of 1 keeps it visible.
        const int w = rw >= rh ? inner : std::clamp(roundedShare(inner, rw, rh), 1, inner);
        const int h = rw >= rh ? std::clamp(roundedShare(inner, rh, rw), 1, inner) : inner;
        layout.stretch = QSize(w, h);
        layout.window = QRect(0, 0, w, h);
        layout.at = QPoint(pad + (inner - w) / 2, pad + (inner - h) / 2);
        break;
    }
    case Fit::Cover: {
        // With inner 32, a 100 x 75 region becomes 43 x 32. The window then starts at (43 - 32) /
        // 2 = 5, so 5 columns are cut on the left and 6 on the right. The max keeps the longer
        // axis from falling short of the window.
        const int w = rw >= rh ? std::max(inner, roundedShare(inner, rw, rh)) : inner;
        const int h = rw >= rh ? inner : std::max(inner, roundedShare(inner, rh, rw));
        layout.stretch = QSize(w, h);
        layout.window = QRect((w - inner) / 2, (h - inner) / 2, inner, inner);
        layout.at = QPoint(pad, pad);
        break;
    }
    case Fit::Squeeze:
        layout.stretch = QSize(inner, inner);
        layout.window = QRect(0, 0, inner, inner);
        layout.at = QPoint(pad, pad);
        break;
    }
    return layout;
}

// Chooses what counts as border from the four corners alone, then finds the bounding box of the
// pixels that are not border. Border-like pixels inside that box stay, since only whole outer rows
// and columns are removed.
QRect trimmedRegion(const QImage& source)
{
    if (source.isNull())
        return {};
    // The reads below treat a row as QRgb values, which this format guarantees. Its colours are
    // not premultiplied, so comparing them does not depend on alpha.
    const QImage image
        = source.format() == QImage::Format_ARGB32 ? source : source.convertToFormat(QImage::Format_ARGB32);
    const int w = image.width();
    const int h = image.height();
    auto at = [&image](int x, int y) { return reinterpret_cast<const QRgb*>(image.constScanLine(y))[x]; };
    const std::array<QRgb, 4> corners = {at(0, 0), at(w - 1, 0), at(0, h - 1), at(w - 1, h - 1)};
    // One transparent corner is enough to choose the alpha test. The colour test is then not used,
    // so an opaque coloured edge elsewhere is kept.
    const bool transparent = std::any_of(corners.begin(), corners.end(), [](QRgb c) { return qAlpha(c) < kTrimAlpha; });
    // Every corner is measured against the top-left one, as are the pixels later. Two other
    // corners may therefore differ from each other by up to twice the tolerance in a channel.
    const bool uniform
        = !transparent && std::all_of(corners.begin(), corners.end(), [&](QRgb c) { return nearColor(c, corners[0]); });
    if (!transparent && !uniform)
        return image.rect();
    // The bounds start inside out, so the first kept pixel replaces them all, and right stays at
    // -1 when no pixel is kept.
    int left = w;
    int right = -1;
    int top = h;
    int bottom = -1;
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int first = -1;
        int last = -1;
        for (int x = 0; x < w; ++x) {
            const bool kept = transparent ? qAlpha(row[x]) >= kTrimAlpha : !nearColor(row[x], corners[0]);
            if (kept) {
                if (first < 0)
                    first = x;
                last = x;
            }
        }
        // A row of pure border must not touch the bounds, since its first of -1 would pull left
        // outside the image.
        if (first < 0)
            continue;
        left = std::min(left, first);
        right = std::max(right, last);
        top = std::min(top, y);
        bottom = y;
    }
    if (right < 0)
        return {};
    // This QRect constructor includes both corners: left 2 and right 5 give a width of 4, so no 1
    // is added.
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

Placement placementFor(const imaging::Picture& picture, const Framing& framing)
{
    if (picture.isEmpty())
        imaging::fail(QStringLiteral("画像がありません"));
    Placement placement;
    placement.framing = framing;
    // Without trimming the region comes from the size alone, and picture.image() is never asked
    // for here.
    placement.region = QRect(0, 0, picture.width(), picture.height());
    if (framing.trim) {
        const QImage& image = picture.image();
        if (image.isNull())
            failForMemory();
        placement.region = trimmedRegion(image);
        // A picture of one colour, or transparent all over, is all border:
        // its icons would be empty.
        if (placement.region.isEmpty())
            imaging::fail(QStringLiteral("余白を切り取ると何も残りません（画像はすべて透明か一色です）"));
    }
    return placement;
}

// Uses the same layoutAt as drawEntry, so the size reported here is the one drawEntry later
// requests for an untrimmed raster. Changing one path without the other would leave the kept
// stretches unmatched.
std::optional<QSize> stretchAt(QSize size, const Framing& framing, int side) noexcept
{
    if (framing.trim || size.isEmpty())
        return std::nullopt;
    return layoutAt(size, framing, side).stretch;
}

IconPixels drawEntry(const imaging::Picture& picture, int side, const Placement& placement)
{
    if (picture.isEmpty())
        imaging::fail(QStringLiteral("画像がありません"));
    IconPixels p(side, 0);
    // Only the window's pixels are written below. Clearing alpha first is what leaves the padding
    // and the bars beside a contained picture transparent.
    std::fill(p.alpha.begin(), p.alpha.end(), std::uint8_t{0});
    const QRect& region = placement.region;
    if (region.isEmpty())
        return p;
    const SideLayout layout = layoutAt(region.size(), placement.framing, side);
    QImage drawn;
    // A raster is stretched whole, so copying starts at the window's corner within it. A vector
    // picture is rendered as the window alone, and its branch resets this to the origin.
    QPoint from = layout.window.topLeft();
    if (!picture.vectorDocument().isEmpty()) {
        // Drawn straight at the stretch's size: the picture's whole canvas
        // scaled so that the region covers the stretch, moved so that the
        // window lands on the image.
        const double sx = static_cast<double>(layout.stretch.width()) / region.width();
        const double sy = static_cast<double>(layout.stretch.height()) / region.height();
        // For a 100 x 100 picture with region (10, 20, 50 x 50) and a 32 x 32 stretch, the scale
        // is 0.64 and the canvas becomes 64 x 64 placed at (-6.4, -12.8). The region's corner then
        // falls on (0, 0) and its far corner on (32, 32).
        const QRectF bounds(-layout.window.x() - region.x() * sx, -layout.window.y() - region.y() * sy,
                            picture.width() * sx, picture.height() * sy);
        drawn = imaging::renderVector(picture, layout.window.size(), bounds);
        from = QPoint(0, 0);
    } else if (region == QRect(0, 0, picture.width(), picture.height())) {
        // Asking the picture for the stretch, without reading image(), lets it answer with a size
        // that the loader kept.
        drawn = picture.stretched(layout.stretch);
    } else {
        const QImage& image = picture.image();
        if (image.isNull())
            failForMemory();
        // The image behind regionOf is held by the picture for the length of this call, as the
        // wrapped region needs.
        drawn = imaging::stretchImage(regionOf(image, region), layout.stretch.width(), layout.stretch.height());
    }
    if (drawn.isNull())
        failForMemory();
    for (int y = 0; y < layout.window.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(drawn.constScanLine(from.y() + y));
        for (int x = 0; x < layout.window.width(); ++x) {
            const QRgb c = row[from.x() + x];
            const std::size_t i = p.index(layout.at.x() + x, layout.at.y() + y);
            p.alpha[i] = static_cast<std::uint8_t>(qAlpha(c));
            // A fully transparent pixel gets colour 0, so no leftover colour from the stretch is
            // carried along unseen.
            p.colors[i] = p.alpha[i] == 0 ? 0 : imaging::colorValueFromRgb(c);
        }
    }
    // Sharpening runs on the finished side, so it works at the icon's own pixel scale. The empty
    // area around the picture has alpha 0 and adds no weight to the blur.
    if (placement.framing.sharpen && side <= kSharpenLargestSide)
        sharpenPixels(p);
    return p;
}

void sharpenPixels(IconPixels& pixels)
{
    // Each colour moves away from the 3x3 binomial blur of its neighbours
    // (those with alpha, by their alpha) by this share of the difference.
    constexpr double kAmount = 0.5;
    constexpr int kWeights[3] = {1, 2, 1};
    const int side = pixels.side;
    const std::size_t n = pixels.colors.size();
    // The colours are overwritten in place, so the linear copy is taken of the whole side first.
    // Otherwise later pixels would blur neighbours that were already sharpened.
    std::vector<std::array<double, 3>> linear(n);
    for (std::size_t i = 0; i < n; ++i) {
        const ColorValue c = pixels.colors[i];
        linear[i] = {toLinear(redOf(c)), toLinear(greenOf(c)), toLinear(blueOf(c))};
    }
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const std::size_t i = pixels.index(x, y);
            // Besides saving work, this keeps total above zero: a pixel with any alpha contributes
            // its own centre weight to the sum it is divided by.
            if (pixels.alpha[i] == 0)
                continue;
            std::array<double, 3> blur{};
            double total = 0.0;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx;
                    const int ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= side || ny >= side)
                        continue;
                    const std::size_t k = pixels.index(nx, ny);
                    // The weights are 4 at the centre, 2 beside it and 1 at the corners, scaled by
                    // alpha. Neighbours beyond the edge are skipped, and dividing by total makes
                    // up for their missing weight.
                    const double w = kWeights[dx + 1] * kWeights[dy + 1] * (pixels.alpha[k] / 255.0);
                    for (std::size_t ch = 0; ch < 3; ++ch)
                        blur[ch] += w * linear[k][ch];
                    total += w;
                }
            }
            int bytes[3];
            for (std::size_t ch = 0; ch < 3; ++ch) {
                const double own = linear[i][ch];
                // An own value of 0.5 over a blur of 0.4 becomes 0.5 + 0.5 * 0.1 = 0.55. In a flat
                // area the two are equal and the colour stays.
                bytes[ch] = toSrgbByte(own + kAmount * (own - blur[ch] / total));
            }
            pixels.colors[i] = rgbColor(bytes[0], bytes[1], bytes[2]);
        }
    }
}

EntryDrawing::EntryDrawing(const imaging::Picture& picture, const OwnSources& sources, const Framing& framing)
    : m_picture(picture),
      m_placement(placementFor(picture, framing)),
      m_sources(sources)
{
    for (const auto& [side, source] : m_sources) {
        // A source that already has the side's exact size takes a default Placement over its whole
        // area, so the chosen trim, fit and padding do not apply to it. Both maps get the same
        // keys, which keeps pictureFor and placementOf in step.
        if (source.width() == side && source.height() == side) {
            Placement asItIs;
            asItIs.region = QRect(0, 0, side, side);
            m_sourcePlacements.emplace(side, asItIs);
        } else {
            m_sourcePlacements.emplace(side, placementFor(source, framing));
        }
    }
}

bool EntryDrawing::ownSource(int side) const
{
    return m_sources.count(side) != 0;
}

// The returned reference points into this object's members, so it is valid only while the
// EntryDrawing lives.
const imaging::Picture& EntryDrawing::pictureFor(int side) const
{
    const auto own = m_sources.find(side);
    return own != m_sources.end() ? own->second : m_picture;
}

const Placement& EntryDrawing::placementOf(int side) const
{
    const auto own = m_sourcePlacements.find(side);
    return own != m_sourcePlacements.end() ? own->second : m_placement;
}

IconPixels EntryDrawing::rgba(int side) const
{
    return drawEntry(pictureFor(side), side, placementOf(side));
}

IconPixels EntryDrawing::palette(int side, ColorValue face) const
{
    const Placement& placement = placementOf(side);
    if (placement.framing.plain())
        return paletteView(pictureFor(side), SourceView::Shrink, side, face);
    // Works on a copy with sharpening off, so the stored placement still sharpens in rgba.
    Placement unsharpened = placement;
    unsharpened.framing.sharpen = false;
    IconPixels p = drawEntry(pictureFor(side), side, unsharpened);
    for (std::size_t i = 0; i < p.colors.size(); ++i) {
        const int a = p.alpha[i];
        const ColorValue c = p.colors[i];
        // Adding 127 before dividing by 255 rounds to nearest. Alpha 255 gives the top colour
        // exactly and alpha 0 the face; 255 over 0 at alpha 128 gives 32767 / 255 = 128.
        auto over = [a](int top, int bottom) { return (top * a + bottom * (255 - a) + 127) / 255; };
        p.colors[i]
            = rgbColor(over(redOf(c), redOf(face)), over(greenOf(c), greenOf(face)), over(blueOf(c), blueOf(face)));
        p.alpha[i] = 255;
    }
    return p;
}

} // namespace mozario::making
