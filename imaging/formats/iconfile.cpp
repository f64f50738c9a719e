/*
 * Turns ICO, CUR and .icns files into one common list of entries and decodes a chosen entry to a
 * QImage. parseIconFile() tells the format by its first bytes, walks the directory or the elements
 * and notes where each image lies, what its data is and, if it can be told, how large it is;
 * decodeIconEntry() later picks the decoder by that note. Entries hold offsets, not bytes, so
 * decoding needs the same file again. Source hides whether the bytes are in memory or on a device.
 * Parsing notes damage in its result, where decoding throws Failure for it.
 */
#include "imaging/formats/iconfile.h"

#include "imaging/bands/pngreader.h"
#include "imaging/failure.h"
#include "imaging/formats/jpeg2000.h"
#include "imaging/formats/png.h"
#include "imaging/reasons.h"

#include <QIODevice>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <map>
#include <new>
#include <span>

namespace mozario::imaging::detail {

namespace {

using mozario::detail::ByteReader;

// The first bytes of an entry's data that tell what it is: a PNG's
// signature and IHDR, or a bitmap's BITMAPINFOHEADER.
constexpr std::size_t kEntryHeadBytes = std::max(kPngHeaderBytes, kBitmapInfoHeaderBytes);

// The elements that are no image and that readers know.
constexpr std::array<std::uint32_t, 6> kKnownOthers
    = {kIcnsTocType, fourCc("icnV"), fourCc("name"), fourCc("info"), fourCc("sbtp"), fourCc("slct")};

template <std::size_t N> bool startsWith(std::span<const std::uint8_t> bytes, const std::array<std::uint8_t, N>& prefix)
{
    return bytes.size() >= N && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// The bytes of an icon file, held or read from a file where they are needed.
class Source {
public:
    // Only the address is kept, and read() hands out views of these bytes without copying, so the
    // array must outlive both the Source and what was read from it.
    explicit Source(const QByteArray& bytes) : m_bytes(&bytes), m_size(static_cast<std::uint64_t>(bytes.size())) {}
    explicit Source(QIODevice& file)
        : m_file(&file),
          m_size(static_cast<std::uint64_t>(std::max<qint64>(0, file.size())))
    {}

    std::uint64_t size() const noexcept { return m_size; }

    // The `length` bytes at `offset`, or those of them that the file holds.
    QByteArray read(std::uint64_t offset, std::uint64_t length) const
    {
        if (offset >= m_size || length == 0)
            return {};
        const auto count = static_cast<qint64>(std::min(length, m_size - offset));
        if (m_bytes != nullptr)
            return QByteArray::fromRawData(m_bytes->constData() + offset, count);
        if (!m_file->seek(static_cast<qint64>(offset)))
            fail(reasons::cannotReadFile(m_file->errorString()));
        QByteArray bytes = m_file->read(count);
        if (bytes.size() != count)
            fail(reasons::cannotReadFile(m_file->errorString()));
        return bytes;
    }

private:
    const QByteArray* m_bytes = nullptr;
    QIODevice* m_file = nullptr;
    std::uint64_t m_size = 0;
};

// How much of a record's range really lies in the file: offset 100 and length 50 in a file of 120
// bytes give 20. The result cannot exceed `length`, so it fits 32 bits.
std::uint32_t availableOf(std::uint32_t offset, std::uint32_t length, std::uint64_t size) noexcept
{
    if (offset >= size)
        return 0;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(length, size - offset));
}

// --- ICO and CUR ---------------------------------------------------------

// A bitmap's size as its header gives it: its width, and half its height
// (which counts the colour plane and the mask).
QSize bitmapSize(const BitmapInfoHeader& h) noexcept
{
    // The lowest int32 is refused because std::abs() of it overflows. A height of 1 halves to 0
    // and comes out as an invalid size, too.
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == std::numeric_limits<std::int32_t>::min())
        return {};
    const QSize size(h.biWidth, std::abs(h.biHeight) / 2);
    return size.isEmpty() ? QSize() : size;
}

// An entry whose data starts as a PNG file does: a PNG entry, sized by its
// header (left invalid when the header cannot be read). False for any other.
bool readPngHead(std::span<const std::uint8_t> bytes, IconFileEntry& e)
{
    // The signature alone settles the kind. A PNG with a bad header therefore stays a PNG without
    // a size and is not tried as a bitmap.
    if (!mozario::hasPngSignature(bytes))
        return false;
    e.data = IconData::Png;
    e.png = readPngHeader(bytes);
    if (e.png)
        e.size = pngHeaderSize(*e.png);
    return true;
}

IconFileEntry icoEntry(const Source& source, const IconFile& file, int number, const IconDirEntry& record)
{
    IconFileEntry e;
    e.fileType = file.type;
    e.number = number;
    e.record = record;
    e.offset = record.dwImageOffset;
    e.length = record.dwBytesInRes;
    e.available = availableOf(e.offset, e.length, source.size());
    // Cursor files use these two fields of the record for the hot spot, where icons give planes
    // and bit count.
    if (file.type == IconFileType::Cursor)
        e.hotSpot = QPoint(record.wPlanes, record.wBitCount);
    if (e.available == 0)
        return e;
    const QByteArray head = source.read(e.offset, std::min<std::uint64_t>(e.available, kEntryHeadBytes));
    const std::span<const std::uint8_t> bytes = byteSpan(head);
    if (readPngHead(bytes, e))
        return e;
    // Whatever is not a PNG counts as a bitmap. Without a full header of sufficient length
    // `bitmap` stays unset, and BitmapPixels::of() then refuses the entry.
    e.data = IconData::Bitmap;
    if (bytes.size() >= kBitmapInfoHeaderBytes) {
        ByteReader r(bytes);
        const BitmapInfoHeader header = mozario::detail::readBitmapInfoHeader(r);
        if (header.biSize >= kBitmapInfoHeaderBytes) {
            e.bitmap = header;
            e.size = bitmapSize(header);
        }
    }
    return e;
}

void parseIco(const Source& source, IconFile& file)
{
    const QByteArray head = source.read(0, kIconDirBytes);
    if (static_cast<std::size_t>(head.size()) < kIconDirBytes)
        return;
    ByteReader r(byteSpan(head));
    const IconDir directory = mozario::detail::readIconDir(r);
    file.directory = directory;
    if (directory.idReserved != 0 || (directory.idType != 1 && directory.idType != 2))
        return;
    file.type = directory.idType == 2 ? IconFileType::Cursor : IconFileType::Icon;
    // Where the directory ends by its own count, which may lie past the end of the file;
    // iconFileCutOff() compares the two. Only records that are wholly there are read: a count of
    // 100 with room for 3 gives 3 entries.
    file.directoryEnd = kIconDirBytes + std::uint64_t{directory.idCount} * kIconDirEntryBytes;
    const std::uint64_t inFile
        = std::min<std::uint64_t>(directory.idCount, (source.size() - kIconDirBytes) / kIconDirEntryBytes);
    const QByteArray records = source.read(kIconDirBytes, inFile * kIconDirEntryBytes);
    ByteReader in(byteSpan(records));
    file.entries.reserve(inFile);
    // Numbers start at 1. file.type must be set by now, as icoEntry() goes by it for the hot spot.
    for (std::uint64_t i = 0; i < inFile; ++i)
        file.entries.push_back(icoEntry(source, file, static_cast<int>(i) + 1, mozario::detail::readIconDirEntry(in)));
}

// --- .icns ---------------------------------------------------------------

// What the data of an image element holds, from its first bytes.
void readIcnsData(const Source& source, const IcnsType& type, IconFileEntry& e)
{
    // Mask, 1-bit and RGB types fix their layout, so nothing is read for them here. The ARGB and
    // PNG types can hold any of several formats, and only the first bytes tell which. A mask gets
    // no size, which keeps largestIconEntry() from choosing it.
    switch (type.data) {
    case IcnsData::Mask:
        e.data = IconData::Mask;
        return;
    case IcnsData::OneBitWithMask:
        e.data = IconData::OneBit;
        e.size = QSize(type.side, type.side);
        return;
    case IcnsData::Rgb:
    case IcnsData::RgbAfterZeros:
        e.data = IconData::Rgb;
        e.size = QSize(type.side, type.side);
        return;
    case IcnsData::Argb:
    case IcnsData::Png:
        break;
    }
    const QByteArray head = source.read(e.offset, std::min<std::uint64_t>(e.length, kEntryHeadBytes));
    const std::span<const std::uint8_t> bytes = byteSpan(head);
    if (readPngHead(bytes, e))
        return;
    if (looksLikeJpeg2000(bytes.data(), bytes.size())) {
        e.data = IconData::Jpeg2000;
        const QByteArray jpeg2000 = source.read(e.offset, std::min<std::uint64_t>(e.length, kIcnsJpeg2000HeadBytes));
        const auto* data = reinterpret_cast<const unsigned char*>(jpeg2000.constData());
        const auto length = static_cast<std::size_t>(jpeg2000.size());
        if (const std::optional<QSize> size = jpeg2000Size(data, length)) {
            e.size = *size;
            e.jpeg2000Bits = jpeg2000PixelBits(data, length);
        }
    } else if (startsWith(bytes, kIcnsArgbMagic) && type.side <= 32) {
        // Only for sides up to 32; the same magic in a type of a larger side leaves the data
        // Unknown, which decodeIconEntry() refuses.
        e.data = IconData::Argb;
        e.size = QSize(type.side, type.side);
    } else {
        e.data = IconData::Unknown;
    }
}

// Each legacy RGB image takes the first mask of its side, if that mask has
// a byte for every pixel: the first masks found in one pass, then each image
// given its own, so that a file of any number of elements is walked twice.
void pairMasks(IconFile& file)
{
    // The pointers go into file.entries, which must not grow while they are in use. try_emplace
    // keeps the first mask of a side and ignores later ones.
    std::map<int, const IconFileEntry*> firstMask; // by side
    for (const IconFileEntry& m : file.entries) {
        if (m.data == IconData::Mask)
            firstMask.try_emplace(m.icnsType->side, &m);
    }
    for (IconFileEntry& rgb : file.entries) {
        if (rgb.data != IconData::Rgb)
            continue;
        const int side = rgb.icnsType->side;
        const auto mask = firstMask.find(side);
        // A side of 16 needs exactly 256 bytes. If the first mask has another length, no later one
        // is tried and the image gets none.
        if (mask != firstMask.end() && mask->second->length == static_cast<std::uint32_t>(side * side)) {
            rgb.maskOffset = mask->second->offset;
            rgb.maskLength = mask->second->length;
        }
    }
}

void parseIcns(const Source& source, IconFile& file)
{
    file.type = IconFileType::Icns;
    const std::uint64_t size = source.size();
    const QByteArray head = source.read(0, kIcnsHeaderBytes);
    if (static_cast<std::size_t>(head.size()) < kIcnsHeaderBytes)
        return;
    ByteReader r(byteSpan(head));
    const IcnsHeader header = mozario::detail::readIcnsHeader(r);
    file.icnsHeader = header;
    // A length that is longer than the file or too short for its own header cannot bound the walk,
    // so the file's size does.
    file.elementsEnd = header.length > size || header.length < kIcnsHeaderBytes ? size : header.length;
    const std::uint64_t end = file.elementsEnd;
    std::uint64_t at = kIcnsHeaderBytes;
    while (at < end) {
        if (end - at < kIcnsElementHeaderBytes) {
            file.walkEnd = IcnsWalkEnd::HeaderCut;
            file.stopOffset = at;
            return;
        }
        const QByteArray bytes = source.read(at, kIcnsElementHeaderBytes);
        ByteReader in(byteSpan(bytes));
        const IcnsElementHeader element = mozario::detail::readIcnsElementHeader(in);
        // An accepted element is at least as long as its header, so `at` grows on each round and
        // the loop ends. On a refusal the reason, place and header are kept, and the elements
        // found so far stay in the list.
        if (element.length < kIcnsElementHeaderBytes || element.length > end - at) {
            file.walkEnd = element.length < kIcnsElementHeaderBytes ? IcnsWalkEnd::TooShort : IcnsWalkEnd::PastEnd;
            file.stopOffset = at;
            file.stopHeader = element;
            return;
        }
        IcnsElement e;
        e.type = fourCcBytes(element.type);
        e.offset = static_cast<std::uint32_t>(at);
        e.length = element.length;
        if (const std::optional<IcnsType> type = icnsType(e.type)) {
            IconFileEntry entry;
            entry.fileType = IconFileType::Icns;
            entry.number = static_cast<int>(file.entries.size()) + 1;
            // An element's length counts its own header, so the data starts after it and is that
            // much shorter; the test above keeps the subtraction from wrapping. The element lies
            // whole in the file, so all its data is available.
            entry.offset = e.offset + static_cast<std::uint32_t>(kIcnsElementHeaderBytes);
            entry.length = e.length - static_cast<std::uint32_t>(kIcnsElementHeaderBytes);
            entry.available = entry.length;
            entry.icnsType = type;
            readIcnsData(source, *type, entry);
            e.entry = file.entries.size();
            e.known = true;
            file.entries.push_back(std::move(entry));
        } else {
            e.known = std::find(kKnownOthers.begin(), kKnownOthers.end(), element.type) != kKnownOthers.end();
        }
        file.elements.push_back(e);
        at += element.length;
    }
    pairMasks(file);
}

IconFile parse(const Source& source)
{
    IconFile file;
    file.fileSize = source.size();
    const QByteArray magic = source.read(0, 4);
    if (magic == "icns")
        parseIcns(source, file);
    else
        parseIco(source, file);
    return file;
}

// --- decoding ------------------------------------------------------------

std::size_t paddedRow(std::size_t bits) noexcept
{
    // Rows are padded to whole 32-bit words: 33 bits give 64 / 32 * 4 = 8 bytes, and 32 bits give
    // 4.
    return (bits + 31) / 32 * 4;
}

QImage argbImage(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    if (image.isNull())
        throw std::bad_alloc();
    return image;
}

QImage decodeBitmap(const IconFileEntry& entry, QByteArrayView data)
{
    const std::optional<BitmapPixels> pixels = BitmapPixels::of(entry, data);
    if (!pixels)
        fail(iconFileDamaged(entry.fileType));
    QImage image = argbImage(pixels->width(), pixels->height());
    const bool byAlpha = pixels->drawnByAlpha();
    for (int y = 0; y < pixels->height(); ++y) {
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < pixels->width(); ++x) {
            // No colour means an index outside the table, drawn transparent. When alpha does not
            // count, the mask decides and the alpha byte is forced to 255, as a 32-bit bitmap
            // whose alpha is 0 throughout would otherwise vanish.
            const std::optional<QRgb> colour = pixels->colourAt(x, y);
            if (!colour)
                out[x] = qRgba(0, 0, 0, 0);
            else if (byAlpha)
                out[x] = *colour;
            else
                out[x] = pixels->maskedAt(x, y) ? qRgba(0, 0, 0, 0) : (*colour | 0xFF000000u);
        }
    }
    return image;
}

