#include "platform/application.h"

#include "platform/decodermessages.h"
#include "platform/loader.h"
#include "platform/product.h"

#include "platform/picture.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImageReader>
#include <QLibraryInfo>
#include <QPalette>
#include <QStyle>
#include <QTranslator>

namespace mozario::platform {

namespace {

constexpr auto kTranslatorName = "mozario-qtbase-ja";

} // namespace

bool installJapaneseTranslation(QCoreApplication& app)
{
    // Once per application.
    const auto existing = app.findChildren<QTranslator*>(QString::fromLatin1(kTranslatorName),
                                                         Qt::FindDirectChildrenOnly);
    if (!existing.isEmpty())
        return true;

    auto* translator = new QTranslator(&app);
    translator->setObjectName(QString::fromLatin1(kTranslatorName));
    if (!translator->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}

void initApplication(QCoreApplication& app)
{
    // The decoders' warnings about pictures that load anyway are not ours to
    // print.
    quietDecoders();

    // Large photographs load; files that merely claim huge sizes are refused
    // by LoadPicture before any allocation.
    QImageReader::setAllocationLimit(kImageAllocationLimitMiB);

    QCoreApplication::setApplicationName(QStringLiteral("mozario"));
    if (qobject_cast<QGuiApplication*>(&app) != nullptr)
        QGuiApplication::setApplicationDisplayName(kProductTitle.toString());
    if (qobject_cast<QApplication*>(&app) != nullptr) {
        // The same look and face colour on every desktop.
        if (QStyle* style = QApplication::setStyle(QStringLiteral("Fusion")))
            QApplication::setPalette(style->standardPalette());
    }
    installJapaneseTranslation(app);
}

} // namespace mozario::platform
