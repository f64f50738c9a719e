/*
 * Turns one picture into a macOS icon file, a Linux hicolor folder or a web favicon set; folders
 * come back as paths with their bytes, and nothing is written to disk here. Each maker sets up one
 * SizeDrawing, asks it for the sides it needs and encodes the pixels, while favicon.ico goes
 * through makeIconSetFile instead. The makers take the transparent colour already resolved, so
 * transparentColor has to run before them when the choices hold a pick. enlargedSides makes no
 * icon and only reports which sides would stretch the picture beyond its own size.
 */
#include "making/platformsets.h"

#include "encoder/icnsfile.h"
#include "imaging/bytes.h"
#include "imaging/failure.h"
#include "imaging/setup.h"
#include "making/sizedrawing.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace mozario::making {

namespace {

QByteArray pngOf(const IconPixels& pixels)
{
    return imaging::toByteArray(pngBytes(pixels));
}

QString sizeText(int side)
{
    return QStringLiteral("%1x%1").arg(side);
}

// Two hexadecimal digits a channel, padded with zero and in lower case: red 255, green 128, blue 0
// gives #ff8000.
QString hexColor(ColorValue c)
{
    return QStringLiteral("#%1%2%3")
        .arg(redOf(c), 2, 16, QLatin1Char('0'))
        .arg(greenOf(c), 2, 16, QLatin1Char('0'))
        .arg(blueOf(c), 2, 16, QLatin1Char('0'));
}

// The picture of side kMaskableInnerSide in the middle of a square of
// kManifestLargeSide filled with the background.
IconPixels maskableIcon(const IconPixels& inner, ColorValue background)
{
    IconPixels icon(kManifestLargeSide, background);
    // Flattening first leaves no partial alpha, so copying the colours alone is enough and the
    // icon stays opaque up to its edges.
    const IconPixels laid = flattened(inner, background);
    // (512 - 288) / 2 = 112, so the picture covers pixels 112 to 399 both ways. Its corners lie
    // about 203.6 from the centre, just inside the safe circle's radius of 204.8.
    const int at = (kManifestLargeSide - kMaskableInnerSide) / 2;
    for (int y = 0; y < laid.side; ++y) {
        for (int x = 0; x < laid.side; ++x)
            icon.colors[icon.index(at + x, at + y)] = laid.colors[laid.index(x, y)];
    }
    return icon;
}

QByteArray manifestOf(const FaviconChoices& favicon)
{
    auto icon = [](const QString& src, const QString& sizes, const QString& type, const QString& purpose) {
        return QJsonObject{{QStringLiteral("src"), src},
                           {QStringLiteral("sizes"), sizes},
                           {QStringLiteral("type"), type},
                           {QStringLiteral("purpose"), purpose}};
    };
    const QString png = QStringLiteral("image/png");
    const QString any = QStringLiteral("any");
    QJsonArray icons{
        icon(QStringLiteral("/icon-192.png"), sizeText(kManifestSmallSide), png, any),
        icon(QStringLiteral("/icon-512.png"), sizeText(kManifestLargeSide), png, any),
        icon(QStringLiteral("/icon-maskable-512.png"), sizeText(kManifestLargeSide), png, QStringLiteral("maskable")),
    };
    // The SVG is listed under the same condition by which makeFaviconSet writes icon.svg and
    // htmlOf links it; if the three differ, the manifest or the page names a file that is not in
    // the set.
    if (!favicon.svg.isEmpty())
        icons.append(icon(QStringLiteral("/icon.svg"), any, QStringLiteral("image/svg+xml"), any));
    // The app starts at the site's root, which is also its id: without a
    // start URL browsers do not offer to install it.
    const QJsonObject manifest{
        {QStringLiteral("id"), QStringLiteral("/")},
        {QStringLiteral("start_url"), QStringLiteral("/")},
        {QStringLiteral("name"), favicon.name},
        {QStringLiteral("short_name"), favicon.name},
        {QStringLiteral("icons"), icons},
        {QStringLiteral("background_color"), hexColor(favicon.background)},
        {QStringLiteral("display"), QStringLiteral("standalone")},
    };
    return QJsonDocument(manifest).toJson(QJsonDocument::Indented);
}

QByteArray htmlOf(const FaviconChoices& favicon)
{
    // The sizes attribute lists the entries of favicon.ico, here "16x16 32x32 48x48", taken from
    // the same table that chooses them.
    QStringList icoSizes;
    for (int side : kFaviconIcoSides)
        icoSizes.append(sizeText(side));
    QString html = QStringLiteral("<link rel=\"icon\" href=\"/favicon.ico\" sizes=\"%1\">\n").arg(icoSizes.join(u' '));
    if (!favicon.svg.isEmpty())
        html += QStringLiteral("<link rel=\"icon\" href=\"/icon.svg\" type=\"image/svg+xml\" sizes=\"any\">\n");
    html += QStringLiteral("<link rel=\"apple-touch-icon\" href=\"/apple-touch-icon.png\" sizes=\"%1\">\n")
                .arg(sizeText(kAppleTouchSide));
    html += QStringLiteral("<link rel=\"manifest\" href=\"/site.webmanifest\">\n");
    return html.toUtf8();
}

} // namespace