// Channel planes one after another (alpha first when `alphaFirst`, then
// red, green and blue) as an image; `mask` the alpha of the pixels without
// alpha planes, when it is not empty.
QImage imageOfPlanes(const std::vector<std::uint8_t>& planes, int side, bool alphaFirst, QByteArrayView mask)
{
    const std::size_t pixels = static_cast<std::size_t>(side) * static_cast<std::size_t>(side);
    QImage image = argbImage(side, side);
    // With alpha first and a side of 16, alpha is at 0, red at 256, green at 512 and blue at 768;
    // without it red starts at 0. A mask that is not empty must have one byte a pixel, as its
    // length is not tested here.
    const std::size_t colour = alphaFirst ? pixels : 0;
    const auto* alpha = reinterpret_cast<const unsigned char*>(mask.data());
    for (int y = 0; y < side; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < side; ++x) {
            const std::size_t i
                = static_cast<std::size_t>(y) * static_cast<std::size_t>(side) + static_cast<std::size_t>(x);
            const int a = alphaFirst ? planes[i] : (!mask.isEmpty() ? alpha[i] : 255);
            row[x] = a == 0
                ? qRgba(0, 0, 0, 0)
                : qRgba(planes[colour + i], planes[colour + pixels + i], planes[colour + 2 * pixels + i], a);
        }
    }
    return image;
}

