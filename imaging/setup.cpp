#include "imaging/setup.h"

#include "imaging/decodermessages.h"
#include "imaging/product.h"
#include "imaging/readlimits.h"

#include "imaging/picture.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QLibraryInfo>
#include <QPalette>
#include <QTranslator>

namespace mozario::imaging {

namespace {

constexpr auto kTranslatorName = "mozario-qtbase-ja";

} // namespace

bool installJapaneseTranslation(QCoreApplication& app)
{
    // Once per application.
    const auto existing
        = app.findChildren<QTranslator*>(QString::fromLatin1(kTranslatorName), Qt::FindDirectChildrenOnly);
    if (!existing.isEmpty())
        return true;

    auto* translator = new QTranslator(&app);
    translator->setObjectName(QString::fromLatin1(kTranslatorName));
    if (!translator->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}

void initImaging(QCoreApplication& app)
{
    // The decoders' warnings about pictures that load anyway are not ours to
    // print.
    quietDecoders();

    // Large photographs load; files that merely claim huge sizes are refused
    // by the loader before any allocation.
    QImageReader::setAllocationLimit(kImageAllocationLimitMiB);

    QCoreApplication::setApplicationName(QStringLiteral("mozario"));
    if (qobject_cast<QGuiApplication*>(&app) != nullptr)
        QGuiApplication::setApplicationDisplayName(kProductTitle.toString());
    installJapaneseTranslation(app);
}

ColorValue defaultFaceColor()
{
    // The widgets' palette once the window's application has set its style; a program
    // without widgets draws its views on the very same colour.
    if (QCoreApplication::instance() != nullptr && QCoreApplication::instance()->inherits("QApplication"))
        return colorValueFromRgb(QGuiApplication::palette().color(QPalette::Button).rgb());
    return kFusionFaceColor;
}

} // namespace mozario::imaging
