/*
 * Finds the EXIF orientation of a JPEG and turns pictures by it. storedPoint holds the geometry:
 * shown copies pixel by pixel through it, storedRegion maps two corners with it, and storedMirror
 * has to agree with it. The value comes from walking the JPEG's markers to an EXIF segment, whose
 * first image directory exifOrientation searches; what cannot be read counts as 1, the picture as
 * stored. turnedAsExifSays joins the two halves for a picture already decoded.
 */
#include "imaging/bands/orientation.h"

#include "imaging/formats/bytewindow.h"

#include "encoder/bytereader.h"

#include <QColorSpace>
#include <QFile>
#include <QRgb>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace mozario::imaging::detail {

using mozario::detail::be16;
using mozario::detail::be32;
using mozario::detail::le16;
using mozario::detail::le32;

bool swapsAxes(int orientation) noexcept
{
    return orientation >= 5 && orientation <= 8;
}

QSize shownSize(QSize stored, int orientation) noexcept
{
    return swapsAxes(orientation) ? stored.transposed() : stored;
}

// Maps backwards, from shown to stored, so that a loop over the shown pixels fills each one once.
// w and h are the stored sides, while (x, y) lies within shownSize. With 4x3 stored and
// orientation 6, 3x4 is shown: (0, 0) comes from (0, 2) and (2, 3) from (3, 0).
QPoint storedPoint(int x, int y, QSize stored, int orientation) noexcept
{
    const int w = stored.width();
    const int h = stored.height();
    switch (orientation) {
    case 2:
        return {w - 1 - x, y};
    case 3:
        return {w - 1 - x, h - 1 - y};
    case 4:
        return {x, h - 1 - y};
    case 5:
        return {y, x};
    case 6:
        return {y, h - 1 - x};
    case 7:
        return {w - 1 - y, h - 1 - x};
    case 8:
        return {w - 1 - y, x};
    default:
        return {x, y};
    }
}

// The first flag is set where storedPoint counts down from w - 1, the second where it counts down
// from h - 1; the two functions must change together.
Mirror storedMirror(int orientation) noexcept
{
    return {orientation == 2 || orientation == 3 || orientation == 7 || orientation == 8,
            orientation == 3 || orientation == 4 || orientation == 6 || orientation == 7};
}

QImage shown(const QImage& stored, int orientation)
{
    if (orientation <= 1 || orientation > 8)
        return stored;
    const QSize size = shownSize(stored.size(), orientation);
    QImage result(size, QImage::Format_ARGB32);
    // A null `stored` ends here as well, since a 0x0 QImage is null; so does a failed conversion
    // to ARGB32 before the call.
    if (result.isNull())
        throw std::bad_alloc();
    for (int y = 0; y < size.height(); ++y) {
        auto* out = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const QPoint from = storedPoint(x, y, stored.size(), orientation);
            out[x] = reinterpret_cast<const QRgb*>(stored.constScanLine(from.y()))[from.x()];
        }
    }
    return result;
}