QImage decodeArgb(const IconFileEntry& entry, std::span<const std::uint8_t> data)
{
    const int side = entry.icnsType->side;
    const std::size_t pixels = static_cast<std::size_t>(side) * static_cast<std::size_t>(side);
    const std::optional<std::vector<std::uint8_t>> planes = data.size() < kIcnsArgbMagic.size()
        ? std::nullopt
        : unpackIcnsChannels(data.subspan(kIcnsArgbMagic.size()), pixels, 4);
    if (!planes)
        fail(iconFileDamaged(entry.fileType));
    return imageOfPlanes(*planes, side, true, {});
}

QImage decodeRgb(const IconFileEntry& entry, std::span<const std::uint8_t> data, QByteArrayView mask)
{
    const int side = entry.icnsType->side;
    const std::size_t pixels = static_cast<std::size_t>(side) * static_cast<std::size_t>(side);
    const std::size_t skip = entry.icnsType->data == IcnsData::RgbAfterZeros ? kIcnsIt32ZeroBytes : 0;
    if (data.size() < skip)
        fail(iconFileDamaged(entry.fileType));
    const std::span<const std::uint8_t> channels = data.subspan(skip);
    std::vector<std::uint8_t> planes;
    // Written by others, the channels may also be left uncoded: R, G, B (and
    // a fourth, unused byte, first) for each pixel.
    if (channels.size() == 3 * pixels || channels.size() == 4 * pixels) {
        // The length alone tells this layout. With 4 bytes a pixel `first` is 1, so pixel 2 takes
        // its red from byte 4 * 2 + 1 = 9; with 3 bytes `first` is 0 and it is byte 6.
        const std::size_t step = channels.size() / pixels;
        const std::size_t first = step - 3;
        planes.assign(3 * pixels, 0);
        for (std::size_t i = 0; i < pixels; ++i) {
            for (std::size_t c = 0; c < 3; ++c)
                planes[c * pixels + i] = channels[step * i + first + c];
        }
    } else if (std::optional<std::vector<std::uint8_t>> unpacked = unpackIcnsChannels(channels, pixels, 3)) {
        planes = std::move(*unpacked);
    } else {
        fail(iconFileDamaged(entry.fileType));
    }
    return imageOfPlanes(planes, side, false,
                         static_cast<std::size_t>(mask.size()) == pixels ? mask : QByteArrayView());
}

