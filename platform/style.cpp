// The widgets' half of initApplication(): the Fusion style and its standard
// palette. Kept apart so that a program without widgets links no widgets.
#include "platform/application.h"
#include "platform/decodermessages.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>

namespace mozario::platform {

void initApplication(QCoreApplication& app)
{
    initCoreApplication(app);
    routeTiffMessages();
    if (qobject_cast<QApplication*>(&app) != nullptr) {
        // The same look and face colour on every desktop.
        if (QStyle* style = QApplication::setStyle(QStringLiteral("Fusion")))
            QApplication::setPalette(style->standardPalette());
    }
}

} // namespace mozario::platform