std::vector<int> defaultIcnsSides(bool legacy)
{
    std::vector<int> sides(kIcnsSides.begin(), kIcnsSides.end());
    // Inserting at the upper bound keeps the list ascending, which relies on kIcnsSides being
    // ascending already.
    if (legacy)
        sides.insert(std::upper_bound(sides.begin(), sides.end(), kIcnsLegacyOnlySide), kIcnsLegacyOnlySide);
    return sides;
}

std::vector<int> faviconSides()
{
    // Gives 16, 32, 48, 180, 192 and 512. The side 288 inside the maskable icon is drawn too but
    // left out, as it is not the side of a file.
    std::vector<int> sides(kFaviconIcoSides.begin(), kFaviconIcoSides.end());
    sides.insert(sides.end(), {kAppleTouchSide, kManifestSmallSide, kManifestLargeSide});
    return sides;
}

Enlargement enlargedSides(const imaging::Picture& picture, const IconChoices& choices, const std::vector<int>& sides,
                          const OwnSources& sources)
{
    Enlargement enlargement;
    enlargement.drawn = QSize(picture.width(), picture.height());
    // The crop view copies pixels unscaled and a vector picture is drawn anew at each size, so
    // neither is ever enlarged. The result then holds the whole picture's size and no sides.
    if (choices.view == SourceView::Crop || picture.type() == imaging::Picture::Type::Vector)
        return enlargement;
    // The true-colour framing is used whatever depth was chosen, because SizeDrawing draws with
    // that one too. This call also applies the trim, so the region may be smaller than the
    // picture.
    const Placement placement = placementFor(picture, framingFor(choices, ColorCount::Rgba));
    const QSize region = placement.region.size();
    enlargement.drawn = region;
    enlargement.trimmed = region != QSize(picture.width(), picture.height());
    for (int side : sides) {
        // A side with its own picture says nothing about this one, and an empty region has no size
        // to compare with.
        if (sources.count(side) != 0 || region.isEmpty())
            continue;
        const QSize stretch = layoutAt(region, placement.framing, side).stretch;
        // Growing in one direction is enough: a 100x50 region stretched to 256x50 counts as
        // enlarged. A stretch of exactly the region's size does not.
        if (stretch.width() > region.width() || stretch.height() > region.height())
            enlargement.sides.push_back(side);
    }
    // Sorted for the caller, whose sides may come in any order; a side passed twice is also
    // reported twice.
    std::sort(enlargement.sides.begin(), enlargement.sides.end());
    return enlargement;
}

QString hicolorIconPath(int side, const QString& name)
{
    return QStringLiteral("hicolor/%1/apps/%2.png").arg(sizeText(side), name);
}

QString hicolorSvgPath(const QString& name)
{
    return QStringLiteral("hicolor/scalable/apps/%1.svg").arg(name);
}

// Names must match those makeFaviconSet writes. icon.svg is listed even though a given set may
// lack it.
QStringList faviconFileNames()
{
    return {QStringLiteral("favicon.ico"),      QStringLiteral("icon.svg"),     QStringLiteral("apple-touch-icon.png"),
            QStringLiteral("icon-192.png"),     QStringLiteral("icon-512.png"), QStringLiteral("icon-maskable-512.png"),
            QStringLiteral("site.webmanifest"), QStringLiteral("favicon.html")};
}

std::optional<ColorValue> transparentColor(const imaging::Picture& picture, const IconChoices& choices)
{
    // A pick takes precedence over a colour given directly. Its colour is read from the zoom view
    // over the default face colour, not from the picture's own pixels.
    if (choices.pick)
        return pickColor(zoomView(picture, imaging::defaultFaceColor()), *choices.pick);
    return choices.transparent;
}

IconPixels flattened(const IconPixels& pixels, ColorValue background)
{
    // The new pixels start out opaque and their alpha is not touched again, so the result is
    // opaque whatever the input held.
    IconPixels out(pixels.side, background);
    // Weighted mean of one channel, rounded to the nearest value by the added 127. With c 200, b
    // 100 and a 128 it is (25600 + 12700 + 127) / 255 = 150; alpha 0 gives exactly b and alpha 255
    // exactly c.
    auto over = [](int c, int b, int a) { return (c * a + b * (255 - a) + 127) / 255; };
    for (std::size_t i = 0; i < pixels.colors.size(); ++i) {
        const int a = pixels.alpha[i];
        const ColorValue c = pixels.colors[i];
        out.colors[i] = rgbColor(over(redOf(c), redOf(background), a), over(greenOf(c), greenOf(background), a),
                                 over(blueOf(c), blueOf(background), a));
    }
    return out;
}