// The 1-bit image of the oldest .icns types: side x side bits, then the mask
// of as many; 1 in the image is black, 0 white, 1 in the mask opaque.
QImage decodeOneBit(const IconFileEntry& entry, std::span<const std::uint8_t> data)
{
    const int side = entry.icnsType->side;
    // A side of 32 gives 4 bytes a row and 128 for each half, so 256 bytes are expected. Rows have
    // no padding, which holds as long as sides are multiples of 8.
    const std::size_t rowBytes = static_cast<std::size_t>(side) / 8;
    const std::size_t half = rowBytes * static_cast<std::size_t>(side);
    if (data.size() != 2 * half)
        fail(iconFileDamaged(entry.fileType));
    QImage image = argbImage(side, side);
    for (int y = 0; y < side; ++y) {
        const std::uint8_t* bits = data.data() + rowBytes * static_cast<std::size_t>(y);
        const std::uint8_t* mask = bits + half;
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < side; ++x) {
            // The leftmost pixel is the highest bit: x = 0 shifts by 7, while x = 9 takes the
            // second byte and shifts by 6.
            const unsigned shift = 7u - static_cast<unsigned>(x % 8);
            const bool opaque = (mask[x / 8] >> shift) & 1u;
            const bool black = (bits[x / 8] >> shift) & 1u;
            row[x] = !opaque ? qRgba(0, 0, 0, 0) : black ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
        }
    }
    return image;
}

