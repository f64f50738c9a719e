#include "imaging/bands/pngcolorspace.h"

#include "encoder/bytereader.h"
#include "imaging/formats/png.h"
#include "imaging/nativepath.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageReader>

#include <zlib.h>

#include <cstddef>
#include <cstdint>

namespace mozario::imaging::detail {

namespace {

using mozario::detail::be32;

void appendChunk(QByteArray& png, const char* type, const QByteArray& data)
{
    const auto length = static_cast<std::uint32_t>(data.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        png.append(static_cast<char>((length >> shift) & 0xFFu));
    QByteArray body(type, 4);
    body.append(data);
    png.append(body);
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(body.constData()), static_cast<uInt>(body.size())));
    for (int shift = 24; shift >= 0; shift -= 8)
        png.append(static_cast<char>((crc >> shift) & 0xFFu));
}

// The chunks before the image data end this far into a file at the most.
constexpr qint64 kMaxPngHeaderBytes = qint64{64} << 20;

// The colour space of the PNG file that `file` reads from its start.
QColorSpace colorSpaceOf(QIODevice& file)
{
    QByteArray png = file.read(static_cast<qint64>(kPngSignature.size()));
    if (!hasPngSignature(reinterpret_cast<const unsigned char*>(png.constData()), static_cast<std::size_t>(png.size())))
        return {};
    bool sawHeader = false;
    bool sawColour = false;   // a chunk that Qt's reader makes a colour space of
    QByteArray pixelFormat;   // bit depth, colour type
    while (file.pos() < kMaxPngHeaderBytes) {
        const QByteArray head = file.read(8);
        if (head.size() != 8)
            return {};
        const std::uint32_t length = be32(reinterpret_cast<const unsigned char*>(head.constData()));
        const QByteArray type = head.mid(4, 4);
        if (type == "IDAT" || type == "IEND")
            break;
        if (length > kMaxPngHeaderBytes)
            return {};
        const QByteArray data = file.read(length);
        if (data.size() != static_cast<qsizetype>(length) || file.read(4).size() != 4)
            return {};
        if (type == "IHDR") {
            if (data.size() != 13)
                return {};
            // One pixel, same depth and colour type, not interlaced.
            QByteArray header = QByteArray::fromHex("0000000100000001");
            pixelFormat = data.mid(8, 2);
            header.append(data.mid(8, 4));
            header.append('\0');
            appendChunk(png, "IHDR", header);
            sawHeader = true;
        } else {
            sawColour = sawColour || type == "iCCP" || type == "sRGB" || type == "gAMA" || type == "cHRM";
            appendChunk(png, type.constData(), data);
        }
    }
    if (!sawHeader || !sawColour)
        return {};
    // The one row: its filter byte and the pixel, all zero (palette index 0,
    // black).
    const int depth = static_cast<unsigned char>(pixelFormat[0]);
    const int channels = pngChannels(static_cast<unsigned char>(pixelFormat[1]));
    if (channels == 0)
        return {};
    const QByteArray row(1 + (channels * depth + 7) / 8, '\0');
    uLongf packedSize = compressBound(static_cast<uLong>(row.size()));
    QByteArray packed(static_cast<qsizetype>(packedSize), '\0');
    if (compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(row.constData()),
                 static_cast<uLong>(row.size()))
        != Z_OK)
        return {};
    packed.truncate(static_cast<qsizetype>(packedSize));
    appendChunk(png, "IDAT", packed);
    appendChunk(png, "IEND", {});

    QBuffer buffer(&png);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    reader.setAutoDetectImageFormat(false);   // no image format plugin is loaded to ask
    return reader.read().colorSpace();
}

} // namespace

QColorSpace pngColorSpace(const QString& path)
{
    NativeFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return colorSpaceOf(file);
}

QColorSpace pngColorSpace(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    return colorSpaceOf(buffer);
}

} // namespace mozario::imaging::detail
