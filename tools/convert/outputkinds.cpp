#include "tools/convert/outputkinds.h"

#include "imaging/failure.h"
#include "imaging/filesystem.h"
#include "imaging/nativepath.h"
#include "making/framing.h"
#include "making/iconmaking.h"
#include "making/iconset.h"
#include "making/storesets.h"

#include <QImageReader>
#include <QRegularExpression>

#include <algorithm>
#include <array>

namespace mozario::convert {

namespace {

std::vector<int> entrySides(bool)
{
    return {making::kEntrySides.begin(), making::kEntrySides.end()};
}

// The icon's and the cursor's sides follow its depths (making::sidesOf).
std::vector<int> sidesOfTheDepths(const IconChoices& choices, bool)
{
    IconChoices unsized = choices;
    unsized.sizes.clear();
    return making::sidesOf(unsized);
}

std::vector<int> icnsSides(bool legacy)
{
    return making::defaultIcnsSides(legacy);
}

std::vector<int> allIcnsSides(const IconChoices&, bool legacy)
{
    return making::defaultIcnsSides(legacy);
}

std::vector<int> hicolorSides(bool)
{
    return {making::kHicolorSides.begin(), making::kHicolorSides.end()};
}

std::vector<int> allHicolorSides(const IconChoices&, bool)
{
    return hicolorSides(false);
}

std::vector<int> faviconSides(bool)
{
    return making::faviconSides();
}

std::vector<int> allFaviconSides(const IconChoices&, bool)
{
    return making::faviconSides();
}

QString sidesText(const std::vector<int>& sides)
{
    QStringList texts;
    for (int side : sides)
        texts.append(QString::number(side));
    return texts.join(QStringLiteral("、"));
}

// The note of the sides at which the picture is stretched larger than it is,
// first among the picture's notes.
void noteEnlarged(const Making& making, QStringList& notes)
{
    const std::vector<int> enlarged
        = making::enlargedSides(making.picture, making.line.choices, making.sides, making.sources);
    if (!enlarged.empty()) {
        notes.prepend(QStringLiteral("画像（%1×%2）より大きい %3 は拡大して作りました")
                          .arg(making.picture.width())
                          .arg(making.picture.height())
                          .arg(sidesText(enlarged)));
    }
}

// The SVG file of an SVG picture, to be copied as it is; empty for any other
// picture. A compressed SVG (SVGZ) is not copied, and a note says so.
QByteArray svgOf(const QString& picturePath, QStringList& notes)
{
    imaging::NativeFile file(picturePath);
    const QByteArray format = file.open(QIODevice::ReadOnly) ? QImageReader::imageFormat(&file) : QByteArray();
    if (format == "svgz") {
        notes.append(
            QStringLiteral("圧縮された SVG（SVGZ）なので、SVG のファイルは書き出しませんでした（PNG だけです）"));
        return {};
    }
    if (format != "svg")
        return {};
    if (!file.reset())
        imaging::fail(QStringLiteral("SVG のファイルを読めません（%1）").arg(file.errorString()));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError || bytes.isEmpty())
        imaging::fail(QStringLiteral("SVG のファイルを読めません（%1）").arg(file.errorString()));
    return bytes;
}

// The images of a folder as the preview sheet shows them: its PNG and ICO
// files, the maskable web icon under the circle that every mask leaves.
std::vector<PreviewFile> folderPreviews(const std::vector<making::SetFile>& files)
{
    std::vector<PreviewFile> previews;
    for (const making::SetFile& file : files) {
        const bool image = file.path.endsWith(QLatin1String(".png")) || file.path.endsWith(QLatin1String(".ico"));
        if (!image)
            continue;
        PreviewFile preview;
        preview.name = file.path;
        preview.bytes = file.bytes;
        preview.circleMask = file.path == QLatin1String("icon-maskable-512.png")
            || file.path.endsWith(QLatin1String("/ic_launcher_foreground.png"));
        previews.push_back(std::move(preview));
    }
    return previews;
}

// The icon or cursor file; with --preview and --sharpen the same file
// unsharpened is shown beside it, and the sizes of their own are marked.
Made makeIconOrCursor(const Making& making, QStringList&)
{
    Made made;
    made.file = making::makeIconFile(making.picture, making.line.choices, making.palette, making.sources);
    if (making.line.preview) {
        PreviewFile preview;
        preview.bytes = made.file;
        if (making.line.choices.sharpen) {
            IconChoices plain = making.line.choices;
            plain.sharpen = false;
            preview.unsharpened = making::makeIconFile(making.picture, plain, making.palette, making.sources);
        }
        for (const auto& source : making.line.sources)
            preview.ownSides.push_back(source.first);
        made.previews.push_back(std::move(preview));
    }
    return made;
}

Made makeIcns(const Making& making, QStringList& notes)
{
    const std::optional<ColorValue> transparent = making::transparentColor(making.picture, making.line.choices);
    Made made;
    made.file = making::makeIcnsFile(making.picture, making.line.choices, transparent, making.sides,
                                     making.line.icnsLegacy, making.sources);
    noteEnlarged(making, notes);
    if (making.line.preview) {
        PreviewFile preview;
        preview.bytes = made.file;
        made.previews.push_back(std::move(preview));
    }
    return made;
}

Made makeHicolor(const Making& making, QStringList& notes)
{
    const std::optional<ColorValue> transparent = making::transparentColor(making.picture, making.line.choices);
    Made made;
    made.files = making::makeHicolorSet(making.picture, making.line.choices, transparent, making.sides, making.name,
                                        svgOf(making.picturePath, notes), making.sources);
    noteEnlarged(making, notes);
    if (making.line.preview)
        made.previews = folderPreviews(made.files);
    return made;
}

Made makeFavicon(const Making& making, QStringList& notes)
{
    const std::optional<ColorValue> transparent = making::transparentColor(making.picture, making.line.choices);
    making::FaviconChoices favicon;
    favicon.background = making.line.background;
    // The web app's name is text, not a file: a byte of the picture's name
    // that is no UTF-8 is written as a message shows it.
    favicon.name = imaging::displayPath(making.name);
    favicon.svg = svgOf(making.picturePath, notes);
    Made made;
    made.files = making::makeFaviconSet(making.picture, making.line.choices, transparent, favicon, making.palette,
                                        making.sources);
    noteEnlarged(making, notes);
    if (making.line.preview)
        made.previews = folderPreviews(made.files);
    return made;
}

// The theme's size folders and their PNG and SVG icons.
bool hicolorOwns(const QString& relative, bool)
{
    static const QRegularExpression kHicolor(
        QStringLiteral("^hicolor(/(\\d+x\\d+|scalable)(/apps(/[^/]+\\.(png|svg))?)?)?$"));
    return kHicolor.match(relative).hasMatch();
}

// The favicon set's files, none in a folder.
bool faviconOwns(const QString& relative, bool isFolder)
{
    static const QStringList kFavicon = {
        QStringLiteral("favicon.ico"),      QStringLiteral("icon.svg"),     QStringLiteral("apple-touch-icon.png"),
        QStringLiteral("icon-192.png"),     QStringLiteral("icon-512.png"), QStringLiteral("icon-maskable-512.png"),
        QStringLiteral("site.webmanifest"), QStringLiteral("favicon.html"),
    };
    return !isFolder && kFavicon.contains(relative);
}

std::vector<int> androidSides(bool)
{
    std::vector<int> sides;
    for (const making::AndroidDensity& density : making::kAndroidDensities) {
        sides.push_back(making::kLegacyDp * density.quarterPixels / 4);
        sides.push_back(making::kAdaptiveCanvasDp * density.quarterPixels / 4);
    }
    sides.push_back(making::kPlayStoreSide);
    std::sort(sides.begin(), sides.end());
    return sides;
}

std::vector<int> allAndroidSides(const IconChoices&, bool)
{
    return androidSides(false);
}

std::vector<int> iosSides(bool)
{
    return making::iosSides();
}

std::vector<int> allIosSides(const IconChoices&, bool)
{
    return making::iosSides();
}

std::vector<int> iconsetSides(bool)
{
    return making::iconsetSides();
}

std::vector<int> allIconsetSides(const IconChoices&, bool)
{
    return making::iconsetSides();
}

Made makeAndroid(const Making& making, QStringList& notes)
{
    const std::optional<ColorValue> transparent = making::transparentColor(making.picture, making.line.choices);
    Made made;
    made.files = making::makeAndroidSet(making.picture, making.line.choices, transparent, making.line.background);
    const std::vector<int> enlarged = making::enlargedSides(
        making.picture, making.line.choices, making::androidDrawnSides(making.picture, making.line.choices));
    if (!enlarged.empty()) {
        notes.prepend(QStringLiteral("画像（%1×%2）より大きい %3 の絵は拡大して作りました")
                          .arg(making.picture.width())
                          .arg(making.picture.height())
                          .arg(sidesText(enlarged)));
    }
    if (making.line.preview)
        made.previews = folderPreviews(made.files);
    return made;
}

Made makeIos(const Making& making, QStringList& notes)
{
    const std::optional<ColorValue> transparent = making::transparentColor(making.picture, making.line.choices);
    Made made;
    made.files
        = making::makeIosSet(making.picture, making.line.choices, transparent, making.line.background, making.sources);
    noteEnlarged(making, notes);
    if (making.line.preview)
        made.previews = folderPreviews(made.files);
    return made;
}

Made makeIconset(const Making& making, QStringList& notes)
{
    const std::optional<ColorValue> transparent = making::transparentColor(making.picture, making.line.choices);
    Made made;
    made.files = making::makeIconsetFolder(making.picture, making.line.choices, transparent, making.sources);
    noteEnlarged(making, notes);
    if (making.line.preview)
        made.previews = folderPreviews(made.files);
    return made;
}

// res/ with its mipmap and values folders and their files, and the Play
// Store icon beside it.
bool androidOwns(const QString& relative, bool isFolder)
{
    static const QRegularExpression kFolder(
        QStringLiteral("^res(/(mipmap-(mdpi|hdpi|xhdpi|xxhdpi|xxxhdpi|anydpi-v26)|values))?$"));
    static const QRegularExpression kFile(QStringLiteral(
        "^(res/mipmap-(mdpi|hdpi|xhdpi|xxhdpi|xxxhdpi)/ic_launcher(_round|_foreground|_monochrome)?\\.png"
        "|res/mipmap-anydpi-v26/ic_launcher(_round)?\\.xml|res/values/ic_launcher_background\\.xml"
        "|ic_launcher-playstore\\.png)$"));
    return (isFolder ? kFolder : kFile).match(relative).hasMatch();
}

// AppIcon.appiconset, its Contents.json and its PNGs.
bool iosOwns(const QString& relative, bool isFolder)
{
    const QString folder = QStringLiteral("AppIcon.appiconset");
    if (isFolder)
        return relative == folder;
    static const QStringList kFiles = making::iosFileNames();
    return relative == folder + QStringLiteral("/Contents.json")
        || (relative.startsWith(folder + QLatin1Char('/')) && kFiles.contains(relative.mid(folder.size() + 1)));
}

// The .iconset's PNGs, none in a folder.
bool iconsetOwns(const QString& relative, bool isFolder)
{
    static const QRegularExpression kFile(QStringLiteral("^icon_(16x16|32x32|128x128|256x256|512x512)(@2x)?\\.png$"));
    return !isFolder && kFile.match(relative).hasMatch();
}

constexpr std::array<OutputKind, 8> kOutputKinds = {{
    {
        .format = OutputFormat::Ico,
        .name = "ico",
        .folder = false,
        .suffix = ".ico",
        .allowedSides = entrySides,
        .defaultSides = sidesOfTheDepths,
        .make = makeIconOrCursor,
    },
    {
        .format = OutputFormat::Cur,
        .name = "cur",
        .folder = false,
        .suffix = ".cur",
        .cursor = true,
        .allowedSides = entrySides,
        .defaultSides = sidesOfTheDepths,
        .make = makeIconOrCursor,
    },
    {
        .format = OutputFormat::Icns,
        .name = "icns",
        .folder = false,
        .suffix = ".icns",
        .trueColorOnly = true,
        .legacyTypes = true,
        .allowedSides = icnsSides,
        .defaultSides = allIcnsSides,
        .make = makeIcns,
    },
    {
        .format = OutputFormat::Hicolor,
        .name = "hicolor",
        .folder = true,
        .suffix = "-hicolor",
        .trueColorOnly = true,
        .namedIcons = true,
        .allowedSides = hicolorSides,
        .defaultSides = allHicolorSides,
        .make = makeHicolor,
        .owns = hicolorOwns,
    },
    {
        .format = OutputFormat::Favicon,
        .name = "favicon",
        .folder = true,
        .suffix = "-favicon",
        .trueColorOnly = true,
        .fixedSides = true,
        .namedIcons = true,
        .background = true,
        .allowedSides = faviconSides,
        .defaultSides = allFaviconSides,
        // The picture's side inside the maskable icon.
        .alsoDrawn = making::kMaskableInnerSide,
        .make = makeFavicon,
        .owns = faviconOwns,
    },
    {
        .format = OutputFormat::Android,
        .name = "android",
        .folder = true,
        .suffix = "-android",
        .trueColorOnly = true,
        .fixedSides = true,
        .background = true,
        // Each layer is drawn to fit the safe circle of its canvas.
        .noOwnSources = true,
        .allowedSides = androidSides,
        .defaultSides = allAndroidSides,
        .make = makeAndroid,
        .owns = androidOwns,
    },
    {
        .format = OutputFormat::Ios,
        .name = "ios",
        .folder = true,
        .suffix = "-ios",
        .trueColorOnly = true,
        .fixedSides = true,
        .background = true,
        .allowedSides = iosSides,
        .defaultSides = allIosSides,
        .make = makeIos,
        .owns = iosOwns,
    },
    {
        .format = OutputFormat::Iconset,
        .name = "iconset",
        .folder = true,
        .suffix = ".iconset",
        .trueColorOnly = true,
        .fixedSides = true,
        .allowedSides = iconsetSides,
        .defaultSides = allIconsetSides,
        .make = makeIconset,
        .owns = iconsetOwns,
    },
}};

} // namespace