// A JPEG 2000 element, held to the size its header gave when the file was
// read (which the loader and the checker have looked at).
QImage decodeJpeg2000Data(const IconFileEntry& entry, std::span<const std::uint8_t> data)
{
    if (!entry.size.isValid() || entry.size.isEmpty())
        fail(iconFileDamaged(entry.fileType));
    return decodeJpeg2000(data.data(), data.size(), qint64{entry.size.width()} * entry.size.height());
}

QImage decodePngData(QByteArrayView data)
{
    QImage image = decodePng(QByteArray::fromRawData(data.data(), data.size())).convertToFormat(QImage::Format_ARGB32);
    if (image.isNull())
        throw std::bad_alloc();
    return image;
}

} // namespace

IconFile parseIconFile(const QByteArray& bytes)
{
    return parse(Source(bytes));
}

IconFile parseIconFile(QIODevice& file)
{
    return parse(Source(file));
}

std::vector<IcnsTocEntry> icnsTocEntries(const QByteArray& bytes, const IconFile& file, std::size_t most)
{
    const auto toc = std::find_if(file.elements.begin(), file.elements.end(),
                                  [](const IcnsElement& e) { return e.type == fourCcBytes(kIcnsTocType); });
    if (toc == file.elements.end())
        return {};
    // `bytes` must be what `file` was parsed from, as the offsets are not tested again.
    // parseIcns() records only elements at least as long as their header, so the subtraction
    // cannot wrap.
    const std::span<const std::uint8_t> data
        = byteSpan(bytes).subspan(toc->offset + kIcnsElementHeaderBytes, toc->length - kIcnsElementHeaderBytes);
    std::vector<IcnsTocEntry> entries;
    ByteReader r(data);
    for (std::size_t i = 0; i < std::min(data.size() / kIcnsTocEntryBytes, most); ++i)
        entries.push_back(mozario::detail::readIcnsTocEntry(r));
    return entries;
}

