/*
 * Builds three icon folders in memory: a macOS iconset, an iOS asset catalogue and an Android
 * resource tree. The Apple makers ask DrawnSides for each side, which draws it through SizeDrawing
 * on first use and keeps it. For Android, foregroundSide first finds how large the picture can be
 * with its corners inside the safe circle of a canvas, and AndroidDrawing derives both the
 * transparent layers and the flat launcher icons from that drawing. The functions that list sides
 * or names repeat the makers' choices without drawing, so they have to be kept in step.
 */
#include "making/storesets.h"

#include "encoder/icnsfile.h"
#include "imaging/bytes.h"
#include "imaging/failure.h"
#include "making/sizedrawing.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <map>

namespace mozario::making {

namespace {

QByteArray pngOf(const IconPixels& pixels)
{
    return imaging::toByteArray(pngBytes(pixels));
}

// Each side drawn once, however many files take it.
class DrawnSides {
public:
    // Only a reference is kept, so the SizeDrawing has to outlive this object.
    explicit DrawnSides(const SizeDrawing& drawing) : m_drawing(drawing) {}

    // The returned reference stays good through later calls, because std::map does not move its
    // elements when others are added.
    const IconPixels& at(int side)
    {
        auto found = m_drawn.find(side);
        if (found == m_drawn.end())
            found = m_drawn.emplace(side, m_drawing.at(side)).first;
        return found->second;
    }

private:
    const SizeDrawing& m_drawing;
    std::map<int, IconPixels> m_drawn;
};

// Point sizes are held in tenths so that halves stay whole numbers: 835 gives "83.5" and 600 gives
// "60", without a trailing ".0".
QString pointText(int pointTenths)
{
    if (pointTenths % 10 == 0)
        return QString::number(pointTenths / 10);
    return QStringLiteral("%1.%2").arg(pointTenths / 10).arg(pointTenths % 10);
}

QString iosFileName(const IosIcon& icon)
{
    if (QLatin1String(icon.idiom) == QLatin1String("ios-marketing"))
        return QStringLiteral("Icon-%1.png").arg(icon.pixels());
    return QStringLiteral("Icon-%1@%2x.png").arg(pointText(icon.pointTenths)).arg(icon.scale);
}

QByteArray iosContents()
{
    QJsonArray images;
    // Every icon gets an entry, including those that share a file; makeIosSet writes the shared
    // file once.
    for (const IosIcon& icon : kIosIcons) {
        const QString point = pointText(icon.pointTenths);
        images.append(QJsonObject{
            {QStringLiteral("filename"), iosFileName(icon)},
            {QStringLiteral("idiom"), QString::fromLatin1(icon.idiom)},
            {QStringLiteral("scale"), QStringLiteral("%1x").arg(icon.scale)},
            {QStringLiteral("size"), QStringLiteral("%1x%1").arg(point)},
        });
    }
    const QJsonObject contents{
        {QStringLiteral("images"), images},
        {QStringLiteral("info"),
         QJsonObject{{QStringLiteral("author"), QStringLiteral("mozario")}, {QStringLiteral("version"), 1}}},
    };
    return QJsonDocument(contents).toJson(QJsonDocument::Indented);
}

// The region drawn at `side` under `framing`, in the side's pixels: the
// stretch, cut to the side by cover.
QRect drawnRect(QSize region, const Framing& framing, int side)
{
    // `at` is where the drawing starts within the side, and the window's size is what remains
    // visible of the stretch.
    const SideLayout layout = layoutAt(region, framing, side);
    return QRect(layout.at, layout.window.size());
}

// The pixels of `inner` in the middle of a transparent square of `canvas`.
IconPixels centredOnCanvas(const IconPixels& inner, int canvas)
{
    IconPixels out(canvas, 0);
    // The pixels start out opaque, so the margin has to be cleared before the copy.
    std::fill(out.alpha.begin(), out.alpha.end(), std::uint8_t{0});
    // foregroundSide returns a side of the canvas's parity, so this division leaves no remainder
    // and the picture sits exactly in the middle.
    const int at = (canvas - inner.side) / 2;
    for (int y = 0; y < inner.side; ++y) {
        for (int x = 0; x < inner.side; ++x) {
            out.colors[out.index(at + x, at + y)] = inner.colors[inner.index(x, y)];
            out.alpha[out.index(at + x, at + y)] = inner.alpha[inner.index(x, y)];
        }
    }
    return out;
}

// The middle `side` x `side` of `pixels`.
IconPixels middleOf(const IconPixels& pixels, int side)
{
    IconPixels out(side, 0);
    // `side` must not exceed the side of `pixels`. Taking 48 out of 72 starts at 12.
    const int at = (pixels.side - side) / 2;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            out.colors[out.index(x, y)] = pixels.colors[pixels.index(at + x, at + y)];
            out.alpha[out.index(x, y)] = pixels.alpha[pixels.index(at + x, at + y)];
        }
    }
    return out;
}

