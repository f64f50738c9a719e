#include "imaging/bands/common.h"
#include "imaging/reasons.h"

#include "imaging/error.h"

#include <QCoreApplication>
#include <QFile>

namespace mozario::imaging::detail {

StdioFile openFile(const QString& path)
{
    StdioFile file(std::fopen(QFile::encodeName(path).constData(), "rb"));
    if (!file)
        fail(reasons::cannotOpen());
    return file;
}

QString unreadableReason()
{
    return reasons::unreadable(QCoreApplication::translate("QImageReader", "Unable to read image data"));
}

} // namespace mozario::imaging::detail
