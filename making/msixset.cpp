/*
 * Makes the pictures of a Windows app package and the manifest lines that name them, all in
 * memory. makeMsixSet goes through the logo and scale tables and then the target sizes, takes a
 * square drawing of the needed side from one SizeDrawing, and has pngOnCanvas centre and encode
 * it. Drawings are kept by side for the length of the call, since several files share a side.
 * msixSides and msixFileNames walk the same tables without drawing, so a change to the loops of
 * one has to be made in all three.
 */
#include "making/msixset.h"

#include "imaging/failure.h"
#include "imaging/reasons.h"
#include "making/sizedrawing.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <algorithm>
#include <map>

namespace mozario::making {

namespace {

QString scaleFileName(const MsixAsset& asset, int scale)
{
    return QStringLiteral("Images/%1.scale-%2.png").arg(QLatin1String(asset.stem)).arg(scale);
}

QString targetFileName(int side, bool unplated)
{
    return QStringLiteral("Images/Square44x44Logo.targetsize-%1%2.png")
        .arg(side)
        .arg(unplated ? QStringLiteral("_altform-unplated") : QString());
}

// `inner` in the middle of a transparent width x height canvas, as an 8-bit
// RGBA PNG; the odd pixel left over goes to the right and below.
QByteArray pngOnCanvas(const IconPixels& inner, int width, int height)
{
    // RGBA8888 fixes the byte order in memory as red, green, blue, alpha on any machine, which is
    // what lets the loop below write single bytes.
    QImage image(width, height, QImage::Format_RGBA8888);
    // QImage reports a failed allocation by being null, so this has to come before the first
    // scanLine.
    if (image.isNull())
        imaging::fail(imaging::reasons::outOfMemory());
    image.fill(Qt::transparent);
    // `inner` must not be larger than the canvas either way, or the offsets turn negative and the
    // rows run outside the image. Callers pass the shorter side: 310x150 at scale 100 takes a 150
    // square, so left is (310 - 150) / 2 = 80 and top is 0.
    const int left = (width - inner.side) / 2;
    const int top = (height - inner.side) / 2;
    for (int y = 0; y < inner.side; ++y) {
        auto* row = image.scanLine(top + y);
        for (int x = 0; x < inner.side; ++x) {
            const std::size_t i = inner.index(x, y);
            const std::uint8_t a = inner.alpha[i];
            // Colours hidden under alpha 0 are written as black, so pixels cleared by the
            // transparent colour leave no trace of it in the file.
            const ColorValue c = a == 0 ? 0 : inner.colors[i];
            auto* pixel = row + 4 * (left + x);
            pixel[0] = static_cast<std::uint8_t>(redOf(c));
            pixel[1] = static_cast<std::uint8_t>(greenOf(c));
            pixel[2] = static_cast<std::uint8_t>(blueOf(c));
            pixel[3] = a;
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        imaging::fail(QStringLiteral("PNG の画像を作れませんでした"));
    return bytes;
}

QString hexColor(ColorValue c)
{
    return QStringLiteral("#%1%2%3")
        .arg(redOf(c), 2, 16, QLatin1Char('0'))
        .arg(greenOf(c), 2, 16, QLatin1Char('0'))
        .arg(blueOf(c), 2, 16, QLatin1Char('0'))
        .toUpper();
}

// The lines of Package.appxmanifest's Applications/Application that name
// the logos (the package resource index picks the scale and target size of
// each); the store logo is the package's Properties/Logo.
QByteArray visualElements(const MsixChoices& msix)
{
    // Escaping turns <, >, & and the double quote into entities, so the name can stand inside the
    // quoted attributes below.
    const QString name = msix.displayName.toHtmlEscaped();
    const QString background = msix.background ? hexColor(*msix.background) : QStringLiteral("transparent");
    // The two-argument arg fills both places in one pass. Chained calls would also replace a "%2"
    // that the display name itself happens to contain.
    return QStringLiteral("<!-- Package/Properties: <Logo>Images\\StoreLogo.png</Logo> -->\n"
                          "<uap:VisualElements\n"
                          "    DisplayName=\"%1\"\n"
                          "    Description=\"%1\"\n"
                          "    BackgroundColor=\"%2\"\n"
                          "    Square150x150Logo=\"Images\\Square150x150Logo.png\"\n"
                          "    Square44x44Logo=\"Images\\Square44x44Logo.png\">\n"
                          "  <uap:DefaultTile Wide310x150Logo=\"Images\\Wide310x150Logo.png\""
                          " Square71x71Logo=\"Images\\SmallTile.png\""
                          " Square310x310Logo=\"Images\\LargeTile.png\"/>\n"
                          "  <uap:SplashScreen Image=\"Images\\SplashScreen.png\"/>\n"
                          "</uap:VisualElements>\n")
        .arg(name, background)
        .toUtf8();
}

} // namespace

std::vector<int> msixSides()
{
    std::vector<int> sides(kMsixTargetSizes.begin(), kMsixTargetSizes.end());
    for (const MsixAsset& asset : kMsixAssets) {
        // The shorter side is taken after scaling, as makeMsixSet does: the wide logo at 125 is
        // 388x188 and adds 188.
        for (int scale : kMsixScales)
            sides.push_back(std::min(msixScaled(asset.width, scale), msixScaled(asset.height, scale)));
    }
    // std::unique drops only neighbouring duplicates, so the sort must come first. Duplicates are
    // normal: the 150x150 and 310x150 logos share their side at each scale, and 150 at 200 meets
    // the splash screen's 300 at 100.
    std::sort(sides.begin(), sides.end());
    sides.erase(std::unique(sides.begin(), sides.end()), sides.end());
    return sides;
}

// Repeats the order and the name helpers of makeMsixSet: 7 logos at 5 scales, 5 target sizes twice
// and the text file make 46 names.
QStringList msixFileNames()
{
    QStringList names;
    for (const MsixAsset& asset : kMsixAssets) {
        for (int scale : kMsixScales)
            names.append(scaleFileName(asset, scale));
    }
    for (int side : kMsixTargetSizes) {
        names.append(targetFileName(side, false));
        names.append(targetFileName(side, true));
    }
    names.append(QStringLiteral("VisualElements.txt"));
    return names;
}

std::vector<SetFile> makeMsixSet(const imaging::Picture& picture, const IconChoices& choices,
                                 std::optional<ColorValue> transparent, const MsixChoices& msix,
                                 const OwnSources& sources)
{
    const SizeDrawing drawing(picture, choices, transparent, sources);
    std::map<int, IconPixels> drawn;
    // Draws a side on its first request and returns the kept pixels afterwards. The reference
    // stays good while more sides are added, because std::map does not move its elements on
    // insertion.
    const auto at = [&](int side) -> const IconPixels& {
        auto found = drawn.find(side);
        if (found == drawn.end())
            found = drawn.emplace(side, drawing.at(side)).first;
        return found->second;
    };
    std::vector<SetFile> files;
    for (const MsixAsset& asset : kMsixAssets) {
        for (int scale : kMsixScales) {
            const int width = msixScaled(asset.width, scale);
            const int height = msixScaled(asset.height, scale);
            files.push_back({scaleFileName(asset, scale), pngOnCanvas(at(std::min(width, height)), width, height)});
        }
    }
    for (int side : kMsixTargetSizes) {
        // The unplated twin is drawn on no plate of its own: the same pixels.
        const QByteArray png = pngOnCanvas(at(side), side, side);
        files.push_back({targetFileName(side, false), png});
        files.push_back({targetFileName(side, true), png});
    }
    files.push_back({QStringLiteral("VisualElements.txt"), visualElements(msix)});
    return files;
}

} // namespace mozario::making
