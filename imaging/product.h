// The program's own constants, in one place: its title, the colour that a
// newly shown picture takes as its transparent colour, and the filters of the
// open and save dialogs.
#pragma once

#include "encoder/color.h"

#include <QString>
#include <QStringView>

namespace mozario {

inline constexpr QStringView kProductTitle = u"モザリオ";

// Light grey: red, green and blue 192.
inline constexpr ColorValue kLightGrey = 0xC0C0C0;

inline constexpr QStringView kIconFilter = u"アイコン|*.ico|すべてのファイル|*.*";
inline constexpr QStringView kPictureFilter =
    u"画像ファイル|*.jpg;*.jpeg;*.jpe;*.bmp;*.gif;*.psd;*.png;*.ico|すべてのファイル|*.*";

} // namespace mozario
