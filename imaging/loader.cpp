#include "imaging/loader.h"
#include "imaging/reasons.h"

#include "imaging/bands/common.h"
#include "imaging/bands/orientation.h"
#include "imaging/bands/pngreader.h"
#include "imaging/bands/streaming.h"
#include "imaging/colormanage.h"
#include "imaging/decodermessages.h"
#include "imaging/failure.h"
#include "imaging/fileidentity.h"
#include "imaging/formats/completeness.h"
#include "imaging/formats/heif.h"
#include "imaging/formats/ico.h"
#include "imaging/formats/jxl.h"
#include "imaging/formats/png.h"
#include "imaging/formats/psd.h"
#include "imaging/formats/tga.h"
#include "imaging/nativepath.h"
#include "imaging/threads.h"
#include "imaging/vector.h"

#include <QColorSpace>
#include <QFile>
#include <QImageReader>

#include <sys/stat.h>

#include <cerrno>
#include <exception>
#include <system_error>

#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace mozario::imaging {

bool tooLarge(QSize size) noexcept
{
    return qint64{size.width()} * qint64{size.height()} > kMaxPicturePixels;
}

QString tooLargeReason()
{
    return QStringLiteral(u"画像が大きすぎます");
}

namespace {

// The whole file, for the decoders that read from memory.
QByteArray readWhole(QFile& file)
{
    if (file.size() > kMaxFileInMemoryBytes)
        fail(tooLargeReason());
    QByteArray bytes = file.readAll();
    if (bytes.size() != file.size())
        fail(reasons::cannotReadFile(file.errorString()));
    return bytes;
}

QImage loadPsd(QFile& file)
{
    // The header alone tells the size, before the file is read.
    const QSize size = detail::psdSize(file.peek(detail::kPsdHeaderBytes));
    if (!size.isValid() || size.isEmpty())
        fail(reasons::damaged(u"PSD"));
    if (tooLarge(size))
        fail(tooLargeReason());
    QImage image = detail::decodePsd(readWhole(file));
    if (image.isNull())
        fail(reasons::formatUnreadable(u"PSD"));
    return image;
}

QImage loadTga(QFile& file)
{
    const QSize size = detail::tgaSize(file.peek(detail::kTgaHeaderBytes));
    if (!size.isValid() || size.isEmpty())
        fail(reasons::damaged(u"TGA"));
    if (tooLarge(size))
        fail(tooLargeReason());
    const QByteArray bytes = readWhole(file);
    if (!detail::tgaComplete(bytes))
        fail(reasons::cutOff());
    QImage image = detail::decodeTga(bytes);
    if (image.isNull())
        fail(reasons::formatUnreadable(u"TGA"));
    return image;
}

// False if the file ends before its (first) image does.
bool fileComplete(QFile& file, const QByteArray& format)
{
    if (!detail::needsCompletenessCheck(format))
        return true; // the reader notices a cut-off file itself
    const qint64 size = file.size();
    if (file.handle() >= 0)
        return detail::fileDataComplete(format, file.handle(), static_cast<std::size_t>(size));
    const qint64 position = file.pos();
    const QByteArray bytes = file.readAll();
    file.seek(position);
    return detail::imageDataComplete(format, reinterpret_cast<const unsigned char*>(bytes.constData()),
                                     static_cast<std::size_t>(bytes.size()));
}

// Whether a file read in bands ends where its picture does, found while the
// picture is decoded: on a thread of its own when the picture may use more
// than one and the file is large enough for the walk to take longer than
// starting a thread (about a third of a millisecond a megabyte); else at
// once, as for a file read whole.
class EndCheck {
public:
    EndCheck(QFile& file, const QByteArray& format, bool alongside)
    {
        if (!detail::needsCompletenessCheck(format)) {
            m_complete = true;
            return;
        }
        constexpr qint64 kWorthAThread = qint64{1} << 20;
        const qint64 size = file.size();
        if (alongside && file.handle() >= 0 && size >= kWorthAThread) {
            startThreads(m_thread, 1, [this, &format, descriptor = file.handle(), size](int) {
                try {
                    m_complete = detail::fileDataComplete(format, descriptor, static_cast<std::size_t>(size));
                } catch (...) {
                    m_failure = std::current_exception();
                }
            });
        }
        if (m_thread.empty())
            m_complete = fileComplete(file, format);
    }
    ~EndCheck() { join(); }

