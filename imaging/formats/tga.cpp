/*
 * Picks out the TGA files that stb_image is to decode and decodes them, checking size and length
 * first. isTgaForStb judges by name, header and footer; loadTga then peeks at the header, rejects
 * bad or oversized dimensions, reads the file whole and measures its pixel data before decoding.
 * decodeTga repeats the header and length checks, so it also holds for bytes that did not come
 * through loadTga.
 */
#include "imaging/formats/tga.h"
#include "imaging/reasons.h"

#include "encoder/bytereader.h"
#include "imaging/failure.h"
#include "imaging/formats/stbimage.h"
#include "imaging/readlimits.h"

#include <QFileInfo>

#include <cstddef>

namespace mozario::imaging::detail {

using mozario::detail::le16;

namespace {

const unsigned char* data(const QByteArray& bytes)
{
    return reinterpret_cast<const unsigned char*>(bytes.constData());
}

// The version 2 footer: the last bytes of the file.
constexpr qint64 kFooterBytes = 26;

bool hasFooter(const QByteArray& tail) noexcept
{
    // The explicit length 18 counts the string's terminating zero byte, which has to match too.
    return tail.endsWith(QByteArray("TRUEVISION-XFILE.", 18));
}

} // namespace

bool isTgaForStb(const QString& path, QFile& file)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != QLatin1String("tga") && suffix != QLatin1String("tpic"))
        return false;
    const QByteArray header = file.peek(kTgaHeaderBytes);
    if (!tgaSize(header).isValid())
        return false;
    // A file shorter than the footer cannot have one, so it is taken here.
    if (file.size() < kFooterBytes || !file.seek(file.size() - kFooterBytes))
        return true;
    const bool footer = hasFooter(file.read(kFooterBytes));
    if (!file.seek(0))
        fail(reasons::cannotReadFile(file.errorString()));
    constexpr char uncompressedTrueColour = 2;
    return !footer || header[1] != 0 || header[2] != uncompressedTrueColour;
}

// The image id and the colour map, then width x height pixels, raw or in
// run-length packets.
bool tgaComplete(const QByteArray& bytes) noexcept
{
    const auto size = static_cast<std::size_t>(bytes.size());
    if (size < kTgaHeaderBytes)
        return false;
    const unsigned char* d = data(bytes);
    const unsigned char colourMapType = d[1];
    const unsigned char imageType = d[2];
    // Rounds bits up to whole bytes: 15-bit entries take (15 + 7) / 8 = 2.
    const std::size_t mapEntryBytes = (d[7] + 7u) / 8u;
    const std::size_t pixelBytes = (d[16] + 7u) / 8u;
    const std::size_t pixels = std::size_t{le16(d + 12)} * le16(d + 14);
    std::size_t at = kTgaHeaderBytes + d[0];
    if (colourMapType == 1)
        at += std::size_t{le16(d + 5)} * mapEntryBytes;
    // Guards the division below against zero, and keeps size - at from wrapping round.
    if (pixelBytes == 0 || at > size)
        return false;
    if (imageType < 8)
        return (size - at) / pixelBytes >= pixels;
    // Run-length: a packet header, then one pixel repeated or `count` pixels.
    std::size_t decoded = 0;
    while (decoded < pixels) {
        if (at >= size)
            return false;
        const unsigned char packet = d[at++];
        // The low seven bits hold the count less one: 0x83 repeats one stored pixel four times,
        // while 0x03 is followed by four pixels.
        const std::size_t count = (packet & 0x7Fu) + 1u;
        at += (packet & 0x80u) != 0 ? pixelBytes : count * pixelBytes;
        if (at > size)
            return false;
        // The last packet may run past the pixel count; the loop simply ends.
        decoded += count;
    }
    return true;
}

QSize tgaSize(const QByteArray& header) noexcept
{
    if (header.size() < kTgaHeaderBytes)
        return {};
    return stbSize(header);
}

QImage decodeTga(const QByteArray& bytes)
{
    if (!tgaSize(bytes).isValid() || !tgaComplete(bytes))
        return {};
    return decodeWithStb(bytes);
}

QImage loadTga(QFile& file)
{
    // Peeking leaves the file at its start for readWhole.
    const QSize size = tgaSize(file.peek(kTgaHeaderBytes));
    if (!size.isValid() || size.isEmpty())
        fail(reasons::damaged(u"TGA"));
    if (tooLarge(size))
        fail(tooLargeReason());
    const QByteArray bytes = readWhole(file);
    if (!tgaComplete(bytes))
        fail(reasons::cutOff());
    QImage image = decodeTga(bytes);
    if (image.isNull())
        fail(reasons::formatUnreadable(u"TGA"));
    return image;
}

} // namespace mozario::imaging::detail
