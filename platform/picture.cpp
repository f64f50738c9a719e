#include "platform/picture.h"

#include "platform/completeness_p.h"
#include "platform/error.h"
#include "platform/psd_p.h"

#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>

#include <sys/stat.h>

#include <atomic>
#include <new>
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
    return ++counter;
}

const QImage& nullImage() noexcept
{
    static const QImage image;
    return image;
}

bool tooLarge(QSize size) noexcept
{
    return qint64{size.width()} * qint64{size.height()} > kMaxPicturePixels;
}

[[noreturn]] void fail(const QString& reason)
{
    throw PlatformError(reason);
}

QString tooLargeReason()
{
    return QStringLiteral(u"画像が大きすぎます");
}

Picture loadPsd(QFile& file)
{
    // The header alone tells the size, before the file is read.
    const QSize size = detail::psdSize(file.peek(detail::kPsdHeaderBytes));
    if (!size.isValid() || size.isEmpty())
        fail(QStringLiteral(u"PSD ファイルが壊れています"));
    if (tooLarge(size) || file.size() > detail::kMaxPsdFileBytes)
        fail(tooLargeReason());
    const QByteArray bytes = file.readAll();
    if (bytes.size() != file.size())
        fail(QStringLiteral(u"ファイルを読めません: ") + file.errorString());
    QImage image = detail::decodePsd(bytes);
    if (image.isNull())
        fail(QStringLiteral(u"PSD ファイルを読めません"));
    return Picture::fromImage(std::move(image), Picture::Type::Bitmap);
}

// False if the file ends before its (first) image does.
bool fileComplete(QFile& file, const QByteArray& format)
{
    if (!detail::needsCompletenessCheck(format))
        return true;   // the reader notices a cut-off file itself
    const qint64 size = file.size();
    if (uchar* mapped = file.map(0, size)) {
        const bool complete = detail::imageDataComplete(format, mapped, static_cast<std::size_t>(size));
        file.unmap(mapped);
        return complete;
    }
    const qint64 position = file.pos();
    const QByteArray bytes = file.readAll();
    file.seek(position);
    return detail::imageDataComplete(format, reinterpret_cast<const unsigned char*>(bytes.constData()),
                                     static_cast<std::size_t>(bytes.size()));
}

// Reads the image the reader stands on, refusing one that claims too many
// pixels before anything is allocated for it.
QImage readCurrent(QImageReader& reader)
{
    const QSize claimed = reader.size();
    if (claimed.isValid() && tooLarge(claimed))
        fail(tooLargeReason());
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        if (reader.error() == QImageReader::UnsupportedFormatError)
            fail(QStringLiteral(u"対応していない画像形式です"));
        fail(QStringLiteral(u"画像を読めません: ") + reader.errorString());
    }
    if (tooLarge(image.size()))
        fail(tooLargeReason());
    return image;
}

// An icon file holds several images; the largest one is the picture.
QImage readLargestImage(QImageReader& reader)
{
    const int count = reader.imageCount();
    QImage best;
    for (int i = 0; i < count; ++i) {
        if (!reader.jumpToImage(i))
            break;
        QImage image = readCurrent(reader);
        if (best.isNull() || qint64{image.width()} * image.height() > qint64{best.width()} * best.height())
            best = std::move(image);
    }
    return best;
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

Picture LoadPicture()
{
    return {};
}

namespace {

Picture loadPictureFile(const QString& path)
{
    if (path.isEmpty())
        fail(QStringLiteral(u"ファイル名が指定されていません"));

    // Look before opening: opening a FIFO would wait for a writer, and a
    // device has no end.
    struct stat info {};
    const QByteArray native = QFile::encodeName(path);
    if (::stat(native.constData(), &info) != 0)
        fail(QStringLiteral(u"ファイルが見つかりません"));
    if (S_ISDIR(info.st_mode))
        fail(QStringLiteral(u"フォルダは画像ではありません"));
    if (!S_ISREG(info.st_mode))
        fail(QStringLiteral(u"通常のファイルではありません"));
    if (info.st_size == 0)
        fail(QStringLiteral(u"ファイルが空です"));

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral(u"ファイルを開けません: ") + file.errorString());

    if (detail::looksLikePsd(file.peek(4)))
        return loadPsd(file);

    // The reader takes the format from the file name first and from the
    // contents when that fails.
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    const QByteArray format = reader.format();
    if (format.isEmpty())
        fail(QStringLiteral(u"対応していない画像形式です"));

    if (!fileComplete(file, format))
        fail(QStringLiteral(u"ファイルが途中で切れています"));

    Picture::Type type = Picture::Type::Bitmap;
    QImage image;
    if (format == "ico" || format == "cur") {
        type = Picture::Type::Icon;
        image = reader.imageCount() > 1 ? readLargestImage(reader) : readCurrent(reader);
    } else {
        if (format == "svg" || format == "svgz")
            type = Picture::Type::Vector;
        image = readCurrent(reader);   // the first frame of an animation
    }
    if (image.isNull())
        fail(QStringLiteral(u"画像を読めません"));
    return Picture::fromImage(std::move(image), type);
}

} // namespace

