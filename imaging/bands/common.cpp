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
    // The decoders ask for a few kilobytes at a time: read the file in
    // larger pieces, with fewer calls into the system.
    std::setvbuf(file.get(), nullptr, _IOFBF, std::size_t{256} << 10);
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
