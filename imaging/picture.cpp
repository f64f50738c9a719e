/*
 * Holds picture data behind shared references and serves views of it, whether every pixel is in
 * memory or only some are. Each factory fills a Data, gives it a fresh handle and shares it as
 * const; unusable arguments give the empty picture instead. A whole picture is served from its
 * image. One kept in parts is served from what it kept, then, for stretches, from what was fetched
 * since, and last from its Source. Copies share one Data, so what is filled in later is guarded by
 * a mutex or a once flag.
 */
#include "imaging/picture.h"
#include "imaging/reasons.h"

#include "imaging/failure.h"
#include "imaging/resample.h"
#include "imaging/vectordrawing.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

namespace mozario::imaging {

struct Picture::Data {
    // The whole picture, or just the top-left region when source is set.
    QImage image;
    Type type = Type::None;
    std::uintptr_t handle = 0;
    // Not held whole: the picture's size, the stretches kept, the source,
    // and the stretches read again since (the last few).
    QSize size;
    std::vector<QImage> stretches;
    std::shared_ptr<const Source> source;
    // Guards fetched, which calls on const copies may change from several threads.
    mutable std::mutex fetchedMutex;
    mutable std::vector<QImage> fetched;
    mutable std::once_flag wholeRead;
    mutable QImage wholeImage;
    std::shared_ptr<const VectorDrawing> vectorDrawing; // Type::Vector: the drawing
    QStringList notes;

