// What the window's program does once its application object exists: the
// imaging set-up (imaging/setup.h), libtiff's messages routed at start-up, and
// for a program with widgets the Fusion style with its standard palette, so
// that the face colour is the same on every desktop.
#pragma once

class QCoreApplication;

namespace mozario::platform {

void initApplication(QCoreApplication& app);

} // namespace mozario::platform