// `pixels` inside the circle of their whole side, its edge antialiased (the
// share of 4 x 4 points of each pixel inside it), transparent outside.
IconPixels inCircle(const IconPixels& pixels)
{
    constexpr int kSamples = 4;
    IconPixels out = pixels;
    // The centre lies at side / 2 in both directions, on a pixel corner for an even side and in
    // the middle of a pixel for an odd one.
    const double radius = pixels.side / 2.0;
    for (int y = 0; y < pixels.side; ++y) {
        for (int x = 0; x < pixels.side; ++x) {
            int inside = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    // The samples sit at the centres of a 4 x 4 grid within the pixel, at 0.125,
                    // 0.375, 0.625 and 0.875, so the edge comes out symmetrical.
                    const double dx = x + (sx + 0.5) / kSamples - radius;
                    const double dy = y + (sy + 0.5) / kSamples - radius;
                    if (dx * dx + dy * dy <= radius * radius)
                        ++inside;
                }
            }
            const std::size_t i = out.index(x, y);
            // Scales the existing alpha by the covered share, rounded to nearest: alpha 255 with 8
            // of 16 samples inside gives (2040 + 8) / 16 = 128. The colours stay as they are,
            // since alpha is straight.
            out.alpha[i]
                = static_cast<std::uint8_t>((out.alpha[i] * inside + kSamples * kSamples / 2) / (kSamples * kSamples));
        }
    }
    return out;
}

// The Android folder's drawings: the foreground on each canvas, drawn at
// foregroundSide.
class AndroidDrawing {
public:
    // m_sides refers to m_drawing, so m_drawing must stay declared before it, and a copy of this
    // object would still refer to the first one's drawing. The choices are held by reference as
    // well. No pictures for single sizes are passed in, as the drawn sides follow from the canvas
    // and the region.
    AndroidDrawing(const imaging::Picture& picture, const IconChoices& choices, std::optional<ColorValue> transparent)
        : m_choices(choices),
          m_region(placementFor(picture, framingFor(choices, ColorCount::Rgba)).region.size()),
          m_drawing(picture, choices, transparent, {}),
          m_sides(m_drawing)
    {}

    IconPixels foreground(int canvas)
    {
        // Canvases that lead to the same foreground side share one drawing and differ only in
        // their margin.
        return centredOnCanvas(m_sides.at(foregroundSide(m_region, m_choices, canvas)), canvas);
    }

    // What a launcher shows of the adaptive icon at `side`: the middle 72 of
    // 108 dp of the foreground over the background.
    IconPixels legacy(int side, ColorValue background)
    {
        // Enlarges the side to the canvas of which it is the shown part: 48 * 108 / 72 = 72, whose
        // middle 48 pixels are then cut out. Multiplying first keeps the division from losing a
        // fraction early.
        const int canvas = side * kAdaptiveCanvasDp / kLegacyShownDp;
        return middleOf(flattened(foreground(canvas), background), side);
    }

private:
    const IconChoices& m_choices;
    QSize m_region;
    SizeDrawing m_drawing;
    DrawnSides m_sides;
};

IconPixels monochromeOf(IconPixels pixels)
{
    // The shape lives in the alpha alone, so the colours can all become white. The parameter is a
    // copy, which leaves the caller's foreground unchanged.
    std::fill(pixels.colors.begin(), pixels.colors.end(), rgbColor(0xFF, 0xFF, 0xFF));
    return pixels;
}

QString hexColorUpper(ColorValue c)
{
    return QStringLiteral("#%1%2%3")
        .arg(redOf(c), 2, 16, QLatin1Char('0'))
        .arg(greenOf(c), 2, 16, QLatin1Char('0'))
        .arg(blueOf(c), 2, 16, QLatin1Char('0'))
        .toUpper();
}

