#include "platform/clipboard.h"

#include "imaging/colormanage.h"
#include "imaging/failure.h"
#include "imaging/loader.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>

#include <utility>

namespace mozario::platform {

using imaging::fail;
using imaging::Picture;
using imaging::tooLarge;
using imaging::tooLargeReason;
using imaging::toSrgb;

namespace Clipboard {

namespace {

const QMimeData* clipboardData()
{
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return nullptr;
    QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard != nullptr ? clipboard->mimeData() : nullptr;
}

// The encoded image formats (image/png, image/bmp, ...) that the clipboard
// holds and Qt can decode. The desktop's clipboard usually offers them as
// Qt's own image as well, but not every platform does.
QStringList encodedImageFormats(const QMimeData& mime)
{
    const QList<QByteArray> readable = QImageReader::supportedMimeTypes();
    QStringList formats;
    for (const QString& format : mime.formats())
        if (format.startsWith(QLatin1String("image/")) && readable.contains(format.toLatin1()))
            formats.append(format);
    return formats;
}

QImage decodeClipboardImage(const QMimeData& mime)
{
    for (const QString& format : encodedImageFormats(mime)) {
        QByteArray bytes = mime.data(format);
        QBuffer buffer(&bytes);
        if (!buffer.open(QIODevice::ReadOnly))
            continue;
        QImageReader reader(&buffer);
        reader.setAutoTransform(true);
        if (reader.size().isValid() && tooLarge(reader.size()))
            fail(tooLargeReason());
        QImage image;
        if (reader.read(&image) && !image.isNull())
            return image;
    }
    return {};
}

} // namespace

bool GetFormat(int format)
{
    if (format != vbCFBitmap)
        return false;
    const QMimeData* mime = clipboardData();
    return mime != nullptr && (mime->hasImage() || !encodedImageFormats(*mime).isEmpty());
}

Picture GetData()
{
    const QMimeData* mime = clipboardData();
    if (mime == nullptr || !GetFormat(vbCFBitmap))
        fail(QStringLiteral(u"クリップボードに画像がありません"));
    QImage image;
    if (mime->hasImage())
        image = qvariant_cast<QImage>(mime->imageData());
    if (image.isNull())
        image = decodeClipboardImage(*mime);
    if (image.isNull())
        fail(QStringLiteral(u"クリップボードの画像を読めません"));
    if (tooLarge(image.size()))
        fail(tooLargeReason());
    // An image/png with a profile is converted like a file; Qt's own image
    // (from another program) carries none.
    return Picture::fromImage(toSrgb(std::move(image)), Picture::Type::Bitmap);
}

} // namespace Clipboard

} // namespace mozario::platform