    EndCheck(const EndCheck&) = delete;
    EndCheck& operator=(const EndCheck&) = delete;

    bool complete()
    {
        join();
        if (m_failure)
            std::rethrow_exception(std::exchange(m_failure, nullptr));
        return m_complete;
    }

private:
    void join()
    {
        for (std::thread& thread : m_thread)
            thread.join();
        m_thread.clear();
    }

    std::vector<std::thread> m_thread;
    bool m_complete = false;
    std::exception_ptr m_failure;
};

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
            fail(reasons::unsupportedFormat());
        fail(reasons::unreadable(reader.errorString()));
    }
    if (tooLarge(image.size()))
        fail(tooLargeReason());
    return image;
}

// A JPEG read whole, turned as its EXIF orientation says.
QImage turnedAsExifSays(QImage image, QFile& file)
{
    int orientation = 1;
    if (file.handle() >= 0) {
        orientation = detail::jpegFileOrientation(file.handle(), static_cast<std::size_t>(file.size()));
    } else {
        const QByteArray head = file.peek(qint64{1} << 20);
        orientation = detail::jpegOrientation(reinterpret_cast<const unsigned char*>(head.constData()),
                                              static_cast<std::size_t>(head.size()));
    }
    if (orientation <= 1 || image.isNull())
        return image;
    const QColorSpace space = image.colorSpace();
    QImage turned = detail::shown(image.convertToFormat(QImage::Format_ARGB32), orientation);
    turned.setColorSpace(space);
    return turned;
}

// One image of an icon file: a PNG one read as any PNG file is, by libpng,
// the others by Qt's reader; nothing when Qt's reader cannot go to it.
// `entries` are the file's records when they agree with the reader's count,
// else empty.
std::optional<QImage> readIconImage(QImageReader& reader, QFile& file, const std::vector<detail::IcoEntry>& entries,
                                    int index)
{
    if (index < std::ssize(entries) && entries[static_cast<std::size_t>(index)].png) {
        const detail::IcoEntry& entry = entries[static_cast<std::size_t>(index)];
        if (entry.size.isValid() && tooLarge(entry.size))
            fail(tooLargeReason());
        return detail::decodePng(detail::icoEntryBytes(file, entry));
    }
    if (index != reader.currentImageNumber() && !reader.jumpToImage(index))
        return std::nullopt;
    return readCurrent(reader);
}

// An icon file holds several images; the largest one is the picture. The
// images' own headers tell which one that is, so only it is decoded, and it
// is refused by its size before that; a file whose headers cannot all be
// read is decoded image by image.
QImage readLargestImage(QImageReader& reader, QFile& file, const QString& path)
{
    const int count = reader.imageCount();
    std::vector<detail::IcoEntry> entries = detail::icoEntries(path);
    if (std::ssize(entries) != count)
        entries.clear();
    if (count <= 1)
        return readIconImage(reader, file, entries, 0).value_or(QImage());
    if (!entries.empty() && std::all_of(entries.begin(), entries.end(), [](const detail::IcoEntry& entry) {
            return entry.size.isValid();
        })) {
        std::vector<QSize> sizes;
        for (const detail::IcoEntry& entry : entries)
            sizes.push_back(entry.size);
        const int largest = detail::largestEntry(sizes);
        if (tooLarge(sizes[static_cast<std::size_t>(largest)]))
            fail(tooLargeReason());
        if (std::optional<QImage> image = readIconImage(reader, file, entries, largest))
            return *std::move(image);
    }
    QImage best;
    for (int i = 0; i < count; ++i) {
        std::optional<QImage> image = readIconImage(reader, file, entries, i);
        if (!image)
            break;
        if (best.isNull() || qint64{image->width()} * image->height() > qint64{best.width()} * best.height())
            best = *std::move(image);
    }
    return best;
}

} // namespace

Picture loadPicture()
{
    return {};
}