    bool whole() const noexcept { return source == nullptr; }
};

namespace {

std::uintptr_t nextHandle() noexcept
{
    // Counting starts at 1, which leaves 0 to the empty picture.
    static std::atomic<std::uintptr_t> counter{0};
    return ++counter;
}

const QImage& nullImage() noexcept
{
    static const QImage image;
    return image;
}

} // namespace

Picture Picture::fromImage(QImage image, Type type)
{
    if (image.isNull() || type == Type::None)
        return {};
    auto data = std::make_shared<Data>();
    data->image = std::move(image).convertToFormat(QImage::Format_ARGB32);
    // The input was not null, so a null result means that the conversion found no memory.
    if (data->image.isNull())
        throw Failure(reasons::outOfMemoryForPicture());
    data->type = type;
    data->handle = nextHandle();
    Picture picture;
    picture.m_d = std::move(data);
    return picture;
}

Picture Picture::fromParts(QSize size, QImage topLeft, std::vector<QImage> stretches,
                           std::shared_ptr<const Source> source, Type type)
{
    if (size.isEmpty() || type == Type::None || source == nullptr)
        return {};
    auto data = std::make_shared<Data>();
    data->image = std::move(topLeft).convertToFormat(QImage::Format_ARGB32);
    for (QImage& stretch : stretches) {
        data->stretches.push_back(std::move(stretch).convertToFormat(QImage::Format_ARGB32));
        if (data->stretches.back().isNull())
            throw Failure(reasons::outOfMemoryForPicture());
    }
    data->type = type;
    data->size = size;
    data->source = std::move(source);
    data->handle = nextHandle();
    Picture picture;
    picture.m_d = std::move(data);
    return picture;
}

bool Picture::isWhole() const noexcept
{
    return !m_d || m_d->whole();
}

QImage Picture::topLeft(QSize limit) const
{
    if (!m_d || limit.isEmpty())
        return {};
    // width() and height() give the full size even when only a part is kept: a limit of 32x32 on a
    // 20x50 picture gives 20x32.
    const QRect rect = QRect(QPoint(0, 0), limit).intersected(QRect(QPoint(0, 0), QSize(width(), height())));
    // Both start at the corner, so equal sizes mean the same region, and no pixels are copied.
    if (rect.size() == m_d->image.size())
        return m_d->image;
    if (m_d->whole() || m_d->image.rect().contains(rect))
        return m_d->image.copy(rect);
    // The region is not stored, so asking for it again goes to the source again.
    const Picture again = m_d->source->reread(rect.size(), {});
    return again.m_d ? again.m_d->image.copy(rect) : QImage();
}

QImage Picture::stretched(QSize size) const
{
    if (!m_d || size.isEmpty())
        return {};
    if (m_d->whole())
        return stretchImage(m_d->image, size.width(), size.height());
    for (const QImage& stretch : m_d->stretches)
        if (stretch.size() == size)
            return stretch;
    {
        // The lock ends before the reread, so a slow read holds up no other caller; two threads
        // may then both fetch and store the same size.
        const std::lock_guard lock(m_d->fetchedMutex);
        for (const QImage& stretch : m_d->fetched)
            if (stretch.size() == size)
                return stretch;
    }
    const Picture again = m_d->source->reread(m_d->image.size(), {size});
    // Anything but exactly the one stretch asked for is refused, an empty or whole picture
    // included.
    if (!again.m_d || again.m_d->stretches.size() != 1 || again.m_d->stretches.front().size() != size)
        throw Failure(QStringLiteral(u"画像を読み直せません"));
    const QImage stretch = again.m_d->stretches.front();
    constexpr std::size_t kFetchedKept = 4;
    const std::lock_guard lock(m_d->fetchedMutex);
    // Drops the longest stored, not the least used: with four held, a fifth pushes out the first.
    if (m_d->fetched.size() >= kFetchedKept)
        m_d->fetched.erase(m_d->fetched.begin());
    m_d->fetched.push_back(stretch);
    return stretch;
}

Picture Picture::fromVector(QImage image, std::shared_ptr<const VectorDrawing> drawing, QStringList notes)
{
    if (image.isNull() || drawing == nullptr)
        return {};
    auto data = std::make_shared<Data>();
    data->image = std::move(image).convertToFormat(QImage::Format_ARGB32);
    if (data->image.isNull())
        throw Failure(reasons::outOfMemoryForPicture());
    data->type = Type::Vector;
    data->handle = nextHandle();
    data->vectorDrawing = std::move(drawing);
    data->notes = std::move(notes);
    Picture picture;
    picture.m_d = std::move(data);
    return picture;
}

const QByteArray& Picture::vectorDocument() const noexcept
{
    static const QByteArray none;
    return m_d && m_d->vectorDrawing ? m_d->vectorDrawing->document() : none;
}

const VectorDrawing* Picture::vectorDrawing() const noexcept
{
    return m_d ? m_d->vectorDrawing.get() : nullptr;
}

const QStringList& Picture::notes() const noexcept
{
    static const QStringList none;
    return m_d ? m_d->notes : none;
}

std::uintptr_t Picture::Handle() const noexcept
{
    return m_d ? m_d->handle : 0;
}

Picture::Type Picture::type() const noexcept
{
    return m_d ? m_d->type : Type::None;
}

int Picture::width() const noexcept
{
    return m_d ? (m_d->whole() ? m_d->image.width() : m_d->size.width()) : 0;
}

int Picture::height() const noexcept
{
    return m_d ? (m_d->whole() ? m_d->image.height() : m_d->size.height()) : 0;
}

const QImage& Picture::image() const noexcept
{
    if (!m_d)
        return nullImage();
    if (m_d->whole())
        return m_d->image;
    // Concurrent callers wait here until the one read is done. Everything is caught because
    // image() is noexcept, and a failure also sets the flag: the null image stays and no later
    // call retries.
    std::call_once(m_d->wholeRead, [this]() noexcept {
        try {
            m_d->wholeImage = m_d->source->readWhole().convertToFormat(QImage::Format_ARGB32);
        } catch (...) {
            m_d->wholeImage = QImage();
        }
    });
    return m_d->wholeImage;
}

ColorValue colorValueFromRgb(QRgb rgb) noexcept
{
    return rgbColor(qRed(rgb), qGreen(rgb), qBlue(rgb));
}

QRgb rgbFromColorValue(ColorValue value) noexcept
{
    return qRgb(redOf(value), greenOf(value), blueOf(value));
}

} // namespace mozario::imaging