int largestIconEntry(const IconFile& file) noexcept
{
    // The result is an index into file.entries, one less than the entry's number. Of equal areas
    // the first wins, as only a larger one replaces it; -1 means that no entry has a usable size.
    int best = -1;
    qint64 bestArea = -1;
    for (std::size_t i = 0; i < file.entries.size(); ++i) {
        const QSize size = file.entries[i].size;
        if (!size.isValid() || size.isEmpty())
            continue;
        const qint64 area = qint64{size.width()} * size.height();
        if (area > bestArea) {
            best = static_cast<int>(i);
            bestArea = area;
        }
    }
    return best;
}

BitmapLayout bitmapLayout(const BitmapInfoHeader& h) noexcept
{
    BitmapLayout b;
    // Up to 8 bits a pixel need a colour table; a used count of 0 means a full one, so 16 entries
    // for 4 bits.
    if (h.biBitCount <= 8)
        b.tableEntries = h.biClrUsed != 0 ? h.biClrUsed : (std::size_t{1} << h.biBitCount);
    // The limits are those of BitmapPixels::of(), and outside them the byte counts keep their
    // defaults. For a width of 32, a height of 64 (32 rows) and 4 bits, the plane takes 16 * 32 =
    // 512 bytes and the mask 4 * 32 = 128.
    if (h.biWidth > 0 && h.biWidth <= 1024 && h.biHeight > 0 && h.biHeight <= 2048) {
        const auto w = static_cast<std::size_t>(h.biWidth);
        const auto rows = static_cast<std::size_t>(h.biHeight / 2);
        b.planeBytes = paddedRow(w * h.biBitCount) * rows;
        b.maskBytes = paddedRow(w) * rows;
    }
    return b;
}

