#include "imaging/bands/common.h"

#include "imaging/error.h"

#include <QCoreApplication>
#include <QFile>

namespace mozario::imaging::detail {

StdioFile openFile(const QString& path)
{
    StdioFile file(std::fopen(QFile::encodeName(path).constData(), "rb"));
    if (!file)
        fail(QStringLiteral(u"ファイルを開けません"));
    return file;
}

QString unreadableReason()
{
    return QStringLiteral(u"画像を読めません: ")
           + QCoreApplication::translate("QImageReader", "Unable to read image data");
}

QString cutOffReason()
{
    return QStringLiteral(u"ファイルが途中で切れています");
}

} // namespace mozario::imaging::detail
