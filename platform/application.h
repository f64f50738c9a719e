// What every program of the project does once its application object exists:
// the allocation limit of Qt's image readers, the Japanese translation of
// Qt's own texts, the names, the decoders' chatter kept off the terminal
// (platform/decodermessages.h), and (for a program with widgets) the Fusion
// style with its standard palette, so that the face colour is the same on
// every desktop.
#pragma once

#include "encoder/color.h"

class QCoreApplication;

namespace mozario::platform {

// All of it, for a QCoreApplication, QGuiApplication or QApplication.
void initApplication(QCoreApplication& app);

// All but the style, which needs the widgets library: for programs that draw
// no widgets (mozario-convert) and so need not load it.
void initCoreApplication(QCoreApplication& app);

// Loads Qt's Japanese translation (qtbase_ja) into the application; false if
// it cannot be found.
bool installJapaneseTranslation(QCoreApplication& app);

// The Button colour of the Fusion style's standard palette: the face colour
// of a program without widgets.
inline constexpr ColorValue kFusionFaceColor = 0xEFEFEF;

} // namespace mozario::platform
