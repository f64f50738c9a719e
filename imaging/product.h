// The program's own constants, in one place: its title, the colour that a
// newly shown picture takes as its transparent colour, the filters of the
// open and save dialogs, and the views' scale units.
#pragma once

#include "encoder/color.h"
#include "encoder/pixelgrid.h"

#include <QString>
#include <QStringView>

namespace mozario {

inline constexpr QStringView kProductTitle = u"モザリオ";

// Light grey: red, green and blue 192.
inline constexpr ColorValue kLightGrey = 0xC0C0C0;

inline constexpr QStringView kIconFilter = u"アイコン|*.ico|すべてのファイル|*.*";
inline constexpr QStringView kPictureFilter
    = u"画像ファイル|*.jpg;*.jpeg;*.jpe;*.bmp;*.gif;*.psd;*.png;*.ico|すべてのファイル|*.*";

// Scale units of a view's side, and the pixels of one unit in the 32x32
// views (the crop and shrunk views) and in the zoom view.
inline constexpr float kViewUnits = static_cast<float>(kIconSide);
inline constexpr int kIconUnitPixels = 1;
inline constexpr int kZoomUnitPixels = 6;

} // namespace mozario
