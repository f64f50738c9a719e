// The icons of the other platforms from one picture: the macOS icon file
// (.icns), the Linux icon theme folder (hicolor) and the web's favicon set.
// Every size of each is drawn by rgbaView (iconset.h), the true-colour view
// that the true-colour ICO entries are drawn with, and the transparency
// choice is applied to it as there.
#pragma once

#include "making/iconmaking.h"
#include "making/iconset.h"

#include <QByteArray>
#include <QString>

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
static_assert(kMaskableInnerSide * kMaskableInnerSide * 2 <= (kManifestLargeSide * 8 / 10) * (kManifestLargeSide * 8 / 10),
              "the picture's corners stay inside the maskable icon's safe circle");

// One file of a folder output, its path relative to the folder.
struct SetFile {
    QString path;
    QByteArray bytes;
};

// The sides an .icns file has when none are chosen: 16 to 1024, and 48 with
// the legacy types.
std::vector<int> defaultIcnsSides(bool legacy);

// The sides of `sides` that are enlarged from the picture (shrink view: the
// side is larger than the picture's width or height); the crop view never
// enlarges.
std::vector<int> enlargedSides(const imaging::Picture& picture, SourceView view, const std::vector<int>& sides);

// The transparent colour of these choices, a pick taken from the zoom view.
// Throws imaging::PlatformError for a pick outside it.
std::optional<ColorValue> transparentColor(const imaging::Picture& picture, const IconChoices& choices);

// The .icns file of `sides` (every type of each; the legacy ones too when
// `legacy`). Throws imaging::PlatformError.
QByteArray makeIcnsFile(const imaging::Picture& picture, const IconChoices& choices,
                        std::optional<ColorValue> transparent, const std::vector<int>& sides, bool legacy);

// hicolor/NxN/apps/NAME.png for every side, and hicolor/scalable/apps/NAME.svg
// holding `svg` when it is not empty. Throws imaging::PlatformError.
std::vector<SetFile> makeHicolorSet(const imaging::Picture& picture, const IconChoices& choices,
                                    std::optional<ColorValue> transparent, const std::vector<int>& sides,
                                    const QString& name, const QByteArray& svg);

struct FaviconChoices {
    ColorValue background = rgbColor(0xFF, 0xFF, 0xFF);   // under the touch and maskable icons
    QString name;                                         // the manifest's name
    QByteArray svg;                                       // icon.svg when not empty
};

// favicon.ico (16, 32, 48), icon.svg (an SVG picture), apple-touch-icon.png
// (180, on the background), icon-192.png, icon-512.png,
// icon-maskable-512.png (the picture inside the central 80 % circle, on the
// background), site.webmanifest and favicon.html (the <link> tags). Throws
// imaging::PlatformError.
std::vector<SetFile> makeFaviconSet(const imaging::Picture& picture, const IconChoices& choices,
                                    std::optional<ColorValue> transparent, const FaviconChoices& favicon,
                                    const Palette& palette);

// `pixels` laid over an opaque background as a browser composites them (in
// sRGB, straight alpha).
IconPixels flattened(const IconPixels& pixels, ColorValue background);

} // namespace mozario::making
