// The icons of the other platforms from one picture: the macOS icon file
// (.icns), the Linux icon theme folder (hicolor) and the web's favicon set.
// Every size of each is drawn as the true-colour ICO entries are: the
// EntryDrawing of the true-colour framing (framing.h; contain unless --fit
// says otherwise, the sizes with pictures of their own from those), or the
// crop view's top-left, with the transparency choice applied.
#pragma once

#include "making/framing.h"
#include "making/iconmaking.h"
#include "making/iconset.h"

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

namespace mozario::making {

// The sides of the hicolor folder when none are chosen, and those it may have.
inline constexpr std::array<int, 9> kHicolorSides = {16, 22, 24, 32, 48, 64, 128, 256, 512};

// The favicon set's sides: favicon.ico's entries, the Apple touch icon, the
// two manifest icons, and the picture's side inside the maskable icon (the
// square that fits the central circle of 80 % of its width).
inline constexpr std::array<int, 3> kFaviconIcoSides = {16, 32, 48};
inline constexpr int kAppleTouchSide = 180;
inline constexpr int kManifestSmallSide = 192;
inline constexpr int kManifestLargeSide = 512;
inline constexpr int kMaskableInnerSide = 288;
static_assert(kMaskableInnerSide * kMaskableInnerSide * 2
                  <= (kManifestLargeSide * 8 / 10) * (kManifestLargeSide * 8 / 10),
              "the picture's corners stay inside the maskable icon's safe circle");

// The sides of the favicon set's files (favicon.ico's, the touch icon's and
// the manifest icons'), which --source may name.
std::vector<int> faviconSides();

// One file of a folder output, its path relative to the folder.
struct SetFile {
    QString path;
    QByteArray bytes;
};

// The sides an .icns file has when none are chosen: 16 to 1024, and 48 with
// the legacy types.
std::vector<int> defaultIcnsSides(bool legacy);

// The sides at which a picture is stretched larger than it is, and the size
// of what is stretched: the picture's, or what --trim leaves of it.
struct Enlargement {
    QSize drawn;
    bool trimmed = false; // `drawn` is less than the whole picture
    std::vector<int> sides; // in order; none when nothing is enlarged
};

// The sides of `sides` at which the picture (its region, as the true-colour
// framing places it) is stretched larger than it is; none for the crop view
// and for a vector picture, which is drawn at each size. Sides with pictures
// of their own are left out. Throws imaging::Failure (a trim that leaves
// nothing).
Enlargement enlargedSides(const imaging::Picture& picture, const IconChoices& choices, const std::vector<int>& sides,
                          const OwnSources& sources = {});

// The path of the hicolor icon of side `side` named `name` in the folder
// (hicolor/NxN/apps/NAME.png), and of its SVG (hicolor/scalable/apps/NAME.svg).
QString hicolorIconPath(int side, const QString& name);
QString hicolorSvgPath(const QString& name);

// The names of every file the favicon set may have, in the order it writes
// them: favicon.ico, icon.svg, apple-touch-icon.png, icon-192.png,
// icon-512.png, icon-maskable-512.png, site.webmanifest, favicon.html.
QStringList faviconFileNames();

// The transparent colour of these choices, a pick taken from the zoom view.
// Throws imaging::Failure for a pick outside it.
std::optional<ColorValue> transparentColor(const imaging::Picture& picture, const IconChoices& choices);

// The .icns file of `sides` (every type of each; the legacy ones too when
// `legacy`). Throws imaging::Failure.
QByteArray makeIcnsFile(const imaging::Picture& picture, const IconChoices& choices,
                        std::optional<ColorValue> transparent, const std::vector<int>& sides, bool legacy,
                        const OwnSources& sources = {});

// hicolor/NxN/apps/NAME.png for every side, and hicolor/scalable/apps/NAME.svg
// holding `svg` when it is not empty. Throws imaging::Failure.
std::vector<SetFile> makeHicolorSet(const imaging::Picture& picture, const IconChoices& choices,
                                    std::optional<ColorValue> transparent, const std::vector<int>& sides,
                                    const QString& name, const QByteArray& svg, const OwnSources& sources = {});

struct FaviconChoices {
    ColorValue background = rgbColor(0xFF, 0xFF, 0xFF); // under the touch and maskable icons
    QString name; // the manifest's name
    QByteArray svg; // icon.svg when not empty
};

// favicon.ico (16, 32, 48), icon.svg (an SVG picture), apple-touch-icon.png
// (180, on the background), icon-192.png, icon-512.png,
// icon-maskable-512.png (the picture inside the central 80 % circle, on the
// background), site.webmanifest (whose start and id are the site's root) and
// favicon.html (the <link> tags). Throws
// imaging::Failure.
std::vector<SetFile> makeFaviconSet(const imaging::Picture& picture, const IconChoices& choices,
                                    std::optional<ColorValue> transparent, const FaviconChoices& favicon,
                                    const Palette& palette, const OwnSources& sources = {});

// `pixels` laid over an opaque background as a browser composites them (in
// sRGB, straight alpha).
IconPixels flattened(const IconPixels& pixels, ColorValue background);

} // namespace mozario::making
