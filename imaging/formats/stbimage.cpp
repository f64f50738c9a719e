// stb_image's implementation: only the PSD and TGA loaders, from memory;
// every other format goes through Qt.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PSD
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#include "imaging/formats/stbimage.h"

#include "imaging/readlimits.h"

#include <climits>
#include <cstddef>

namespace mozario::imaging::detail {

namespace {

// False for a file longer than stb_image (or this program) takes.
bool fits(const QByteArray& bytes) noexcept
{
    // stb_image takes the length as an int, so the second test keeps the casts in stbSize() and
    // decodeWithStb() from changing it.
    return bytes.size() <= kMaxFileInMemoryBytes && bytes.size() <= INT_MAX;
}

const stbi_uc* data(const QByteArray& bytes) noexcept
{
    return reinterpret_cast<const stbi_uc*>(bytes.constData());
}

} // namespace

QSize stbSize(const QByteArray& bytes) noexcept
{
    int width = 0;
    int height = 0;
    int channels = 0;
    if (!fits(bytes)
        || stbi_info_from_memory(data(bytes), static_cast<int>(bytes.size()), &width, &height, &channels) == 0)
        return {};
    return {width, height};
}

QImage decodeWithStb(const QByteArray& bytes)
{
    int width = 0;
    int height = 0;
    int channels = 0;
    // The last argument asks for four bytes a pixel whatever the file holds; `channels` receives
    // the file's own count and plays no part below.
    stbi_uc* pixels = fits(bytes)
        ? stbi_load_from_memory(data(bytes), static_cast<int>(bytes.size()), &width, &height, &channels, 4)
        : nullptr;
    if (pixels == nullptr)
        return {};
    QImage image(width, height, QImage::Format_ARGB32);
    // QImage is null when its memory cannot be had; stb_image's buffer must be freed on this path
    // too.
    if (image.isNull()) {
        stbi_image_free(pixels);
        return {};
    }
    // stb_image's rows have no padding: at width 3, row 2 starts at byte 24.
    const auto rowBytes = static_cast<std::size_t>(width) * 4;
    for (int y = 0; y < height; ++y) {
        const stbi_uc* in = pixels + static_cast<std::size_t>(y) * rowBytes;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        // Format_ARGB32 holds 0xAARRGGBB values, so bytes 10 20 30 FF (hex) become 0xFF102030; a
        // plain copy would swap red and blue on little-endian machines.
        for (int x = 0; x < width; ++x, in += 4)
            out[x] = qRgba(in[0], in[1], in[2], in[3]);
    }
    stbi_image_free(pixels);
    return image;
}

} // namespace mozario::imaging::detail
