#include "platform/loader.h"

#include "platform/completeness_p.h"
#include "platform/error.h"
#include "platform/psd_p.h"

#include <QFile>
#include <QImageReader>

#include <sys/stat.h>

#include <new>
#include <utility>

namespace mozario::platform {

bool tooLarge(QSize size) noexcept
{
    return qint64{size.width()} * qint64{size.height()} > kMaxPicturePixels;
}

QString tooLargeReason()
{
    return QStringLiteral(u"画像が大きすぎます");
}

namespace {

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

} // namespace mozario::platform