QByteArray makeIcnsFile(const imaging::Picture& picture, const IconChoices& choices,
                        std::optional<ColorValue> transparent, const std::vector<int>& sides, bool legacy,
                        const OwnSources& sources)
{
    const SizeDrawing drawing(picture, choices, transparent, sources);
    std::vector<IcnsImage> images;
    images.reserve(sides.size());
    for (int side : sides) {
        // One side the format has no type for fails the whole file, and which sides are allowed
        // depends on `legacy`.
        if (!isIcnsSide(side, legacy))
            imaging::fail(QStringLiteral("macOS のアイコンの大きさ %1 は作れません").arg(side));
        IcnsImage image;
        image.side = side;
        image.pixels = drawing.at(side);
        // The PNG is made here from the same pixels, for the sides that take one; the pixels are
        // handed over in either case.
        if (icnsSideTakesPng(side))
            image.png = pngBytes(image.pixels);
        images.push_back(std::move(image));
    }
    // The encoder reports a bad shape with an exception of its own. It is turned into
    // imaging::Failure here, the one this function promises its callers.
    try {
        return imaging::toByteArray(encodeIcnsFile(images, legacy));
    } catch (const IconShapeError&) {
        imaging::fail(QStringLiteral("アイコンの形が正しくありません"));
    }
}

std::vector<SetFile> makeHicolorSet(const imaging::Picture& picture, const IconChoices& choices,
                                    std::optional<ColorValue> transparent, const std::vector<int>& sides,
                                    const QString& name, const QByteArray& svg, const OwnSources& sources)
{
    const SizeDrawing drawing(picture, choices, transparent, sources);
    std::vector<SetFile> files;
    for (int side : sides)
        files.push_back({hicolorIconPath(side, name), pngOf(drawing.at(side))});
    // The SVG is passed through byte for byte; an empty one leaves out the scalable folder.
    if (!svg.isEmpty())
        files.push_back({hicolorSvgPath(name), svg});
    return files;
}

std::vector<SetFile> makeFaviconSet(const imaging::Picture& picture, const IconChoices& choices,
                                    std::optional<ColorValue> transparent, const FaviconChoices& favicon,
                                    const Palette& palette, const OwnSources& sources)
{
    // The copy overrides what the caller chose for its own icon: true colour, a single depth, an
    // icon rather than a cursor, and the three favicon sizes. View, fit and the other choices are
    // kept.
    IconChoices ico = choices;
    ico.colors = ColorCount::Rgba;
    ico.depths.clear();
    ico.cursor.reset();
    ico.sizes.assign(kFaviconIcoSides.begin(), kFaviconIcoSides.end());
    // `sources` may also name 180, 192 or 512, which favicon.ico has no entries for, so only the
    // pictures for its three sides are passed on.
    OwnSources icoSources;
    for (int side : kFaviconIcoSides) {
        if (const auto own = sources.find(side); own != sources.end())
            icoSources.emplace(side, own->second);
    }
    // The original choices will do here, since SizeDrawing asks for the true-colour framing itself
    // and takes no account of the chosen sizes.
    const SizeDrawing drawing(picture, choices, transparent, sources);

    std::vector<SetFile> files;
    files.push_back({QStringLiteral("favicon.ico"), makeIconSetFile(picture, ico, transparent, palette, icoSources)});
    if (!favicon.svg.isEmpty())
        files.push_back({QStringLiteral("icon.svg"), favicon.svg});
    // The touch icon is laid on the background and so has no transparent pixels, while the two
    // plain manifest icons below keep their alpha.
    files.push_back(
        {QStringLiteral("apple-touch-icon.png"), pngOf(flattened(drawing.at(kAppleTouchSide), favicon.background))});
    files.push_back({QStringLiteral("icon-192.png"), pngOf(drawing.at(kManifestSmallSide))});
    files.push_back({QStringLiteral("icon-512.png"), pngOf(drawing.at(kManifestLargeSide))});
    // The picture is drawn afresh at 288 for this icon rather than reduced from the 512 drawing.
    files.push_back({QStringLiteral("icon-maskable-512.png"),
                     pngOf(maskableIcon(drawing.at(kMaskableInnerSide), favicon.background))});
    files.push_back({QStringLiteral("site.webmanifest"), manifestOf(favicon)});
    files.push_back({QStringLiteral("favicon.html"), htmlOf(favicon)});
    return files;
}

} // namespace mozario::making
