#include "imaging/formats/completeness.h"

#include "encoder/bytereader.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace mozario::imaging::detail {

using mozario::detail::be16;
using mozario::detail::le16;
using mozario::detail::le32;

bool jpegComplete(const unsigned char* data, std::size_t size) noexcept
{
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return false;
    std::size_t at = 2;
    while (at < size) {
        // A marker: 0xFF (any number of them as fill), then its code.
        if (data[at] != 0xFF)
            return false;
        while (at < size && data[at] == 0xFF)
            ++at;
        if (at >= size)
            return false;
        const unsigned char code = data[at++];
        if (code == 0xD9)
            return true;   // end of image
        if ((code >= 0xD0 && code <= 0xD7) || code == 0x01)
            continue;      // markers without a length
        if (at + 2 > size)
            return false;
        const std::size_t length = be16(data + at);
        if (length < 2 || at + length > size)
            return false;
        at += length;
        if (code != 0xDA)
            continue;
        // After a start of scan: entropy-coded data, in which 0xFF is always
        // followed by 0x00 (a stuffed byte) or a restart marker, up to the
        // next real marker. Only the 0xFF bytes need a look (memchr finds
        // them many bytes at a time).
        for (;;) {
            if (at + 1 >= size)
                return false;
            const auto* ff = static_cast<const unsigned char*>(std::memchr(data + at, 0xFF, size - 1 - at));
            if (ff == nullptr)
                return false;
            at = static_cast<std::size_t>(ff - data);
            const unsigned char next = data[at + 1];
            if (next != 0x00 && (next < 0xD0 || next > 0xD7))
                break;
            ++at;
        }
    }
    return false;
}

bool bmpComplete(const unsigned char* data, std::size_t size) noexcept
{
    if (size < 26 || data[0] != 'B' || data[1] != 'M')
        return false;
    const std::uint64_t pixelsAt = le32(data + 10);
    const std::uint32_t headerSize = le32(data + 14);
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint32_t bitCount = 0;
    std::uint32_t compression = 0;
    std::uint64_t imageSize = 0;
    if (headerSize == 12) {   // OS/2 core header
        width = le16(data + 18);
        height = le16(data + 20);
        bitCount = le16(data + 24);
    } else {
        if (headerSize < 40 || size < 14 + 40)
            return false;
        width = static_cast<std::uint64_t>(std::llabs(static_cast<std::int32_t>(le32(data + 18))));
        height = static_cast<std::uint64_t>(std::llabs(static_cast<std::int32_t>(le32(data + 22))));
        bitCount = le16(data + 28);
        compression = le32(data + 30);
        imageSize = le32(data + 34);
    }
    constexpr std::uint32_t biRgb = 0;
    constexpr std::uint32_t biBitfields = 3;
    if (compression == biRgb || compression == biBitfields) {
        const std::uint64_t stride = (width * bitCount + 31) / 32 * 4;
        return pixelsAt + stride * height <= size;
    }
    // Run-length and embedded formats: the header's image size, when given.
    return pixelsAt + imageSize <= size;
}

bool gifComplete(const unsigned char* data, std::size_t size) noexcept
{
    constexpr std::size_t headerBytes = 13;   // signature and screen descriptor
    if (size < headerBytes || data[0] != 'G' || data[1] != 'I' || data[2] != 'F')
        return false;
    std::size_t at = headerBytes;
    if (data[10] & 0x80)
        at += 3u * (std::size_t{1} << ((data[10] & 0x07) + 1));
    // Sub-blocks up to their terminating empty block; false if cut off.
    auto skipSubBlocks = [&]() {
        while (at < size) {
            const std::size_t length = data[at++];
            if (length == 0)
                return true;
            at += length;
        }
        return false;
    };
    while (at < size) {
        const unsigned char kind = data[at++];
        if (kind == 0x21) {   // extension: label, then sub-blocks
            if (at >= size)
                return false;
            ++at;
            if (!skipSubBlocks())
                return false;
        } else if (kind == 0x2C) {   // the first image: descriptor, table, data
            if (at + 9 > size)
                return false;
            const unsigned char flags = data[at + 8];
            at += 9;
            if (flags & 0x80)
                at += 3u * (std::size_t{1} << ((flags & 0x07) + 1));
            if (at >= size)
                return false;
            ++at;   // minimum code size
            return skipSubBlocks();
        } else {
            return false;   // the trailer before any image, or garbage
        }
    }
    return false;
}

bool needsCompletenessCheck(const QByteArray& format) noexcept
{
    return format == "jpeg" || format == "jpg" || format == "bmp" || format == "dib" || format == "gif";
}

bool imageDataComplete(const QByteArray& format, const unsigned char* data, std::size_t size) noexcept
{
    if (format == "jpeg" || format == "jpg")
        return jpegComplete(data, size);
    if (format == "bmp" || format == "dib")
        return bmpComplete(data, size);
    if (format == "gif")
        return gifComplete(data, size);
    return true;
}

} // namespace mozario::imaging::detail
