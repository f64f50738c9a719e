/*
 * Describes each output format as a row of one constant table, kOutputKinds, and holds the
 * functions those rows point to. A lookup finds a row by format, name or file suffix; the row then
 * tells which sides are allowed, which are written by default, how the bytes are made and, for
 * folder formats, which files may appear. A make function takes one Making, returns a single file
 * or a list of files in Made, with previews when asked, and puts its remarks for the user in the
 * notes. The format for every platform runs the make functions of eight other rows and files their
 * results under platform folders. No state changes between calls, so the lookups may be called in
 * any order.
 */
#include "tools/convert/outputkinds.h"

#include "imaging/failure.h"
#include "imaging/filesystem.h"
#include "imaging/frames.h"
#include "imaging/loader.h"
#include "imaging/nativepath.h"
#include "making/cursorsets.h"
#include "making/framing.h"
#include "making/iconmaking.h"
#include "making/iconset.h"
#include "making/msixset.h"
#include "making/storesets.h"

#include <QImageReader>

#include <algorithm>
#include <array>
#include <memory>

namespace mozario::convert {

namespace {

// The unnamed bool is there because the table's allowedSides functions share one signature. It
// carries the ICNS legacy choice, which icnsSides alone heeds; the other sides functions leave it
// unnamed.
std::vector<int> entrySides(bool)
{
    return {making::kEntrySides.begin(), making::kEntrySides.end()};
}

// The icon's and the cursor's sides follow its depths (making::sidesOf).
std::vector<int> sidesOfTheDepths(const IconChoices& choices, bool)
{
    // The sizes are cleared in a copy so that sidesOf answers from the colour depths. With the
    // sizes left in, an explicit choice of sizes could come back as if it were the default.
    IconChoices unsized = choices;
    unsized.sizes.clear();
    return making::sidesOf(unsized);
}

// For ICNS the allowed and the default sides are the same list, and both depend on the legacy
// flag, so the two functions must go on passing it through unchanged.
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

// Joins the sides for a message, in the order given: 16, 32 and 48 become "16、32、48". An empty
// list gives an empty text, so callers check for that first.
QString sidesText(const std::vector<int>& sides)
{
    QStringList texts;
    for (int side : sides)
        texts.append(QString::number(side));
    return texts.join(QStringLiteral("、"));
}

// The note of the sides at which the picture (what --trim leaves of it) is
// stretched larger than it is, first among the picture's notes; with
// `onlyTrimmed`, only when --trim cut the picture.
void noteEnlarged(const Making& making, QStringList& notes, bool onlyTrimmed = false)
{
    // The sides with a picture of their own are handed over too, as they are not drawn from the
    // main picture. The answer also tells whether trimming cut the picture and how large the drawn
    // part is, which the message quotes.
    const making::Enlargement enlarged
        = making::enlargedSides(making.picture, making.line.choices, making.sides, making.sources);
    if (!enlarged.sides.empty() && (enlarged.trimmed || !onlyTrimmed)) {
        // Prepending puts this note before one that svgOf has already appended, so the make
        // functions can call noteEnlarged after the files are made and still have it come first.
        notes.prepend(QStringLiteral("%1（%2×%3）より大きい %4 は拡大して作りました")
                          .arg(enlarged.trimmed ? QStringLiteral("余白を切り取った画像") : QStringLiteral("画像"))
                          .arg(enlarged.drawn.width())
                          .arg(enlarged.drawn.height())
                          .arg(sidesText(enlarged.sides)));
    }
}

// The SVG file of an SVG picture, to be copied as it is; empty for any other
// picture. A compressed SVG (SVGZ) is not copied, and a note says so.
QByteArray svgOf(const QString& picturePath, QStringList& notes)
{
    // A file that cannot be opened is treated as no SVG here: the format stays empty, and the
    // function returns nothing and adds no note. Failures after the format is known to be SVG are
    // raised instead.
    imaging::NativeFile file(picturePath);
    const QByteArray format = file.open(QIODevice::ReadOnly) ? QImageReader::imageFormat(&file) : QByteArray();
    if (format == "svgz") {
        notes.append(
            QStringLiteral("圧縮された SVG（SVGZ）なので、SVG のファイルは書き出しませんでした（PNG だけです）"));
        return {};
    }
    // Any other format, such as PNG, leaves without a note, since a missing SVG needs explaining
    // only when the picture was one.
    if (format != "svg")
        return {};
    // The format check has already used this device, so it is put back to the start before
    // reading. Otherwise the copy could lack its first bytes.
    if (!file.reset())
        imaging::fail(QStringLiteral("SVG のファイルを読めません（%1）").arg(file.errorString()));
    QByteArray bytes = file.readAll();
    // An empty result counts as a failure as well, because callers take empty bytes to mean that
    // the picture is not an SVG and would leave the file out silently.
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
        // The test is on the end of the path and is case-sensitive. XML, JSON, SVG and text files
        // of a set are passed over, so a set can give fewer previews than files.
        const bool image = file.path.endsWith(QLatin1String(".png")) || file.path.endsWith(QLatin1String(".ico"));
        if (!image)
            continue;
        PreviewFile preview;
        preview.name = file.path;
        preview.bytes = file.bytes;
        // The web icon is matched by its whole path and the Android layer by its ending, as the
        // latter lies in a folder for each density. The whole-path match holds in the output for
        // every platform too, because each part builds its previews before makeEveryPlatform adds
        // the folder to the names.
        preview.circleMask = file.path == QLatin1String("icon-maskable-512.png")
            || file.path.endsWith(QLatin1String("/ic_launcher_foreground.png"));
        previews.push_back(std::move(preview));
    }
    return previews;
}

// The icon or cursor file; with --preview and --sharpen the same file
// unsharpened is shown beside it, and the sizes of their own are marked.
// Enlarging is an icon's everyday work (the window's 32 x 32 of a smaller
// picture): a note says so only of what --trim leaves of a picture it cuts.
Made makeIconOrCursor(const Making& making, QStringList& notes)
{
    Made made;
    // The sides are not passed here: makeIconFile gets the line's choices, including any sizes,
    // and works from those.
    made.file = making::makeIconFile(making.picture, making.line.choices, making.palette, making.sources);
    if (making.line.choices.trim)
        noteEnlarged(making, notes, true);
    if (making.line.preview) {
        PreviewFile preview;
        preview.bytes = made.file;
        if (making.line.choices.sharpen) {
            // Sharpening is switched off in a copy and the whole file is made a second time, so
            // the two versions differ in that one choice. This second making is done only when
            // both a preview and sharpening are asked for.
            IconChoices plain = making.line.choices;
            plain.sharpen = false;
            preview.unsharpened = making::makeIconFile(making.picture, plain, making.palette, making.sources);
        }
        // Each entry's key is the side that was given its own picture; only the keys are needed to
        // mark those sizes in the preview.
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
        // The preview is left without a name, as there is just one file. makeEveryPlatform relies
        // on an empty name to tell such a preview from one out of a folder.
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
    // svgOf may append its note about a compressed SVG while these arguments are worked out.
    // noteEnlarged runs afterwards and prepends, so the note on enlarging still leads.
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

std::vector<int> allXcursorSides(const IconChoices&, bool)
{
    return {making::kXcursorSides.begin(), making::kXcursorSides.end()};
}

// The frames of a cursor: the pictures of --frames, each read when it is
// drawn; else the picture's own frames when it is animated, each with its
// delay (--delay for all when given; a frame whose picture gives it no time
// is shown for the default); else the picture alone, a still cursor unless
// `alwaysTimed`.
making::CursorFrames cursorFramesOf(const Making& making, bool alwaysTimed)
{
    // The three cases are tried in order: the listed pictures win over the picture's own
    // animation, and a still is what is left. The closures built below capture copies or shared
    // data and no reference to `making`, so they stay valid after this function returns.
    const CommandLine& line = making.line;
    const int given = line.delay.value_or(making::kDefaultFrameDelayMs);
    making::CursorFrames frames;
    if (!line.frames.isEmpty()) {
        IconChoices drawn = line.choices;
        // The load options are derived from the sides really written, which may be the defaults,
        // and not from the sizes on the command line, which may be empty.
        drawn.sizes = making.sides;
        const imaging::LoadOptions options = making::loadOptionsFor(drawn);
        const QStringList paths = line.frames;
        const imaging::Picture first = making.picture;
        frames.count = static_cast<int>(paths.size());
        frames.frameAt = [paths, first, options, given](int index) {
            // The first picture is loaded already, so it is reused and not read again. Index 0
            // therefore never reaches the loading below.
            if (index == 0)
                return making::CursorFrame{first, given};
            try {
                return making::CursorFrame{imaging::loadPicture(paths.at(index), options), given};
            } catch (const imaging::Failure& error) {
                // The failure is raised again with the path of the picture in it, since the reason
                // alone would not tell which of several frames could not be read.
                imaging::fail(QStringLiteral("--frames の画像 %1 を読めません: %2")
                                  .arg(imaging::displayPath(paths.at(index)), error.reason()));
            }
        };
        return frames;
    }
    // The frames are held through a shared pointer so that copies of the closure share one set of
    // pixels, and so that the closure, whose own captures are const, can still move an image out
    // of a frame.
    auto own = std::make_shared<std::vector<imaging::Frame>>(imaging::loadFrames(making.picturePath));
    if (!own->empty()) {
        frames.count = static_cast<int>(own->size());
        const std::optional<int> delay = line.delay;
        frames.frameAt = [own, delay](int index) {
            imaging::Frame& frame = own->at(static_cast<std::size_t>(index));
            // A given delay overrides every frame's own. With a delay of 80 given, a frame of 40
            // is shown for 80; with none given it keeps 40, and a frame of 0 or less gets the
            // default.
            const int ms = delay.value_or(frame.delayMs > 0 ? frame.delayMs : making::kDefaultFrameDelayMs);
            // Each frame is asked for once: its pixels go to the picture.
            return making::CursorFrame{imaging::Picture::fromImage(std::move(frame.image)), ms};
        };
        return frames;
    }
    const imaging::Picture still = making.picture;
    // Zero marks a still cursor without timing. With no delay given, an Xcursor gets 0 and an ANI
    // the default, while a given delay of 80 is kept for both.
    const int delay = alwaysTimed || line.delay ? given : 0;
    frames.count = 1;
    frames.frameAt = [still, delay](int) { return making::CursorFrame{still, delay}; };
    return frames;
}

Made makeXcursor(const Making& making, QStringList& notes)
{
    const std::optional<ColorValue> transparent = making::transparentColor(making.picture, making.line.choices);
    Made made;
    // The false lets a single still picture go without a delay, which makeAni does not allow.
    made.file = making::makeXcursorFile(cursorFramesOf(making, false), making.line.choices, transparent, making.sides,
                                        making.sources);
    noteEnlarged(making, notes);
    return made;
}

Made makeAni(const Making& making, QStringList&)
{
    const std::optional<ColorValue> transparent = making::transparentColor(making.picture, making.line.choices);
    Made made;
    // Unlike the Xcursor, every frame carries a time here, even a lone one, and the palette is
    // passed on because this format is not limited to true colour. The unnamed parameter shows
    // that no notes are added.
    made.file = making::makeAniFile(cursorFramesOf(making, true), making.line.choices, transparent, making.palette,
                                    making.sources);
    return made;
}

// The theme's icons of every size it may have, and the SVG.
QStringList hicolorFiles(const QString& name)
{
    QStringList files;
    for (int side : making::kHicolorSides)
        files.append(making::hicolorIconPath(side, name));
    // The SVG's path is listed whatever the picture is, although makeHicolor has SVG bytes to pass
    // on only for an uncompressed SVG. The list is of names the set may hold, not of those a given
    // run writes.
    files.append(making::hicolorSvgPath(name));
    return files;
}

// The favicon set's fixed names, whatever the name of the site.
QStringList faviconFiles(const QString&)
{
    return making::faviconFileNames();
}

std::vector<int> androidSides(bool)
{
    std::vector<int> sides;
    for (const making::AndroidDensity& density : making::kAndroidDensities) {
        // The density is in quarters of a pixel per dp, so the product is taken before the
        // division. A density of 6 means 1.5 pixels per dp; dividing 6 by 4 first would cut it to
        // 1 and give sides that are too small.
        sides.push_back(making::kLegacyDp * density.quarterPixels / 4);
        sides.push_back(making::kAdaptiveCanvasDp * density.quarterPixels / 4);
    }
    sides.push_back(making::kPlayStoreSide);
    // The legacy and canvas sides are added in turns, so they are out of order until sorted here.
    // Equal sides are not removed.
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
    // The check uses the sides of the drawn artwork, not of the files, because the picture is
    // fitted inside each layer and can be smaller than its canvas. That is why this function words
    // its own note and does not call noteEnlarged, which looks at making.sides.
    const making::Enlargement enlarged = making::enlargedSides(
        making.picture, making.line.choices, making::androidDrawnSides(making.picture, making.line.choices));
    if (!enlarged.sides.empty()) {
        notes.prepend(QStringLiteral("%1（%2×%3）より大きい %4 の絵は拡大して作りました")
                          .arg(enlarged.trimmed ? QStringLiteral("余白を切り取った画像") : QStringLiteral("画像"))
                          .arg(enlarged.drawn.width())
                          .arg(enlarged.drawn.height())
                          .arg(sidesText(enlarged.sides)));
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

// res/ with its mipmap and values folders' files, and the Play Store icon
// beside it, whatever the name.
QStringList androidFiles(const QString&)
{
    QStringList files;
    for (const making::AndroidDensity& density : making::kAndroidDensities) {
        const QString folder = QStringLiteral("res/mipmap-%1/").arg(QLatin1String(density.name));
        // Each density has four PNGs: the plain icon, from the empty string, and the round,
        // foreground and monochrome ones. The names are spelt out here, so a change to the names
        // makeAndroidSet writes must be repeated in this list.
        for (const char* layer : {"", "_round", "_foreground", "_monochrome"})
            files.append(folder + QStringLiteral("ic_launcher%1.png").arg(QLatin1String(layer)));
    }
    files.append(QStringLiteral("res/mipmap-anydpi-v26/ic_launcher.xml"));
    files.append(QStringLiteral("res/mipmap-anydpi-v26/ic_launcher_round.xml"));
    files.append(QStringLiteral("res/values/ic_launcher_background.xml"));
    files.append(QStringLiteral("ic_launcher-playstore.png"));
    return files;
}

// AppIcon.appiconset, its Contents.json and its PNGs.
QStringList iosFiles(const QString&)
{
    QStringList files{QStringLiteral("AppIcon.appiconset/Contents.json")};
    for (const QString& name : making::iosFileNames())
        files.append(QStringLiteral("AppIcon.appiconset/") + name);
    return files;
}

// The .iconset's PNGs, none in a folder.
QStringList iconsetFiles(const QString&)
{
    QStringList files;
    for (int point : making::kIconsetPointSides) {
        files.append(QStringLiteral("icon_%1x%1.png").arg(point));
        files.append(QStringLiteral("icon_%1x%1@2x.png").arg(point));
    }
    return files;
}

std::vector<int> msixSides(bool)
{
    return making::msixSides();
}

std::vector<int> allMsixSides(const IconChoices&, bool)
{
    return making::msixSides();
}

Made makeMsix(const Making& making, QStringList& notes)
{
    const std::optional<ColorValue> transparent = making::transparentColor(making.picture, making.line.choices);
    making::MsixChoices msix;
    // The app's name is text, not a file, as the web app's is.
    msix.displayName = imaging::displayPath(making.name);
    // The background is set only when the user gave one; otherwise MsixChoices keeps its own
    // default. The favicon, Android and iOS makers pass the line's background on in any case.
    if (making.line.backgroundGiven)
        msix.background = making.line.background;
    Made made;
    made.files = making::makeMsixSet(making.picture, making.line.choices, transparent, msix, making.sources);
    noteEnlarged(making, notes);
    if (making.line.preview)
        made.previews = folderPreviews(made.files);
    return made;
}

// Images/'s PNGs and VisualElements.txt, whatever the name.
QStringList msixFiles(const QString&)
{
    return making::msixFileNames();
}

// Every platform's output in one folder, each made by its own kind.
std::vector<int> everyPlatformsSides(bool);
// These are declared ahead of the table because it needs their addresses, while their bodies read
// the table through kindOf and so must come after it.
std::vector<int> allEveryPlatformsSides(const IconChoices&, bool);
Made makeEveryPlatform(const Making& making, QStringList& notes);
QStringList everyPlatformsFiles(const QString& name);

// The row for ICO must stay first, as the lookups by format fall back on the front row. Every row
// with folder set also needs ownFiles, which everyPlatformsFiles calls without checking; file rows
// leave it out. Designated initialisers have to follow the order in which OutputKind declares its
// members.
constexpr std::array<OutputKind, 12> kOutputKinds = {{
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
        .ownFiles = hicolorFiles,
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
        .ownFiles = faviconFiles,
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
        .ownFiles = androidFiles,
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
        .ownFiles = iosFiles,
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
        .ownFiles = iconsetFiles,
    },
    {
        .format = OutputFormat::Xcursor,
        .name = "xcursor",
        .folder = false,
        .suffix = "-xcursor",
        .cursor = true,
        .trueColorOnly = true,
        .animated = true,
        .allowedSides = entrySides,
        .defaultSides = allXcursorSides,
        .make = makeXcursor,
    },
    {
        .format = OutputFormat::Ani,
        .name = "ani",
        .folder = false,
        .suffix = ".ani",
        .cursor = true,
        .animated = true,
        .allowedSides = entrySides,
        .defaultSides = sidesOfTheDepths,
        .make = makeAni,
    },
    {
        .format = OutputFormat::Msix,
        .name = "msix",
        .folder = true,
        .suffix = "-msix",
        .trueColorOnly = true,
        .fixedSides = true,
        .namedIcons = true,
        .background = true,
        .allowedSides = msixSides,
        .defaultSides = allMsixSides,
        .make = makeMsix,
        .ownFiles = msixFiles,
    },
    {
        .format = OutputFormat::All,
        .name = "all",
        .folder = true,
        .suffix = "-icons",
        .trueColorOnly = true,
        .fixedSides = true,
        .namedIcons = true,
        .background = true,
        // Android's layers take no size's own picture.
        .noOwnSources = true,
        .allowedSides = everyPlatformsSides,
        .defaultSides = allEveryPlatformsSides,
        .alsoDrawn = making::kMaskableInnerSide,
        .make = makeEveryPlatform,
        .ownFiles = everyPlatformsFiles,
    },
}};

// The kinds in the folder of every platform, and where each goes in it: a
// file kind's file is FOLDER/NAME plus its suffix, a folder kind's files are
// under FOLDER (the .iconset's under FOLDER/NAME.iconset).
struct PlatformPart {
    OutputFormat format;
    const char* folder;
};

// The order here is the order of the files, notes and previews in the combined output.
// OutputFormat::All must not be listed, since its functions walk this array and would call
// themselves without end. Cursor kinds are not part of the set.
constexpr std::array<PlatformPart, 8> kPlatformParts = {{
    {OutputFormat::Ico, "windows"},
    {OutputFormat::Icns, "macos"},
    {OutputFormat::Iconset, "macos"},
    {OutputFormat::Hicolor, "linux"},
    {OutputFormat::Favicon, "web"},
    {OutputFormat::Android, "android"},
    {OutputFormat::Ios, "ios"},
    {OutputFormat::Msix, "msix"},
}};

const OutputKind& kindOf(const PlatformPart& part)
{
    for (const OutputKind& kind : kOutputKinds) {
        if (kind.format == part.format)
            return kind;
    }
    return kOutputKinds.front();
}

// Where the part's output goes in the folder: a file's path, or the prefix
// of a folder's files.
QString partPath(const PlatformPart& part, const QString& name)
{
    // For the name "app" this gives "windows/app.ico" for the ICO, "macos/app.iconset/" for the
    // iconset and "linux/" for hicolor. The iconset gets a folder of its own because it shares
    // "macos" with the ICNS file and its PNG names have no folder.
    const OutputKind& kind = kindOf(part);
    const QString folder = QString::fromLatin1(part.folder);
    if (!kind.folder)
        return folder + QLatin1Char('/') + name + QLatin1String(kind.suffix);
    if (part.format == OutputFormat::Iconset)
        return folder + QLatin1Char('/') + name + QLatin1String(kind.suffix) + QLatin1Char('/');
    return folder + QLatin1Char('/');
}

std::vector<int> everyPlatformsSides(bool)
{
    IconChoices trueColor;
    // A colour count has to be chosen because the ICO part takes its sides from the depths; the
    // other parts ignore the choices. True colour matches the row's trueColorOnly.
    trueColor.colors = ColorCount::Rgba;
    return allEveryPlatformsSides(trueColor, false);
}

std::vector<int> allEveryPlatformsSides(const IconChoices& choices, bool)
{
    std::vector<int> sides;
    for (const PlatformPart& part : kPlatformParts) {
        const std::vector<int> own = kindOf(part).defaultSides(choices, false);
        sides.insert(sides.end(), own.begin(), own.end());
    }
    // Sorting must come first, as unique drops only neighbouring duplicates. Sides 16, 32 from one
    // part and 16, 64 from another become 16, 32, 64.
    std::sort(sides.begin(), sides.end());
    sides.erase(std::unique(sides.begin(), sides.end()), sides.end());
    return sides;
}

// Each part made by its own kind's make from the one picture, so that each
// is the very bytes that kind writes alone; its notes marked with where it
// goes.
Made makeEveryPlatform(const Making& making, QStringList& notes)
{
    Made made;
    for (const PlatformPart& part : kPlatformParts) {
        const OutputKind& kind = kindOf(part);
        // Only the sides differ from the outer Making: each part gets its own defaults, not the
        // merged list, or it would be asked for sides that belong to other formats. The legacy
        // flag is false, as in the merged list.
        const Making own{
            .line = making.line,
            .picturePath = making.picturePath,
            .picture = making.picture,
            .sources = making.sources,
            .sides = kind.defaultSides(making.line.choices, false),
            .name = making.name,
            .palette = making.palette,
        };
        // A fresh list for each part keeps a note that is prepended at the head of its own part. A
        // compressed SVG is noted twice, once under "linux/" and once under "web/", because both
        // makers look at the picture.
        QStringList partNotes;
        Made partMade = kind.make(own, partNotes);
        const QString path = partPath(part, making.name);
        // The two-argument form of arg fills both places in one pass, so a "%2" inside a file name
        // is not mistaken for a placeholder.
        for (const QString& note : partNotes)
            notes.append(QStringLiteral("%1: %2").arg(imaging::displayPath(path), note));
        if (kind.folder) {
            for (making::SetFile& file : partMade.files)
                made.files.push_back({path + file.path, std::move(file.bytes)});
        } else {
            made.files.push_back({path, std::move(partMade.file)});
        }
        for (PreviewFile& preview : partMade.previews) {
            // An ICO's nameless preview becomes "windows/app.ico", while a favicon's file name is
            // put after "web/". Every preview in the combined result thus has a name.
            preview.name = preview.name.isEmpty() ? path : path + preview.name;
            made.previews.push_back(std::move(preview));
        }
    }
    return made;
}

QStringList everyPlatformsFiles(const QString& name)
{
    QStringList files;
    for (const PlatformPart& part : kPlatformParts) {
        const OutputKind& kind = kindOf(part);
        // The prefix comes from partPath, as in makeEveryPlatform, so the listed names and the
        // written ones cannot drift apart in their folders.
        const QString path = partPath(part, name);
        if (!kind.folder) {
            files.append(path);
            continue;
        }
        for (const QString& file : kind.ownFiles(name))
            files.append(path + file);
    }
    return files;
}

} // namespace

std::span<const OutputKind> outputKinds()
{
    return kOutputKinds;
}

// A format without a row yields the ICO row, so the reference is always valid. It points into the
// constant table and need not be copied.
const OutputKind& outputKind(OutputFormat format)
{
    for (const OutputKind& kind : kOutputKinds) {
        if (kind.format == format)
            return kind;
    }
    return kOutputKinds.front();
}

// The match is exact and case-sensitive: "ico" is found, "ICO" gives null. The pointer is into the
// constant table, so the caller must not free it.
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
        // Folder kinds are skipped, so "app.iconset" gives null. Case does not matter: "Logo.ICO"
        // finds the ICO row, and a path ending in "-xcursor" finds Xcursor although that is no
        // extension. No file suffix ends in another, so the order of the rows does not affect the
        // result.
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
    // Sizes on the command line replace the defaults entirely and are returned as given, neither
    // sorted nor checked here against the allowed sides.
    if (!line.choices.sizes.empty())
        return line.choices.sizes;
    return kind.defaultSides(line.choices, line.icnsLegacy);
}

IconChoices drawnChoices(const OutputKind& kind, const CommandLine& line)
{
    IconChoices drawn = line.choices;
    drawn.sizes = writtenSides(kind, line);
    // The extra side is one the picture is drawn at inside a larger icon, so it belongs to the
    // drawing sizes but not to writtenSides. It goes at the end, so the list may be out of order
    // or hold a side twice.
    if (kind.alsoDrawn != 0)
        drawn.sizes.push_back(kind.alsoDrawn);
    return drawn;
}

} // namespace mozario::convert
