#include "imaging/estimate.h"

#include "imaging/bands/jpegreader.h"
#include "imaging/formats/iconfile.h"

#include "imaging/failure.h"
#include "imaging/filesystem.h"
#include "imaging/formats/heif.h"
#include "imaging/formats/jxl.h"
#include "imaging/formats/png.h"
#include "imaging/formats/psd.h"
#include "imaging/formats/svgdocument.h"
#include "imaging/formats/tga.h"

#include <QFile>
#include <QImageReader>

#include <sys/stat.h>

#include <new>
#include <optional>

namespace mozario::imaging {

namespace {

// The size the header claims, as read before anything is decoded.
QSize headerSize(const ReaderChoice& choice, QFile& file, QImageReader& reader)
{
    switch (choice.reader) {
    case Reader::Psd:
        return detail::psdSize(file.peek(detail::kPsdHeaderBytes));
    case Reader::Tga:
        return detail::tgaSize(file.peek(detail::kTgaHeaderBytes));
    case Reader::Heif:
        return detail::heifHeaderSize(file);
    case Reader::Jxl:
        return detail::jxlHeaderSize(file);
    case Reader::Qt:
        // An icon file is the largest of its images, as the loader reads it.
        if (detail::isIconFileFormat(choice.format)) {
            const detail::IconFile icon = detail::parseIconFile(file);
            const int largest = detail::largestIconEntry(icon);
            return largest >= 0 ? icon.entries[static_cast<std::size_t>(largest)].size : QSize();
        }
        break;
    }
    // A file that starts as a JPEG goes to Qt's JPEG reader (see
    // chooseReader), whose size is libjpeg's header read: read here without
    // loading Qt's plugins.
    if (choice.format == "jpeg" && file.peek(3) == QByteArrayLiteral("\xFF\xD8\xFF"))
        return detail::jpegHeaderSize(file);
    if (choice.format == "png") {
        const std::optional<PngHeader> header
            = detail::pngHeader(file.peek(static_cast<qint64>(detail::kPngHeaderBytes)));
        return header ? detail::pngHeaderSize(*header) : QSize();
    }
    return choice.format.isEmpty() ? QSize() : reader.size();
}

qint64 pixels(QSize size)
{
    return qint64{size.width()} * size.height();
}

// What Qt's renderer holds of an element it has read, about.
constexpr qint64 kSvgElementBytes = 512;

// An SVG, read and looked through as the loader reads it (within the same
// limits) and sized by its root: its pixels twice over, the document (the
// XML, the renderer's copy and what it expands to), the renderer's elements,
// and its embedded images decoded (twice over: Qt's renderer converts them).
PeakEstimate svgPeak(QFile& file, bool compressed)
{
    const detail::SvgDocument document = detail::makeSvgSafe(detail::readSvgXml(file, compressed));
    PeakEstimate estimate{Reader::Qt, document.size, false, kPeakBaseBytes};
    if (!document.size.isValid() || tooLarge(document.size))
        return estimate;
    estimate.bytes += pixels(document.size) * 8 + qint64{document.xml.size()} * 4 + document.elements * kSvgElementBytes
        + document.embeddedPixels * 8;
    return estimate;
}

} // namespace

PeakEstimate estimatePeak(const QString& path, const LoadOptions& options)
{
    const PeakEstimate unknown{Reader::Qt, {}, false, kPeakBaseBytes};
    // What the loader looks at before it opens the file.
    struct stat info {};
    if (path.isEmpty() || !statPath(path, info) || !S_ISREG(info.st_mode) || info.st_size == 0)
        return unknown;
    try {
        NativeFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return unknown;
        QImageReader reader;
        const ReaderChoice choice = chooseReader(path, file, reader);
        if (choice.format == "svg" || choice.format == "svgz")
            return svgPeak(file, choice.format == "svgz");
        PeakEstimate estimate{choice.reader, headerSize(choice, file, reader), false, kPeakBaseBytes};
        if (choice.reader != Reader::Qt)
            estimate.bytes += file.size(); // read whole into memory to be decoded
        // The loader refuses a picture too large before it holds any of it.
        if (!estimate.size.isValid() || tooLarge(estimate.size))
            return estimate;
        estimate.banded = readInBands(choice, estimate.size, options);
        if (estimate.banded)
            estimate.bytes = 2 * kPeakBaseBytes;
        else
            estimate.bytes += pixels(estimate.size) * 8;
        // libheif and libjxl decode into a buffer of their own first.
        if (choice.reader == Reader::Heif || choice.reader == Reader::Jxl)
            estimate.bytes += pixels(estimate.size) * 4;
        return estimate;
    } catch (const Failure&) {
        return unknown; // the loader will tell what is wrong with the file
    } catch (const std::bad_alloc&) {
        return unknown;
    }
}

} // namespace mozario::imaging
