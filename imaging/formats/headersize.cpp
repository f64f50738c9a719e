/*
 * Finds a named box by hopping from the end of one box header's range to the next, reading at most
 * 16 bytes per box and skipping the contents. The search moves the file position, so a caller
 * seeks to the returned offsets before reading. Separately, raw 64-bit sides are turned into a
 * QSize.
 */
#include "imaging/formats/headersize.h"

#include "encoder/bytereader.h"

#include <QByteArray>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace mozario::imaging::detail {

namespace {

using mozario::detail::be32;

// The most top-level boxes looked through before the one sought.
constexpr int kMaxTopLevelBoxes = 64;

// The header of the box at `at` of a file of `size` bytes.
std::optional<BoxHeader> boxAt(QIODevice& file, qint64 at, qint64 size)
{
    if (at < 0 || size - at < 8 || !file.seek(at))
        return std::nullopt;
    const QByteArray head = file.read(16);
    // A last box of 8 to 15 bytes gives a short read, which is still enough for the compact
    // header.
    if (head.size() < 8)
        return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(head.constData());
    BoxHeader box;
    box.start = at;
    std::copy(head.constData() + 4, head.constData() + 8, box.type.begin());
    const std::uint64_t declared = be32(p);
    std::uint64_t length = declared;
    box.body = at + 8;
    if (declared == 1) {
        if (head.size() < 16)
            return std::nullopt;
        length = (std::uint64_t{be32(p + 8)} << 32) | be32(p + 12);
        box.body = at + 16;
    } else if (declared == 0) {
        length = static_cast<std::uint64_t>(size - at);
    }
    // The lower bound makes the walk advance: a declared size of 4 is refused, being under the
    // 8-byte header. The upper bound keeps the cast and the sum below within the file's size.
    if (length < static_cast<std::uint64_t>(box.body - at) || length > static_cast<std::uint64_t>(size - at))
        return std::nullopt;
    box.end = at + static_cast<qint64>(length);
    return box;
}

} // namespace

std::optional<BoxHeader> topLevelBox(QIODevice& file, const char (&name)[5])
{
    const qint64 size = file.size();
    qint64 at = 0;
    for (int i = 0; i < kMaxTopLevelBoxes; ++i) {
        const std::optional<BoxHeader> box = boxAt(file, at, size);
        if (!box)
            return std::nullopt;
        if (box->is(name))
            return box;
        at = box->end;
    }
    return std::nullopt;
}

QSize validSize(std::uint64_t width, std::uint64_t height)
{
    // Checked before the casts, since 0x80000000 would not fit an int.
    if (width == 0 || height == 0 || width > 0x7fffffffu || height > 0x7fffffffu)
        return {};
    return QSize(static_cast<int>(width), static_cast<int>(height));
}

} // namespace mozario::imaging::detail