Picture LoadPicture(const QString& path)
{
    // Memory that runs out while a large picture is read is one more reason
    // why the picture cannot be had, and is reported as such.
    try {
        return loadPictureFile(path);
    } catch (const std::bad_alloc&) {
        fail(QStringLiteral(u"画像のためのメモリが足りません"));
    }
}

ColorValue colorValueFromRgb(QRgb rgb) noexcept
{
    return rgbColor(qRed(rgb), qGreen(rgb), qBlue(rgb));
}

QRgb rgbFromColorValue(ColorValue value) noexcept
{
    return qRgb(redOf(value), greenOf(value), blueOf(value));
}

namespace Clipboard {

namespace {

const QMimeData* clipboardData()
{
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return nullptr;
    QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard != nullptr ? clipboard->mimeData() : nullptr;
}

// The encoded image formats (image/png, image/bmp, ...) that the clipboard
// holds and Qt can decode. The desktop's clipboard usually offers them as
// Qt's own image as well, but not every platform does.
QStringList encodedImageFormats(const QMimeData& mime)
{
    const QList<QByteArray> readable = QImageReader::supportedMimeTypes();
    QStringList formats;
    for (const QString& format : mime.formats())
        if (format.startsWith(QLatin1String("image/")) && readable.contains(format.toLatin1()))
            formats.append(format);
    return formats;
}

QImage decodeClipboardImage(const QMimeData& mime)
{
    for (const QString& format : encodedImageFormats(mime)) {
        QByteArray bytes = mime.data(format);
        QBuffer buffer(&bytes);
        if (!buffer.open(QIODevice::ReadOnly))
            continue;
        QImageReader reader(&buffer);
        reader.setAutoTransform(true);
        if (reader.size().isValid() && tooLarge(reader.size()))
            fail(tooLargeReason());
        QImage image;
        if (reader.read(&image) && !image.isNull())
            return image;
    }
    return {};
}

} // namespace

bool GetFormat(int format)
{
    if (format != vbCFBitmap)
        return false;
    const QMimeData* mime = clipboardData();
    return mime != nullptr && (mime->hasImage() || !encodedImageFormats(*mime).isEmpty());
}

Picture GetData()
{
    const QMimeData* mime = clipboardData();
    if (mime == nullptr || !GetFormat(vbCFBitmap))
        fail(QStringLiteral(u"クリップボードに画像がありません"));
    QImage image;
    if (mime->hasImage())
        image = qvariant_cast<QImage>(mime->imageData());
    if (image.isNull())
        image = decodeClipboardImage(*mime);
    if (image.isNull())
        fail(QStringLiteral(u"クリップボードの画像を読めません"));
    if (tooLarge(image.size()))
        fail(tooLargeReason());
    return Picture::fromImage(std::move(image), Picture::Type::Bitmap);
}

} // namespace Clipboard

namespace {

QStringList& commandLineArguments()
{
    static QStringList arguments;
    return arguments;
}

} // namespace

QString commandLineFromArguments(const QStringList& arguments)
{
    QStringList quoted;
    quoted.reserve(arguments.size());
    for (const QString& argument : arguments)
        quoted.append(QLatin1Char('"') + argument + QLatin1Char('"'));
    return quoted.join(QLatin1Char(' '));
}

void setCommandLineArguments(const QStringList& arguments)
{
    commandLineArguments() = arguments;
}

QString Command()
{
    return commandLineFromArguments(commandLineArguments());
}

} // namespace mozario::platform