std::optional<BitmapPixels> BitmapPixels::of(const IconFileEntry& entry, QByteArrayView data)
{
    if (!entry.bitmap || static_cast<std::size_t>(data.size()) < kBitmapInfoHeaderBytes)
        return std::nullopt;
    // The planes are not looked at: Qt's reader, Pillow, ImageMagick and
    // gdk-pixbuf all take a bitmap of 0 planes as one of 1.
    const BitmapInfoHeader& h = *entry.bitmap;
    if (!isBitmapDepth(h.biBitCount) || h.biCompression != 0 || h.biWidth <= 0 || h.biWidth > 1024 || h.biHeight <= 0
        || h.biHeight > 2048)
        return std::nullopt;
    BitmapPixels b;
    b.m_data = reinterpret_cast<const unsigned char*>(data.data());
    b.m_width = h.biWidth;
    // In the directory a height byte of 0 stands for 256. The value is needed only when the
    // header's height is 1, which halves to 0.
    const int directoryHeight = entry.record.bHeight == 0 ? 256 : entry.record.bHeight;
    b.m_height = h.biHeight / 2 > 0 ? h.biHeight / 2 : directoryHeight;
    b.m_bitCount = h.biBitCount;
    b.m_tableEntries = bitmapLayout(h).tableEntries;
    // The parts follow one another: header, table, colour plane, mask. For 32 x 32 at 4 bits with
    // a 40-byte header, the table is at 40, the plane at 40 + 16 * 4 = 104 and the mask at 104 +
    // 512 = 616, ending at 744.
    b.m_table = h.biSize;
    b.m_plane = b.m_table + b.m_tableEntries * kRgbQuadBytes;
    b.m_planeRow = paddedRow(static_cast<std::size_t>(b.m_width) * static_cast<std::size_t>(b.m_bitCount));
    b.m_maskRow = paddedRow(static_cast<std::size_t>(b.m_width));
    b.m_mask = b.m_plane + b.m_planeRow * static_cast<std::size_t>(b.m_height);
    const auto length = static_cast<std::size_t>(data.size());
    b.m_hasMask = b.m_mask + b.m_maskRow * static_cast<std::size_t>(b.m_height) <= length;
    // The colour plane has to be whole, which also puts the table inside the data, so colourAt()
    // needs no test against the length. Only a 32-bit bitmap can do without its mask, having alpha
    // of its own.
    if (b.m_mask > length || (!b.m_hasMask && b.m_bitCount != 32))
        return std::nullopt;
    b.m_byAlpha = false;
    if (b.m_bitCount == 32) {
        // With a mask present, one pixel of nonzero alpha is enough to draw by alpha, and the
        // loops stop there. colourAt() can be dereferenced, as at 32 bits it has a colour for each
        // pixel; the fields it reads are set above.
        b.m_byAlpha = !b.m_hasMask;
        for (int y = 0; y < b.m_height && !b.m_byAlpha; ++y) {
            for (int x = 0; x < b.m_width && !b.m_byAlpha; ++x)
                b.m_byAlpha = qAlpha(*b.colourAt(x, y)) != 0;
        }
    }
    return b;
}

const unsigned char* BitmapPixels::row(std::size_t start, std::size_t rowBytes, int y) const noexcept
{
    // Rows are stored bottom up: with 32 rows, y = 0 is the last one stored, row 31.
    return m_data + start + rowBytes * static_cast<std::size_t>(m_height - 1 - y);
}

std::optional<QRgb> BitmapPixels::colourAt(int x, int y) const noexcept
{
    const unsigned char* line = row(m_plane, m_planeRow, y);
    if (m_bitCount == 32) {
        const unsigned char* px = line + 4 * x;
        return qRgba(px[2], px[1], px[0], px[3]);
    }
    if (m_bitCount == 24) {
        const unsigned char* px = line + 3 * x;
        return qRgb(px[2], px[1], px[0]);
    }
    const std::size_t index = indexAt(x, y);
    // A table can be shorter than the depth allows: with 10 entries at 4 bits, index 12 has no
    // colour.
    if (index >= m_tableEntries)
        return std::nullopt;
    ByteReader r(std::span(m_data + m_table + kRgbQuadBytes * index, kRgbQuadBytes));
    const RgbQuad q = mozario::detail::readRgbQuad(r);
    return qRgb(q.rgbRed, q.rgbGreen, q.rgbBlue);
}