QRect storedRegion(QSize region, QSize stored, int orientation)
{
    // Turns and mirrorings take a rectangle to a rectangle, so two opposite corners are enough,
    // but they may swap places: a 2x2 region of a 4x3 picture at orientation 6 gives (0, 2) and
    // (1, 1), hence the min and max. The region must be at least 1x1.
    const QPoint a = storedPoint(0, 0, stored, orientation);
    const QPoint b = storedPoint(region.width() - 1, region.height() - 1, stored, orientation);
    return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                 QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

int exifOrientation(const unsigned char* data, std::size_t size)
{
    if (size < 14 || std::memcmp(data, "Exif\0\0", 6) != 0)
        return 1;
    const unsigned char* tiff = data + 6;
    const std::size_t length = size - 6;
    const bool little = tiff[0] == 'I' && tiff[1] == 'I';
    if (!little && !(tiff[0] == 'M' && tiff[1] == 'M'))
        return 1;
    auto u16 = [little](const unsigned char* p) { return little ? le16(p) : be16(p); };
    auto u32 = [little](const unsigned char* p) { return little ? le32(p) : be32(p); };
    // Offsets in the block count from the TIFF header, not from the signature. The comparison
    // comes before the subtraction, which would wrap round for an offset past the end.
    const std::size_t directory = u32(tiff + 4);
    if (directory > length || length - directory < 2)
        return 1;
    const std::size_t entries = u16(tiff + directory);
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t at = directory + 2 + i * 12;
        if (at + 12 > length)
            return 1;
        if (u16(tiff + at) != 0x0112)
            continue;
        // Written as a SHORT by the standard, as a LONG by some writers; of
        // several values (a count above 1), the first counts.
        const std::uint32_t type = u16(tiff + at + 2);
        const std::uint32_t count = u32(tiff + at + 4);
        const std::size_t unit = type == 3 ? 2 : type == 4 ? 4 : 0;
        if (unit == 0 || count == 0)
            return 1;
        std::size_t value = at + 8; // values of up to 4 bytes stand in the entry
        // Three SHORTs take 6 bytes, so the entry holds an offset to them; one or two stay in the
        // entry, already checked to lie within the block.
        if (unit * count > 4) {
            value = u32(tiff + at + 8);
            if (value > length || length - value < unit)
                return 1;
        }
        const std::uint32_t orientation = unit == 2 ? u16(tiff + value) : u32(tiff + value);
        return orientation >= 1 && orientation <= 8 ? static_cast<int>(orientation) : 1;
    }
    return 1;
}

namespace {

template <class Bytes> int jpegOrientationIn(Bytes& bytes)
{
    const std::size_t size = bytes.size();
    unsigned char start[2];
    if (size < 4 || !copyBytes(bytes, 0, start, 2) || start[0] != 0xFF || start[1] != 0xD8)
        return 1;
    std::size_t at = 2;
    std::vector<unsigned char> copied;
    while (at + 4 <= size) {
        unsigned char head[4];
        if (!copyBytes(bytes, at, head, 4) || head[0] != 0xFF)
            return 1;
        const unsigned char marker = head[1];
        if (marker == 0xFF) { // fill bytes before a marker
            ++at;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) // the image data: no more markers before it
            return 1;
        // The length counts its own two bytes but not the marker's: with 16, the body is 14 bytes
        // from at + 4 and the next marker stands at at + 18.
        const std::size_t length = be16(head + 2);
        if (length < 2 || length > size - at - 2)
            return 1;
        // The first APP1 segment that is EXIF (XMP's may come before it).
        if (marker == 0xE1 && length - 2 >= 6) {
            const std::size_t bodySize = length - 2;
            const unsigned char* body = nullptr;
            // The window may end before the segment does; the body is then copied out, so that
            // exifOrientation gets it in one piece.
            if (const auto window = bytes.from(at + 4); window.size() >= bodySize) {
                body = window.data();
            } else {
                copied.resize(bodySize);
                if (!copyBytes(bytes, at + 4, copied.data(), bodySize))
                    return 1;
                body = copied.data();
            }
            if (std::memcmp(body, "Exif\0\0", 6) == 0)
                return exifOrientation(body, bodySize);
        }
        at += 2 + length;
    }
    return 1;
}

} // namespace

int jpegOrientation(const unsigned char* data, std::size_t size)
{
    MemoryBytes bytes(data, size);
    return jpegOrientationIn(bytes);
}

int jpegFileOrientation(int descriptor, std::size_t size)
{
    FileBytes bytes(descriptor, size);
    return jpegOrientationIn(bytes);
}

// A JPEG read whole, turned as its EXIF orientation says.
QImage turnedAsExifSays(QImage image, QFile& file)
{
    int orientation = 1;
    if (file.handle() >= 0) {
        orientation = jpegFileOrientation(file.handle(), static_cast<std::size_t>(file.size()));
    } else {
        const QByteArray head = file.peek(qint64{1} << 20);
        orientation = jpegOrientation(reinterpret_cast<const unsigned char*>(head.constData()),
                                      static_cast<std::size_t>(head.size()));
    }
    if (orientation <= 1 || image.isNull())
        return image;
    // shown builds a new image from the pixels alone, so the colour space is saved here and set
    // again.
    const QColorSpace space = image.colorSpace();
    QImage turned = shown(image.convertToFormat(QImage::Format_ARGB32), orientation);
    turned.setColorSpace(space);
    return turned;
}

} // namespace mozario::imaging::detail
