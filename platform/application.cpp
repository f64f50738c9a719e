#include "platform/application.h"

#include "imaging/decodermessages.h"
#include "imaging/setup.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>

namespace mozario::platform {

void initApplication(QCoreApplication& app)
{
    imaging::initImaging(app);
    imaging::routeTiffMessages();
    if (qobject_cast<QApplication*>(&app) != nullptr) {
        // The same look and face colour on every desktop.
        if (QStyle* style = QApplication::setStyle(QStringLiteral("Fusion")))
            QApplication::setPalette(style->standardPalette());
    }
}

} // namespace mozario::platform