// The resource names here must match the files and the colour that makeAndroidSet and
// backgroundXml write, or the references do not resolve.
QByteArray adaptiveIconXml()
{
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                             "<adaptive-icon xmlns:android=\"http://schemas.android.com/apk/res/android\">\n"
                             "    <background android:drawable=\"@color/ic_launcher_background\"/>\n"
                             "    <foreground android:drawable=\"@mipmap/ic_launcher_foreground\"/>\n"
                             "    <monochrome android:drawable=\"@mipmap/ic_launcher_monochrome\"/>\n"
                             "</adaptive-icon>\n");
}

QByteArray backgroundXml(ColorValue background)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                          "<resources>\n"
                          "    <color name=\"ic_launcher_background\">%1</color>\n"
                          "</resources>\n")
        .arg(hexColorUpper(background))
        .toUtf8();
}

int densitySide(int dp, const AndroidDensity& density)
{
    // Densities are stored as quarter pixels per dp to stay in whole numbers: 108 dp at 6
    // quarters, or 1.5 pixels, is 108 * 6 / 4 = 162.
    return dp * density.quarterPixels / 4;
}

// The canvases makeAndroidSet draws on: the adaptive layers and the enlarged launcher icon of each
// density, then the store icon. The enlargement is the same formula as in AndroidDrawing::legacy
// and has to change with it. Duplicates may occur; androidDrawnSides removes them.
std::vector<int> androidCanvases()
{
    std::vector<int> canvases;
    for (const AndroidDensity& density : kAndroidDensities) {
        canvases.push_back(densitySide(kAdaptiveCanvasDp, density));
        canvases.push_back(densitySide(kLegacyDp, density) * kAdaptiveCanvasDp / kLegacyShownDp);
    }
    canvases.push_back(kPlayStoreSide * kAdaptiveCanvasDp / kLegacyShownDp);
    return canvases;
}

} // namespace

std::vector<int> iconsetSides()
{
    return {kIcnsSides.begin(), kIcnsSides.end()};
}

std::vector<SetFile> makeIconsetFolder(const imaging::Picture& picture, const IconChoices& choices,
                                       std::optional<ColorValue> transparent, const OwnSources& sources)
{
    const SizeDrawing drawing(picture, choices, transparent, sources);
    DrawnSides sides(drawing);
    std::vector<SetFile> files;
    for (int point : kIconsetPointSides) {
        files.push_back({QStringLiteral("icon_%1x%1.png").arg(point), pngOf(sides.at(point))});
        // The @2x file has twice the pixels of its point size, so where the table holds both N and
        // 2N, two files take the same drawing.
        files.push_back({QStringLiteral("icon_%1x%1@2x.png").arg(point), pngOf(sides.at(2 * point))});
    }
    return files;
}

// Each name once, in table order and without the folder; Contents.json is not among them.
QStringList iosFileNames()
{
    QStringList names;
    for (const IosIcon& icon : kIosIcons) {
        if (!names.contains(iosFileName(icon)))
            names.append(iosFileName(icon));
    }
    return names;
}

std::vector<int> iosSides()
{
    std::vector<int> sides;
    for (const IosIcon& icon : kIosIcons) {
        // Several icons can come to the same pixel count, such as 20 points at 3x and 30 at 2x, so
        // each count is added once.
        if (std::find(sides.begin(), sides.end(), icon.pixels()) == sides.end())
            sides.push_back(icon.pixels());
    }
    std::sort(sides.begin(), sides.end());
    return sides;
}

std::vector<SetFile> makeIosSet(const imaging::Picture& picture, const IconChoices& choices,
                                std::optional<ColorValue> transparent, ColorValue background, const OwnSources& sources)
{
    const SizeDrawing drawing(picture, choices, transparent, sources);
    DrawnSides sides(drawing);
    std::vector<SetFile> files;
    files.push_back({QStringLiteral("AppIcon.appiconset/Contents.json"), iosContents()});
    QStringList written;
    for (const IosIcon& icon : kIosIcons) {
        const QString name = iosFileName(icon);
        // Icons that share a name also share point size and scale, hence pixels, so the first one
        // written serves them all.
        if (written.contains(name))
            continue;
        written.append(name);
        // The store refuses an alpha channel even when every pixel is opaque.
        files.push_back({QStringLiteral("AppIcon.appiconset/") + name,
                         imaging::toByteArray(rgbPngBytes(flattened(sides.at(icon.pixels()), background)))});
    }
    return files;
}

