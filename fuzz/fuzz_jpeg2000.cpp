// libFuzzer target: any bytes as the JPEG 2000 element of an .icns file,
// through the decoder its reader calls (imaging/formats/jpeg2000.h) with the
// largest element's limit: the size read from the header alone, then the
// picture. A Failure (the element refused, with a reason) or memory running
// out is the normal end of an input; anything else that escapes is a finding,
// and so is a picture of another format or size than its header says.
#include "imaging/failure.h"
#include "imaging/formats/jpeg2000.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <optional>

namespace {

constexpr qint64 kLargestElementPixels = 1024 * 1024;

void quiet(QtMsgType, const QMessageLogContext&, const QString&)
{}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The decoder's messages (decodermessages.h) would fill the output.
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace mozario::imaging;
    const std::optional<QSize> claimed = detail::jpeg2000Size(data, size);
    try {
        const QImage image = detail::decodeJpeg2000(data, size, kLargestElementPixels);
        if (image.format() != QImage::Format_ARGB32 || !claimed || image.size() != *claimed
            || !detail::looksLikeJpeg2000(data, size))
            std::abort();
    } catch (const Failure& failure) {
        if (failure.reason().isEmpty())
            std::abort();
    } catch (const std::bad_alloc&) {
        // Refused for want of memory, as the caller reports it.
    }
    return 0;
}