std::size_t BitmapPixels::indexAt(int x, int y) const noexcept
{
    const unsigned char* line = row(m_plane, m_planeRow, y);
    // For depths up to 8 only, as a larger one makes perByte 0 and divides by it. At 4 bits, x = 3
    // is in byte 1 with a shift of 8 - 4 * 2 = 0: the left pixel of a byte has the high bits.
    const int perByte = 8 / m_bitCount;
    const int shift = 8 - m_bitCount * (x % perByte + 1);
    return (line[x / perByte] >> shift) & ((1u << m_bitCount) - 1);
}

bool BitmapPixels::maskedAt(int x, int y) const noexcept
{
    if (!m_hasMask)
        return false;
    // A set bit means transparent, the opposite of the mask in decodeOneBit().
    return (row(m_mask, m_maskRow, y)[x / 8] >> (7 - x % 8)) & 1u;
}

QImage decodeIconEntry(const IconFileEntry& entry, QByteArrayView data, QByteArrayView mask)
{
    const std::span<const std::uint8_t> bytes = byteSpan(data);
    switch (entry.data) {
    case IconData::Png:
        // Stands outside the try block, so a PNG's failure is passed on as it is, even when the
        // entry is cut off.
        return decodePngData(data);
    case IconData::Bitmap:
    case IconData::Argb:
    case IconData::Rgb:
    case IconData::OneBit:
    case IconData::Jpeg2000:
        // The decoders report short data as damage like any other, so the failure is caught here:
        // if fewer bytes came than the entry's length, it becomes a cut-off file, and otherwise
        // the decoder's own failure goes on.
        try {
            if (entry.data == IconData::Bitmap)
                return decodeBitmap(entry, data);
            if (entry.data == IconData::Argb)
                return decodeArgb(entry, bytes);
            if (entry.data == IconData::OneBit)
                return decodeOneBit(entry, bytes);
            if (entry.data == IconData::Jpeg2000)
                return decodeJpeg2000Data(entry, bytes);
            return decodeRgb(entry, bytes, mask);
        } catch (const Failure&) {
            // What the file holds of an entry that runs past its end.
            if (static_cast<std::uint64_t>(data.size()) < entry.length)
                fail(reasons::cutOff());
            throw;
        }
    case IconData::None:
    case IconData::Mask:
    case IconData::Unknown:
        break;
    }
    fail(iconFileDamaged(entry.fileType));
}

QImage decodeIconEntry(const IconFileEntry& entry, const QByteArray& bytes)
{
    const Source source(bytes);
    // Reads `available` and not `length`: the data may come out short, which is how the decoding
    // above recognises a cut-off entry.
    const QByteArray data = source.read(entry.offset, entry.available);
    const QByteArray mask = source.read(entry.maskOffset, entry.maskLength);
    return decodeIconEntry(entry, data, mask);
}

QImage decodeIconEntry(const IconFileEntry& entry, QIODevice& file)
{
    const Source source(file);
    const QByteArray data = source.read(entry.offset, entry.available);
    const QByteArray mask = source.read(entry.maskOffset, entry.maskLength);
    return decodeIconEntry(entry, data, mask);
}

bool iconFileCutOff(const IconFile& file) noexcept
{
    if (file.type == IconFileType::Icns) {
        // An element whose length is below its header's counts as damage and not as a cut-off
        // file, so TooShort is left out.
        return (file.icnsHeader && file.icnsHeader->length > file.fileSize) || file.walkEnd == IcnsWalkEnd::HeaderCut
            || file.walkEnd == IcnsWalkEnd::PastEnd;
    }
    return file.directoryEnd > file.fileSize
        || std::any_of(file.entries.begin(), file.entries.end(), [](const IconFileEntry& e) { return !e.inFile(); });
}

bool isIconFileFormat(QByteArrayView format) noexcept
{
    return format == "ico" || format == "cur" || format == "icns";
}

QString iconFileDamaged(IconFileType type)
{
    switch (type) {
    case IconFileType::Cursor:
        return reasons::damaged(u"CUR");
    case IconFileType::Icns:
        return reasons::damaged(u"ICNS");
    case IconFileType::None:
    case IconFileType::Icon:
        break;
    }
    // Files of no known type are named ICO as well, since parse() tries whatever is not .icns as
    // one.
    return reasons::damaged(u"ICO");
}

} // namespace mozario::imaging::detail