std::span<const OutputKind> outputKinds()
{
    return kOutputKinds;
}

const OutputKind& outputKind(OutputFormat format)
{
    for (const OutputKind& kind : kOutputKinds) {
        if (kind.format == format)
            return kind;
    }
    return kOutputKinds.front();
}

const OutputKind* outputKindNamed(const QString& name)
{
    for (const OutputKind& kind : kOutputKinds) {
        if (name == QLatin1String(kind.name))
            return &kind;
    }
    return nullptr;
}

const OutputKind* outputKindOfExtension(const QString& path)
{
    const QString lower = path.toLower();
    for (const OutputKind& kind : kOutputKinds) {
        if (!kind.folder && lower.endsWith(QLatin1String(kind.suffix)))
            return &kind;
    }
    return nullptr;
}

QString formatName(OutputFormat format)
{
    return QString::fromLatin1(outputKind(format).name);
}

std::vector<int> writtenSides(const OutputKind& kind, const CommandLine& line)
{
    if (!line.choices.sizes.empty())
        return line.choices.sizes;
    return kind.defaultSides(line.choices, line.icnsLegacy);
}

IconChoices drawnChoices(const OutputKind& kind, const CommandLine& line)
{
    IconChoices drawn = line.choices;
    drawn.sizes = writtenSides(kind, line);
    if (kind.alsoDrawn != 0)
        drawn.sizes.push_back(kind.alsoDrawn);
    return drawn;
}

} // namespace mozario::convert