namespace {

Picture loadPictureFile(const QString& path, const LoadOptions& options);
Picture readPictureFile(const QString& path, const LoadOptions& options, QFile& file,
                        const detail::FileIdentity& identity);

// A picture read in bands reads its file again for what it did not keep.
class FileSource : public Picture::Source {
public:
    FileSource(QString path, LoadOptions options, detail::FileIdentity identity)
        : m_path(std::move(path)),
          m_options(std::move(options)),
          m_identity(identity)
    {}

    Picture reread(QSize topLeft, const std::vector<QSize>& stretches) const override
    {
        detail::requireUnchanged(m_path, m_identity);
        LoadOptions options = m_options;
        options.topLeft = topLeft;
        options.stretches = stretches;
        options.streamAbovePixels = 0;
        try {
            Picture picture = loadPictureFile(m_path, options);
            detail::requireUnchanged(m_path, m_identity);
            return picture;
        } catch (const std::bad_alloc&) {
            fail(reasons::outOfMemoryForPicture());
        }
    }

    QImage readWhole() const override
    {
        LoadOptions options = m_options;
        options.streamAbovePixels = std::numeric_limits<qint64>::max();
        detail::requireUnchanged(m_path, m_identity);
        QImage image = loadPictureFile(m_path, options).image();
        detail::requireUnchanged(m_path, m_identity);
        return image;
    }

private:
    QString m_path;
    LoadOptions m_options;
    detail::FileIdentity m_identity;
};

Picture loadPictureFile(const QString& path, const LoadOptions& options)
{
    if (path.isEmpty())
        fail(reasons::noFileName());

    // Look before opening: opening a FIFO would wait for a writer, and a
    // device has no end.
    struct stat info {};
    if (!statPath(path, info))
        fail(errno == ELOOP ? reasons::symlinkLoop() : reasons::notFound());
    if (S_ISDIR(info.st_mode))
        fail(QStringLiteral(u"フォルダーは画像ではありません"));
    if (!S_ISREG(info.st_mode))
        fail(reasons::notRegularFile());
    if (info.st_size == 0)
        fail(QStringLiteral(u"ファイルが空です"));

    NativeFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(reasons::cannotOpen(file.errorString()));
    const detail::FileIdentity identity = detail::FileIdentity::of(info);
    Picture picture = readPictureFile(path, options, file, identity);
    // What was read is the file that was looked at: one changed while it
    // was read (its times put back or not) gives no picture.
    detail::requireUnchangedAfterRead(path, identity);
    return picture;
}

Picture readPictureFile(const QString& path, const LoadOptions& options, QFile& file,
                        const detail::FileIdentity& identity)
{
    // Formats that Qt does not read are decoded from memory. Every decoder
    // checks the size that the header claims before it decodes anything.
    QImageReader reader;
    const ReaderChoice choice = chooseReader(path, file, reader);
    switch (choice.reader) {
    case Reader::Psd:
        return Picture::fromImage(loadPsd(file), Picture::Type::Bitmap);
    case Reader::Heif:
        return Picture::fromImage(toSrgb(detail::decodeHeif(readWhole(file))), Picture::Type::Bitmap);
    case Reader::Jxl:
        return Picture::fromImage(toSrgb(detail::decodeJxl(readWhole(file), options.threads)), Picture::Type::Bitmap);
    case Reader::Tga:
        return Picture::fromImage(loadTga(file), Picture::Type::Bitmap);
    case Reader::Qt:
        break;
    }

    const QByteArray& format = choice.format;
    // A JPEG's orientation is read here, by the reader that the banded read
    // uses too, so that a photo is turned alike whatever its size; Qt's
    // readers turn the other formats.
    const bool jpeg = format == "jpeg" || format == "jpg";
    reader.setAutoTransform(!jpeg);
    if (format.isEmpty())
        fail(reasons::unsupportedFormat());
    // An SVG is read by the loader's own SVG reader, never by Qt's image
    // reader, which would open the files the document names.
    if (format == "svg" || format == "svgz")
        return detail::readVectorPicture(file, format == "svgz");

    if (choice.banded) {
        // A cut-off file gives the cut-off reason, whatever the decoder made
        // of it or whichever other reason it gave.
        EndCheck end(file, format, detail::decodingThreads(options) > 1);
        std::optional<detail::StreamedPicture> streamed;
        try {
            streamed = detail::streamPicture(path, format, options);
        } catch (...) {
            if (!end.complete())
                fail(reasons::cutOff());
            throw;
        }
        if (!end.complete())
            fail(reasons::cutOff());
        if (streamed) {
            if (streamed->whole)
                return Picture::fromImage(std::move(streamed->topLeft), Picture::Type::Bitmap);
            return Picture::fromParts(streamed->size, std::move(streamed->topLeft), std::move(streamed->stretches),
                                      std::make_shared<FileSource>(path, options, identity), Picture::Type::Bitmap);
        }
    } else if (!fileComplete(file, format)) {
        fail(reasons::cutOff());
    }

    Picture::Type type = Picture::Type::Bitmap;
    QImage image;
    if (format == "ico" || format == "cur") {
        type = Picture::Type::Icon;
        image = readLargestImage(reader, file, path);
    } else {
        image = readCurrent(reader); // the first frame of an animation
    }
    if (jpeg)
        image = turnedAsExifSays(std::move(image), file);
    if (image.isNull())
        fail(reasons::unreadable());
    return Picture::fromImage(toSrgb(std::move(image)), type);
}

} // namespace

