#include "imaging/frames.h"

#include "imaging/colormanage.h"
#include "imaging/failure.h"
#include "imaging/filesystem.h"
#include "imaging/reasons.h"

#include <QImageReader>

namespace mozario::imaging {

std::vector<Frame> loadFrames(const QString& path, const FrameLimits& limits)
{
    NativeFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(reasons::cannotOpen(file.errorString()));
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    // A count the file claims is never believed: the frames are counted as
    // they are read, and the reading stops at the limits.
    if (!reader.supportsAnimation() || reader.imageCount() == 1)
        return {};
    std::vector<Frame> frames;
    qint64 pixels = 0;
    while (reader.canRead()) {
        const QSize size = reader.size();
        if (size.isValid() && tooLarge(size))
            fail(tooLargeReason());
        if (static_cast<int>(frames.size()) >= limits.maxFrames)
            fail(QStringLiteral("動く画像のコマが多すぎます（%1 コマまで）").arg(limits.maxFrames));
        QImage image;
        if (!reader.read(&image)) {
            if (frames.empty())
                fail(reasons::unreadable(reader.errorString()));
            break; // the frames before a damaged one are kept, as viewers show them
        }
        pixels += static_cast<qint64>(image.width()) * image.height();
        if (pixels > limits.maxTotalPixels)
            fail(QStringLiteral("動く画像のコマの画素が多すぎます（すべてのコマで %1 画素まで）")
                     .arg(limits.maxTotalPixels));
        Frame frame;
        frame.delayMs = reader.nextImageDelay();
        frame.image = toSrgb(std::move(image)).convertToFormat(QImage::Format_ARGB32);
        if (frame.image.isNull())
            fail(reasons::outOfMemoryForPicture());
        frames.push_back(std::move(frame));
    }
    if (frames.size() < 2)
        return {};
    return frames;
}

} // namespace mozario::imaging
