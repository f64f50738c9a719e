// What every program of the project does once its application object exists,
// short of the widgets: the allocation limit of Qt's image readers, the
// Japanese translation of Qt's own texts, the names, and the decoders' chatter
// kept off the terminal (imaging/decodermessages.h). The face colour that
// views are drawn on, for programs with and without widgets.
#pragma once

#include "encoder/color.h"

class QCoreApplication;

namespace mozario::imaging {

// For a QCoreApplication or QGuiApplication: everything a program that draws
// no widgets (mozario-convert, the fuzzer, the bench) needs.
void initImaging(QCoreApplication& app);

// Loads Qt's Japanese translation (qtbase_ja) into the application; false if
// it cannot be found.
bool installJapaneseTranslation(QCoreApplication& app);

// The Button colour of the Fusion style's standard palette: the face colour
// of a program without widgets.
inline constexpr ColorValue kFusionFaceColor = 0xEFEFEF;

// The face colour of the program's controls: the widgets' palette once the
// window's application is set up, else kFusionFaceColor, so that a program
// without widgets draws its views on the very same colour.
ColorValue defaultFaceColor();

} // namespace mozario::imaging
