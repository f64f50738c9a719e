// The assets of a Windows app package (MSIX) from one picture: Images/ with
// each logo at every scale the package's resources take, the taskbar's
// target sizes with their unplated twins, and the VisualElements lines that
// name them in Package.appxmanifest. Square assets are the true-colour
// entries' drawing (sizedrawing.h); a wide one is the square of its shorter
// side centred on a transparent canvas, so the picture keeps its shape.
#pragma once

#include "making/platformsets.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

namespace mozario::making {

// One logo of the package: its file name's stem and its size at scale 100.
struct MsixAsset {
    const char* stem;
    int width;
    int height;
};

inline constexpr std::array<MsixAsset, 7> kMsixAssets = {{
    {"Square44x44Logo", 44, 44},
    {"Square150x150Logo", 150, 150},
    {"Wide310x150Logo", 310, 150},
    {"LargeTile", 310, 310},
    {"SmallTile", 71, 71},
    {"StoreLogo", 50, 50},
    {"SplashScreen", 620, 300},
}};

// The scales, in percent, of every logo's files STEM.scale-N.png.
inline constexpr std::array<int, 5> kMsixScales = {100, 125, 150, 200, 400};

// The sides of Square44x44Logo.targetsize-N.png (and
// Square44x44Logo.targetsize-N_altform-unplated.png, the same pixels).
inline constexpr std::array<int, 5> kMsixTargetSizes = {16, 24, 32, 48, 256};

// A length at scale 100 in the pixels of `scale` percent, a half rounded up
// (150 at 125 is 187.5, written 188).
constexpr int msixScaled(int length, int scale) noexcept
{
    return (length * scale + 50) / 100;
}

// The square sides drawn for every file: the shorter side of each logo at
// each scale, and the target sizes; smallest first.
std::vector<int> msixSides();

// Every file of the folder: Images/'s PNGs and VisualElements.txt.
QStringList msixFileNames();

// What VisualElements.txt holds besides the logos' names.
struct MsixChoices {
    QString displayName;
    std::optional<ColorValue> background; // none: "transparent"
};

// Images/STEM.scale-N.png for every logo and scale,
// Images/Square44x44Logo.targetsize-N.png and its _altform-unplated twin,
// and VisualElements.txt. Throws imaging::Failure.
std::vector<SetFile> makeMsixSet(const imaging::Picture& picture, const IconChoices& choices,
                                 std::optional<ColorValue> transparent, const MsixChoices& msix,
                                 const OwnSources& sources = {});

} // namespace mozario::making
