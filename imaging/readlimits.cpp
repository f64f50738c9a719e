#include "imaging/readlimits.h"
#include "imaging/reasons.h"

#include "imaging/failure.h"

#include <QFile>

namespace mozario::imaging {

bool tooLarge(QSize size) noexcept
{
    return qint64{size.width()} * qint64{size.height()} > kMaxPicturePixels;
}

QString tooLargeReason()
{
    return QStringLiteral(u"画像が大きすぎます");
}

namespace detail {

// The whole file, for the decoders that read from memory.
QByteArray readWhole(QFile& file)
{
    if (file.size() > kMaxFileInMemoryBytes)
        fail(tooLargeReason());
    QByteArray bytes = file.readAll();
    if (bytes.size() != file.size())
        fail(reasons::cannotReadFile(file.errorString()));
    return bytes;
}

} // namespace detail

} // namespace mozario::imaging
