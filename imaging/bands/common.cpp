#include "imaging/bands/common.h"
#include "imaging/reasons.h"

#include "imaging/error.h"

#include <QCoreApplication>
#include <QFile>

#include <new>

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

void failDecoding(DecodeFailure failure)
{
    switch (failure) {
    case DecodeFailure::CutOff: fail(reasons::cutOff());
    case DecodeFailure::Memory: throw std::bad_alloc();
    case DecodeFailure::None:
    case DecodeFailure::Data: break;
    }
    fail(unreadableReason());
}

} // namespace mozario::imaging::detail
