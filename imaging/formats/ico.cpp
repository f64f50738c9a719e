#include "imaging/formats/ico.h"

#include "encoder/bytereader.h"
#include "imaging/formats/png.h"
#include "imaging/nativepath.h"

#include <QFile>

#include <array>
#include <cstdlib>

namespace mozario::imaging::detail {

namespace {

constexpr qint64 kDirectoryBytes = 6;
constexpr qint64 kRecordBytes = 16;
// The first bytes of an image: a PNG's signature and IHDR (24 bytes), or a
// bitmap header's size, width and height (12 bytes).
constexpr qint64 kImageHeadBytes = 24;

QSize sizeOfImage(const unsigned char* record, QFile& file)
{
    using mozario::detail::be32;
    using mozario::detail::le32;
    const std::uint32_t length = le32(record + 8);
    const std::uint32_t offset = le32(record + 12);
    std::array<unsigned char, kImageHeadBytes> head{};
    if (length < 12 || !file.seek(offset)
        || file.read(reinterpret_cast<char*>(head.data()), kImageHeadBytes) < 12)
        return {};
    if (hasPngSignature(head.data(), head.size())) {
        if (be32(head.data() + 12) != 0x49484452u)   // "IHDR"
            return {};
        const std::uint32_t width = be32(head.data() + 16);
        const std::uint32_t height = be32(head.data() + 20);
        if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu)
            return {};
        return {static_cast<int>(width), static_cast<int>(height)};
    }
    if (le32(head.data()) < 40)   // not a BITMAPINFOHEADER or a later one
        return {};
    // The height counts the colour plane and the mask together.
    const auto width = static_cast<std::int32_t>(le32(head.data() + 4));
    const auto height = static_cast<std::int32_t>(le32(head.data() + 8));
    if (width <= 0 || height == 0 || height == INT32_MIN)
        return {};
    return {width, std::abs(height) / 2};
}

} // namespace

std::vector<QSize> icoEntrySizes(const QString& path)
{
    NativeFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    std::array<unsigned char, kDirectoryBytes> directory{};
    if (file.read(reinterpret_cast<char*>(directory.data()), kDirectoryBytes) != kDirectoryBytes)
        return {};
    const std::uint32_t type = mozario::detail::le16(directory.data() + 2);
    if (mozario::detail::le16(directory.data()) != 0 || (type != 1 && type != 2))
        return {};
    const std::uint32_t count = mozario::detail::le16(directory.data() + 4);
    std::vector<unsigned char> records(static_cast<std::size_t>(count) * kRecordBytes);
    if (file.read(reinterpret_cast<char*>(records.data()), static_cast<qint64>(records.size()))
        != static_cast<qint64>(records.size()))
        return {};
    std::vector<QSize> sizes;
    sizes.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i)
        sizes.push_back(sizeOfImage(records.data() + static_cast<std::size_t>(i) * kRecordBytes, file));
    return sizes;
}

int largestEntry(const std::vector<QSize>& sizes) noexcept
{
    int best = -1;
    qint64 bestArea = -1;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        if (!sizes[i].isValid())
            continue;
        const qint64 area = qint64{sizes[i].width()} * sizes[i].height();
        if (area > bestArea) {
            best = static_cast<int>(i);
            bestArea = area;
        }
    }
    return best;
}

} // namespace mozario::imaging::detail
