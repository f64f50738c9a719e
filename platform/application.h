// What every program of the project does once its QGuiApplication (or
// QApplication) exists: the allocation limit of Qt's image readers, the Fusion
// style with its standard palette (so that the face colour is the same on every
// desktop), the Japanese translation of Qt's own dialogs, the names, and the
// decoders' chatter kept off the terminal (platform/decodermessages.h).
#pragma once

class QCoreApplication;

namespace mozario::platform {

void initApplication(QCoreApplication& app);

// Loads Qt's Japanese translation (qtbase_ja) into the application; false if
// it cannot be found.
bool installJapaneseTranslation(QCoreApplication& app);

} // namespace mozario::platform
