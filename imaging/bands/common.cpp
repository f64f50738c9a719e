/*
 * Opens picture files for the banded readers and turns their decoding failures into exceptions.
 */
#include "imaging/bands/common.h"
#include "imaging/reasons.h"

#include "imaging/cores.h"
#include "imaging/failure.h"

#include "imaging/filesystem.h"
#include <QCoreApplication>

#include <fcntl.h>
#include <unistd.h>

#include <new>

namespace mozario::imaging::detail {

StdioFile openFile(const QString& path)
{
    const int descriptor = openPath(path, O_RDONLY);
    StdioFile file(descriptor < 0 ? nullptr : ::fdopen(descriptor, "rb"));
    if (!file) {
        // Only a failed fdopen gets here with an open descriptor; once it succeeds, the stream
        // owns the descriptor and FileCloser closes both.
        if (descriptor >= 0)
            ::close(descriptor);
        fail(reasons::cannotOpen());
    }
    return file;
}

QString unreadableReason()
{
    return reasons::unreadable(QCoreApplication::translate("QImageReader", "Unable to read image data"));
}

int decodingThreads(const LoadOptions& options) noexcept
{
    return options.threads > 0 ? options.threads : coreCount();
}

void failDecoding(DecodeFailure failure)
{
    switch (failure) {
    case DecodeFailure::CutOff:
        fail(reasons::cutOff());
    case DecodeFailure::Memory:
        throw std::bad_alloc();
    // None ends as unreadable data too: jpegReadRows can return false on zero rows with no failure
    // recorded.
    case DecodeFailure::None:
    case DecodeFailure::Data:
        break;
    }
    fail(unreadableReason());
}

} // namespace mozario::imaging::detail