ReaderChoice chooseReader(const QString& path, QFile& file, QImageReader& reader)
{
    // Formats that Qt does not read are known by their contents, TGA by its
    // name.
    const QByteArray head = file.peek(std::max(detail::kHeifSniffBytes, detail::kJxlSniffBytes));
    if (detail::looksLikePsd(head))
        return {Reader::Psd, {}, false};
    if (detail::looksLikeHeif(head))
        return {Reader::Heif, {}, false};
    if (detail::looksLikeJxl(head))
        return {Reader::Jxl, {}, false};
    if (detail::isTgaForStb(path, file))
        return {Reader::Tga, {}, false};

    // libtiff's messages are routed before Qt's TIFF reader reads the header.
    routeTiffMessagesFor(head);

    // The reader takes the format from the file name first and from the
    // contents when that fails.
    reader.setDevice(&file);
    // A PNG goes straight to Qt's own PNG reader: left to find the format,
    // the reader first loads every image format plugin to ask whether it
    // knows the contents, which costs more than reading a small picture.
    if (detail::hasPngSignature(reinterpret_cast<const unsigned char*>(head.constData()),
                                static_cast<std::size_t>(head.size()))) {
        reader.setFormat("png");
        reader.setAutoDetectImageFormat(false);
    } else if (head.startsWith("\xFF\xD8\xFF")) {
        // The same for a JPEG (its start of image and a marker), whose
        // plugin a large picture read in bands never needs at all.
        reader.setFormat("jpeg");
        reader.setAutoDetectImageFormat(false);
    }
    QByteArray format = reader.format();
    const bool banded = detail::streamsFormat(format);
    return {Reader::Qt, std::move(format), banded};
}

bool readInBands(const ReaderChoice& choice, QSize stored, const LoadOptions& options) noexcept
{
    return choice.banded && largeEnoughForBands(stored, options);
}

bool largeEnoughForBands(QSize stored, const LoadOptions& options) noexcept
{
    return !stored.isEmpty() && qint64{stored.width()} * stored.height() > options.streamAbovePixels;
}

Picture loadPicture(const QString& path)
{
    return loadPicture(path, LoadOptions{});
}

Picture loadPicture(const QString& path, const LoadOptions& options)
{
    // Memory that runs out while a large picture is read is one more reason
    // why the picture cannot be had, and is reported as such.
    // So is a thread that the system will not start (std::thread under a
    // low limit), where a decoder could not do with fewer.
    try {
        return loadPictureFile(path, options);
    } catch (const std::bad_alloc&) {
        fail(reasons::outOfMemoryForPicture());
    } catch (const std::system_error&) {
        fail(reasons::outOfMemoryForPicture());
    }
}

} // namespace mozario::imaging
