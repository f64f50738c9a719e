// The app stores' icons from one picture: the macOS .iconset folder (the
// input of Apple's icon compiler), the iOS asset catalog's AppIcon.appiconset
// and the Android launcher icons' res folder. Every size is drawn straight
// from the picture at that size through the same drawing as the .icns file's
// entries (sizedrawing.h), never by rescaling a drawn image.
#pragma once

#include "making/platformsets.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

namespace mozario::making {

// The .iconset's files: icon_NxN.png for each point size N, and its @2x twin
// at twice the pixels.
inline constexpr std::array<int, 5> kIconsetPointSides = {16, 32, 128, 256, 512};

// The pixel sides of the .iconset folder (those of the .icns file).
std::vector<int> iconsetSides();

// NAME.iconset's icon_NxN.png and icon_NxN@2x.png, each the pixels of the
// .icns entry of its pixel side. Throws imaging::Failure.
std::vector<SetFile> makeIconsetFolder(const imaging::Picture& picture, const IconChoices& choices,
                                       std::optional<ColorValue> transparent, const OwnSources& sources = {});

// One icon of the iOS asset catalog: its idiom, its size in points (83.5
// written as 835 tenths) and its scale.
struct IosIcon {
    const char* idiom;
    int pointTenths;
    int scale;
    int pixels() const noexcept { return pointTenths * scale / 10; }
};

// Every icon an app needs on every deployment target: iPhone 20, 29, 40 and
// 60 pt at 2x and 3x, iPad 20, 29, 40 and 76 pt at 1x and 2x and 83.5 pt at
// 2x, and the App Store's 1024 px.
inline constexpr std::array<IosIcon, 18> kIosIcons = {{
    {"iphone", 200, 2},
    {"iphone", 200, 3},
    {"iphone", 290, 2},
    {"iphone", 290, 3},
    {"iphone", 400, 2},
    {"iphone", 400, 3},
    {"iphone", 600, 2},
    {"iphone", 600, 3},
    {"ipad", 200, 1},
    {"ipad", 200, 2},
    {"ipad", 290, 1},
    {"ipad", 290, 2},
    {"ipad", 400, 1},
    {"ipad", 400, 2},
    {"ipad", 760, 1},
    {"ipad", 760, 2},
    {"ipad", 835, 2},
    {"ios-marketing", 10240, 1},
}};

// The PNG files of the asset catalog, each once, in the order of kIosIcons.
QStringList iosFileNames();

// The distinct pixel sides of the iOS icons, smallest first.
std::vector<int> iosSides();

// AppIcon.appiconset/Contents.json and its PNGs, Icon-P@Sx.png (Icon-1024.png
// for the App Store), one file for each point size and scale that the iPhone
// and iPad entries share: the picture fitted over `background`, full-bleed,
// opaque RGB without an alpha channel. Throws imaging::Failure.
std::vector<SetFile> makeIosSet(const imaging::Picture& picture, const IconChoices& choices,
                                std::optional<ColorValue> transparent, ColorValue background,
                                const OwnSources& sources = {});

// The Android densities: the folder's qualifier and the pixels of 1 dp
// there, in quarters (mdpi 4 = 1 px).
struct AndroidDensity {
    const char* name;
    int quarterPixels;
};

inline constexpr std::array<AndroidDensity, 5> kAndroidDensities = {{
    {"mdpi", 4},
    {"hdpi", 6},
    {"xhdpi", 8},
    {"xxhdpi", 12},
    {"xxxhdpi", 16},
}};

// The adaptive icon's canvas, its safe zone (the circle every launcher mask
// keeps) and the part of it a legacy icon shows, in dp; the legacy icon's
// side and the Play Store's icon in pixels.
inline constexpr int kAdaptiveCanvasDp = 108;
inline constexpr int kAdaptiveSafeDp = 66;
inline constexpr int kLegacyDp = 48;
inline constexpr int kLegacyShownDp = 72;
inline constexpr int kPlayStoreSide = 512;

// The side at which the picture is drawn in the middle of an adaptive
// canvas of `canvas` pixels so that it lies inside the safe circle, its
// shape kept: a region of `region`'s shape under `choices`' fit. Of the
// canvas's parity, so that it is centred to the pixel.
int foregroundSide(QSize region, const IconChoices& choices, int canvas);

// The sides foregroundSide draws for every file of the android folder.
std::vector<int> androidDrawnSides(const imaging::Picture& picture, const IconChoices& choices);

// res/mipmap-DENSITY/ic_launcher.png, ic_launcher_round.png,
// ic_launcher_foreground.png and ic_launcher_monochrome.png for every
// density, res/mipmap-anydpi-v26/ic_launcher.xml and ic_launcher_round.xml,
// res/values/ic_launcher_background.xml (the background colour) and
// ic_launcher-playstore.png beside res/. Throws imaging::Failure.
std::vector<SetFile> makeAndroidSet(const imaging::Picture& picture, const IconChoices& choices,
                                    std::optional<ColorValue> transparent, ColorValue background);

} // namespace mozario::making
