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
#include "imaging/filesystem.h"
#include "imaging/formats/completeness.h"
#include "imaging/formats/heif.h"
#include "imaging/formats/iconfile.h"
#include "imaging/formats/jxl.h"
#include "imaging/formats/png.h"
#include "imaging/formats/psd.h"
#include "imaging/formats/tga.h"
#include "imaging/threads.h"
#include "imaging/vector.h"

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

namespace {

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

// An icon file holds several images; the largest one is the picture. The
// images' own headers tell which one that is (formats/iconfile.h), so only
// it is decoded, and it is refused by its size before that.
QImage readLargestIcon(QFile& file, const QByteArray& format)
{
    const detail::IconFile icon = detail::parseIconFile(file);
    const int largest = detail::largestIconEntry(icon);
    if (largest < 0) {
        if (detail::iconFileCutOff(icon))
            fail(reasons::cutOff());
        fail(icon.type != detail::IconFileType::None ? detail::iconFileDamaged(icon.type)
                                                     : reasons::damaged(QString::fromLatin1(format.toUpper())));
    }
    const detail::IconFileEntry& entry = icon.entries[static_cast<std::size_t>(largest)];
    if (tooLarge(entry.size) || qint64{entry.available} > kMaxFileInMemoryBytes)
        fail(tooLargeReason());
    QImage image = detail::decodeIconEntry(entry, file);
    if (tooLarge(image.size()))
        fail(tooLargeReason());
    return image;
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
        return Picture::fromImage(detail::loadPsd(file), Picture::Type::Bitmap);
    case Reader::Heif:
        return Picture::fromImage(toSrgb(detail::decodeHeif(detail::readWhole(file))), Picture::Type::Bitmap);
    case Reader::Jxl:
        return Picture::fromImage(toSrgb(detail::decodeJxl(detail::readWhole(file), options.threads)),
                                  Picture::Type::Bitmap);
    case Reader::Tga:
        return Picture::fromImage(detail::loadTga(file), Picture::Type::Bitmap);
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
    if (detail::isIconFileFormat(format)) {
        type = Picture::Type::Icon;
        image = readLargestIcon(file, format);
    } else {
        image = readCurrent(reader); // the first frame of an animation
    }
    if (jpeg)
        image = detail::turnedAsExifSays(std::move(image), file);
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
