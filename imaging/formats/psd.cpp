#include "imaging/formats/psd.h"
#include "imaging/reasons.h"

#include "encoder/bytereader.h"
#include "imaging/failure.h"
#include "imaging/formats/stbimage.h"
#include "imaging/readlimits.h"

#include <QFile>

#include <algorithm>

namespace mozario::imaging::detail {

bool looksLikePsd(const QByteArray& head) noexcept
{
    return head.startsWith("8BPS");
}

QSize psdSize(const QByteArray& bytes) noexcept
{
    // A file of no channels holds no picture; stb_image would make one of
    // the claimed size out of nothing (a 40-byte file, a picture of 200
    // million pixels).
    constexpr qsizetype kChannelsAt = 12;
    if (bytes.size() < kChannelsAt + 2 || (bytes[kChannelsAt] == 0 && bytes[kChannelsAt + 1] == 0))
        return {};
    return stbSize(bytes);
}

namespace {

qint64 be16(const QByteArray& bytes, qint64 at)
{
    return mozario::detail::be16(reinterpret_cast<const unsigned char*>(bytes.constData()) + at);
}

qint64 be32(const QByteArray& bytes, qint64 at)
{
    return mozario::detail::be32(reinterpret_cast<const unsigned char*>(bytes.constData()) + at);
}

// stb_image reads zeros past the end of a cut-off file and reports success,
// so the composite image's data is measured against the file first.
bool compositeComplete(const QByteArray& bytes)
{
    constexpr qint64 headerBytes = kPsdHeaderBytes;
    const qint64 size = bytes.size();
    if (size < headerBytes + 4)
        return false;
    const qint64 channels = be16(bytes, 12);
    const qint64 height = be32(bytes, 14);
    const qint64 width = be32(bytes, 18);
    const qint64 depth = be16(bytes, 22);
    qint64 at = headerBytes;
    for (int section = 0; section < 3; ++section) { // colour mode, resources, layers
        if (at + 4 > size)
            return false;
        at += 4 + be32(bytes, at);
    }
    if (at + 2 > size)
        return false;
    const qint64 compression = be16(bytes, at);
    at += 2;
    const qint64 used = std::min<qint64>(channels, 4); // the channels that are decoded
    if (compression == 0)
        return size - at >= used * height * width * (depth / 8);
    if (compression != 1)
        return false;
    // Run-length: a table of the packed size of every row of every channel,
    // then the rows.
    const qint64 table = channels * height * 2;
    if (size - at < table)
        return false;
    qint64 packed = 0;
    for (qint64 row = 0; row < used * height; ++row)
        packed += be16(bytes, at + 2 * row);
    return size - at - table >= packed;
}

} // namespace

QImage decodePsd(const QByteArray& bytes)
{
    if (!psdSize(bytes).isValid() || !compositeComplete(bytes))
        return {};
    return decodeWithStb(bytes);
}

QImage loadPsd(QFile& file)
{
    // The header alone tells the size, before the file is read.
    const QSize size = psdSize(file.peek(kPsdHeaderBytes));
    if (!size.isValid() || size.isEmpty())
        fail(reasons::damaged(u"PSD"));
    if (tooLarge(size))
        fail(tooLargeReason());
    QImage image = decodePsd(readWhole(file));
    if (image.isNull())
        fail(reasons::formatUnreadable(u"PSD"));
    return image;
}

} // namespace mozario::imaging::detail