// Tries sides from the whole canvas downwards and returns the first whose drawn rectangle has its
// corners inside the safe circle. The rectangle is measured, not the square side, so a long narrow
// picture may get a larger side than a square one.
int foregroundSide(QSize region, const IconChoices& choices, int canvas)
{
    Framing framing = framingFor(choices, ColorCount::Rgba);
    framing.padding = 0.0; // the padding is left inside the safe circle
    // The crop view fills its square whatever the picture's shape, and an empty region has no
    // shape to fit. Squeeze makes the measured rectangle the full side in both cases.
    if (choices.view == SourceView::Crop || region.isEmpty())
        framing.fit = Fit::Squeeze;
    const double diameter = static_cast<double>(canvas) * kAdaptiveSafeDp / kAdaptiveCanvasDp;
    // Steps of 2 keep canvas - side even, so the margins on both sides are equal.
    for (int side = canvas; side > 1; side -= 2) {
        // Moves the rectangle from the side's own pixels to where centredOnCanvas will put it.
        const QRect rect = drawnRect(region, framing, side).translated((canvas - side) / 2, (canvas - side) / 2);
        // The farthest corner from the canvas's centre, doubled.
        const double dx = std::max(std::abs(2.0 * rect.left() - canvas), std::abs(2.0 * (rect.right() + 1) - canvas));
        const double dy = std::max(std::abs(2.0 * rect.top() - canvas), std::abs(2.0 * (rect.bottom() + 1) - canvas));
        // Both distances are doubled, so they compare with the diameter and an odd canvas needs no
        // half pixels. A full square of side 46 on canvas 108 spans 31 to 77: dx and dy are both
        // 46, and 46 * 46 * 2 = 4232 is set against the squared diameter.
        if (dx * dx + dy * dy <= diameter * diameter)
            return side;
    }
    // Reached when no side tried in the loop fits, as on a tiny canvas; the smallest side of the
    // same parity keeps the drawing centred.
    return canvas % 2 == 0 ? 2 : 1;
}

std::vector<int> androidDrawnSides(const imaging::Picture& picture, const IconChoices& choices)
{
    // The region is found in the same way as in AndroidDrawing's constructor, so the sides
    // reported here are the ones makeAndroidSet draws.
    const QSize region = placementFor(picture, framingFor(choices, ColorCount::Rgba)).region.size();
    std::vector<int> sides;
    for (int canvas : androidCanvases()) {
        const int side = foregroundSide(region, choices, canvas);
        if (std::find(sides.begin(), sides.end(), side) == sides.end())
            sides.push_back(side);
    }
    std::sort(sides.begin(), sides.end());
    return sides;
}

std::vector<SetFile> makeAndroidSet(const imaging::Picture& picture, const IconChoices& choices,
                                    std::optional<ColorValue> transparent, ColorValue background)
{
    AndroidDrawing drawing(picture, choices, transparent);
    std::vector<SetFile> files;
    for (const AndroidDensity& density : kAndroidDensities) {
        const QString folder = QStringLiteral("res/mipmap-%1/").arg(QLatin1String(density.name));
        // The launcher icon and the foreground come from canvases of different size, so neither is
        // a resized copy of the other.
        const IconPixels legacy = drawing.legacy(densitySide(kLegacyDp, density), background);
        const IconPixels foreground = drawing.foreground(densitySide(kAdaptiveCanvasDp, density));
        files.push_back({folder + QStringLiteral("ic_launcher.png"), pngOf(legacy)});
        // The round icon is the square one with its alpha cut to a circle, so both show the
        // picture at the same size.
        files.push_back({folder + QStringLiteral("ic_launcher_round.png"), pngOf(inCircle(legacy))});
        files.push_back({folder + QStringLiteral("ic_launcher_foreground.png"), pngOf(foreground)});
        files.push_back({folder + QStringLiteral("ic_launcher_monochrome.png"), pngOf(monochromeOf(foreground))});
    }
    // Android takes this folder from API level 26 on, and older systems fall back to the PNG files
    // above. Both XML files have the same content, since the launcher applies its own mask to the
    // layers.
    files.push_back({QStringLiteral("res/mipmap-anydpi-v26/ic_launcher.xml"), adaptiveIconXml()});
    files.push_back({QStringLiteral("res/mipmap-anydpi-v26/ic_launcher_round.xml"), adaptiveIconXml()});
    files.push_back({QStringLiteral("res/values/ic_launcher_background.xml"), backgroundXml(background)});
    // The store icon is composed like the launcher icons, at its own side, so it shows the same
    // part of the foreground.
    files.push_back({QStringLiteral("ic_launcher-playstore.png"), pngOf(drawing.legacy(kPlayStoreSide, background))});
    return files;
}

} // namespace mozario::making
