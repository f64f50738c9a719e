/*
 * Reads the directory of an ICO or CUR file and the first bytes of each image it points to, to
 * learn the image's size and whether it is a PNG. icoEntries() hands every record to entryOf(),
 * which asks sizeOfImage(); the sizes can then go to largestEntry(), whose answer is also the
 * entry's index. Looking around never throws and gives empty or invalid results instead, whereas
 * icoEntryBytes(), which fetches one image's bytes, does throw.
 */
#include "imaging/formats/ico.h"

#include "encoder/bytereader.h"
#include "imaging/failure.h"
#include "imaging/filesystem.h"
#include "imaging/formats/png.h"
#include "imaging/loader.h"
#include "imaging/reasons.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace mozario::imaging::detail {

namespace {

constexpr qint64 kDirectoryBytes = 6;
constexpr qint64 kRecordBytes = 16;
// The first bytes of an image: a PNG's signature and IHDR (24 bytes), or a
// bitmap header's size, width and height (12 bytes).
constexpr qint64 kImageHeadBytes = 24;

QSize sizeOfImage(const unsigned char* head, bool png)
{
    using mozario::detail::be32;
    using mozario::detail::le32;
    if (png) {
        if (be32(head + 12) != 0x49484452u) // "IHDR"
            return {};
        const std::uint32_t width = be32(head + 16);
        const std::uint32_t height = be32(head + 20);
        if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu)
            return {};
        return {static_cast<int>(width), static_cast<int>(height)};
    }
    if (le32(head) < 40) // not a BITMAPINFOHEADER or a later one
        return {};
    // The height counts the colour plane and the mask together.
    const auto width = static_cast<std::int32_t>(le32(head + 4));
    const auto height = static_cast<std::int32_t>(le32(head + 8));
    // The lowest int32 is refused because std::abs() of it overflows. Other negative heights pass:
    // 64 and -64 both give 32 rows.
    if (width <= 0 || height == 0 || height == INT32_MIN)
        return {};
    return {width, std::abs(height) / 2};
}

IcoEntry entryOf(const unsigned char* record, QFile& file)
{
    using mozario::detail::le32;
    IcoEntry entry;
    entry.length = le32(record + 8);
    entry.offset = le32(record + 12);
    std::array<unsigned char, kImageHeadBytes> head{};
    // A record that cannot be followed keeps its place and length with an invalid size instead of
    // being dropped, so the numbering stays that of the directory. `head` starts as zeros, so
    // bytes a short read leaves out count as 0.
    if (entry.length < 12 || !file.seek(entry.offset)
        || file.read(reinterpret_cast<char*>(head.data()), kImageHeadBytes) < 12)
        return entry;
    entry.png = hasPngSignature(head.data(), head.size());
    entry.size = sizeOfImage(head.data(), entry.png);
    return entry;
}

} // namespace

std::vector<IcoEntry> icoEntries(const QString& path)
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
    // All records are read before the first image is looked at, because entryOf() moves the file's
    // position. A count of at most 65535 bounds this to about 1 MB.
    if (file.read(reinterpret_cast<char*>(records.data()), static_cast<qint64>(records.size()))
        != static_cast<qint64>(records.size()))
        return {};
    std::vector<IcoEntry> entries;
    entries.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i)
        entries.push_back(entryOf(records.data() + static_cast<std::size_t>(i) * kRecordBytes, file));
    return entries;
}

std::vector<QSize> icoEntrySizes(const QString& path)
{
    std::vector<QSize> sizes;
    for (const IcoEntry& entry : icoEntries(path))
        sizes.push_back(entry.size);
    return sizes;
}

QByteArray icoEntryBytes(QFile& file, const IcoEntry& entry)
{
    // An offset past the end of the file gives a length of 0, not a negative one.
    const qint64 available = std::max<qint64>(0, file.size() - qint64{entry.offset});
    const qint64 length = std::min<qint64>(entry.length, available);
    if (length > kMaxFileInMemoryBytes)
        fail(tooLargeReason());
    if (!file.seek(entry.offset))
        fail(reasons::cannotReadFile(file.errorString()));
    QByteArray bytes = file.read(length);
    if (bytes.size() != length)
        fail(reasons::cannotReadFile(file.errorString()));
    return bytes;
}

int largestEntry(const std::vector<QSize>& sizes) noexcept
{
    int best = -1;
    qint64 bestArea = -1;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        if (!sizes[i].isValid())
            continue;
        const qint64 area = qint64{sizes[i].width()} * sizes[i].height();
        // Only a larger area replaces the best one, so the first of equal sizes is kept.
        if (area > bestArea) {
            best = static_cast<int>(i);
            bestArea = area;
        }
    }
    return best;
}

} // namespace mozario::imaging::detail
