// stb_image's implementation: only the PSD and TGA loaders, from memory;
// every other format goes through Qt.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PSD
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#include "platform/stbimage_p.h"

#include "platform/loader.h"

#include <climits>
#include <cstddef>

namespace mozario::platform::detail {

QSize stbSize(const QByteArray& bytes) noexcept
{
    // stb_image takes the length as an int, so a size beyond INT_MAX must be refused before the
    // cast below.
    if (bytes.size() > kMaxFileInMemoryBytes || bytes.size() > INT_MAX)
        return {};
    int width = 0;
    int height = 0;
    int channels = 0;
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.constData());
    if (stbi_info_from_memory(data, static_cast<int>(bytes.size()), &width, &height, &channels) == 0)
        return {};
    return {width, height};
}

QImage decodeWithStb(const QByteArray& bytes)
{
    if (bytes.size() > kMaxFileInMemoryBytes || bytes.size() > INT_MAX)
        return {};
    int width = 0;
    int height = 0;
    int channels = 0;
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.constData());
    // The last argument asks for four channels whatever the file holds, so the copy below can step
    // four bytes a pixel; `channels` receives the file's own count.
    stbi_uc* pixels = stbi_load_from_memory(data, static_cast<int>(bytes.size()), &width, &height, &channels, 4);
    if (pixels == nullptr)
        return {};
    QImage image(width, height, QImage::Format_ARGB32);
    if (image.isNull()) {
        // The buffer belongs to stb_image's allocator, so this early return has to free it too.
        stbi_image_free(pixels);
        return {};
    }
    const auto rowBytes = static_cast<std::size_t>(width) * 4;
    for (int y = 0; y < height; ++y) {
        const stbi_uc* in = pixels + static_cast<std::size_t>(y) * rowBytes;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        // stb_image stores bytes in the order R, G, B, A, while a QRgb is the number 0xAARRGGBB,
        // so each pixel is repacked, not copied as bytes.
        for (int x = 0; x < width; ++x, in += 4)
            out[x] = qRgba(in[0], in[1], in[2], in[3]);
    }
    stbi_image_free(pixels);
    return image;
}

} // namespace mozario::platform::detail
