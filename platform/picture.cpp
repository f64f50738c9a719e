/*
 * Copies of a Picture share one block with the image, its type and its handle. fromImage() fills
 * it before storing it as const. Without a block the accessors answer 0, None or a null image.
 */
#include "platform/picture.h"

#include "platform/error.h"

#include <atomic>
#include <utility>

namespace mozario::platform {

struct Picture::Data {
    QImage image;
    Type type = Type::None;
    std::uintptr_t handle = 0;
};

namespace {

std::uintptr_t nextHandle() noexcept
{
    static std::atomic<std::uintptr_t> counter{0};
    // Incrementing first makes the first handle 1, so 0 stays free for the empty picture; the
    // atomic keeps handles distinct across threads.
    return ++counter;
}

// image() returns a reference, so the empty case needs an object that outlives the call.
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
    if (data->image.isNull())
        throw PlatformError(QStringLiteral(u"画像のためのメモリが足りません"));
    data->type = type;
    data->handle = nextHandle();
    Picture picture;
    picture.m_d = std::move(data);
    return picture;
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
    return m_d ? m_d->image.width() : 0;
}

int Picture::height() const noexcept
{
    return m_d ? m_d->image.height() : 0;
}

const QImage& Picture::image() const noexcept
{
    return m_d ? m_d->image : nullImage();
}

ColorValue colorValueFromRgb(QRgb rgb) noexcept
{
    return rgbColor(qRed(rgb), qGreen(rgb), qBlue(rgb));
}

QRgb rgbFromColorValue(ColorValue value) noexcept
{
    return qRgb(redOf(value), greenOf(value), blueOf(value));
}

} // namespace mozario::platform
