/*
 * Checks, measures and decodes TGA data held in memory, leaving the decoding to stb_image.
 * decodeTga() first takes the size from the header, then has tgaComplete() walk the data, and only
 * then decodes. The walk comes first because stb_image can return a picture for data that was cut
 * short.
 */
#include "platform/tga_p.h"

#include "platform/bytes.h"
#include "platform/loader.h"
#include "platform/stbimage_p.h"

#include <climits>
#include <cstddef>

namespace mozario::platform::detail {

namespace {

const unsigned char* data(const QByteArray& bytes)
{
    return reinterpret_cast<const unsigned char*>(bytes.constData());
}

} // namespace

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
    // Bits round up to whole bytes: 15 bits give (15 + 7) / 8 = 2.
    const std::size_t mapEntryBytes = (d[7] + 7u) / 8u;
    const std::size_t pixelBytes = (d[16] + 7u) / 8u;
    const std::size_t pixels = std::size_t{le16(d + 12)} * le16(d + 14);
    std::size_t at = kTgaHeaderBytes + d[0];
    if (colourMapType == 1)
        at += std::size_t{le16(d + 5)} * mapEntryBytes;
    // `at` within `size` keeps the subtraction below from wrapping, and a pixel size of 0 would
    // divide by zero.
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
        const std::size_t count = (packet & 0x7Fu) + 1u;
        // For 3-byte pixels, packet 0x83 repeats one pixel 4 times and takes 3 bytes; 0x03 holds 4
        // pixels and takes 12.
        at += (packet & 0x80u) != 0 ? pixelBytes : count * pixelBytes;
        if (at > size)
            return false;
        // The last packet may go past the pixel count; the loop then simply ends.
        decoded += count;
    }
    return true;
}

bool hasTgaFooter(const QByteArray& tail) noexcept
{
    // The length 18 takes in the literal's closing zero byte, which is part of the signature.
    return tail.endsWith(QByteArray("TRUEVISION-XFILE.", 18));
}

QSize tgaSize(const QByteArray& header) noexcept
{
    if (header.size() < kTgaHeaderBytes || header.size() > INT_MAX)
        return {};
    int width = 0;
    int height = 0;
    int channels = 0;
    const auto* d = reinterpret_cast<const stbi_uc*>(header.constData());
    if (stbi_info_from_memory(d, static_cast<int>(header.size()), &width, &height, &channels) == 0)
        return {};
    return {width, height};
}

QImage decodeTga(const QByteArray& bytes)
{
    if (bytes.size() > kMaxFileInMemoryBytes || bytes.size() > INT_MAX)
        return {};
    if (!tgaSize(bytes).isValid() || !tgaComplete(bytes))
        return {};
    int width = 0;
    int height = 0;
    int channels = 0;
    const auto* d = reinterpret_cast<const stbi_uc*>(bytes.constData());
    stbi_uc* pixels = stbi_load_from_memory(d, static_cast<int>(bytes.size()), &width, &height, &channels, 4);
    if (pixels == nullptr)
        return {};
    return imageFromStb(pixels, width, height);
}

} // namespace mozario::platform::detail
