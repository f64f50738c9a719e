#include "imaging/formats/headersize.h"

#include "encoder/bytereader.h"
#include "imaging/formats/heiftransform.h"

#include <QByteArray>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace mozario::imaging::detail {

namespace {

using mozario::detail::be32;

// The most top-level boxes looked through before the one sought.
constexpr int kMaxTopLevelBoxes = 64;

struct BoxHeader {
    std::array<char, 4> type{};
    qint64 start = 0; // where the box starts
    qint64 body = 0; // where the contents start
    qint64 end = 0; // where the box ends
    bool is(const char (&name)[5]) const { return std::equal(type.begin(), type.end(), name); }
};

// The header of the box at `at` of a file of `size` bytes.
std::optional<BoxHeader> boxAt(QIODevice& file, qint64 at, qint64 size)
{
    if (at < 0 || size - at < 8 || !file.seek(at))
        return std::nullopt;
    const QByteArray head = file.read(16);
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
    if (length < static_cast<std::uint64_t>(box.body - at) || length > static_cast<std::uint64_t>(size - at))
        return std::nullopt;
    box.end = at + static_cast<qint64>(length);
    return box;
}

// The first top-level box of type `name`.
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
    if (width == 0 || height == 0 || width > 0x7fffffffu || height > 0x7fffffffu)
        return {};
    return QSize(static_cast<int>(width), static_cast<int>(height));
}

// Bits read from the lowest bit of each byte up.
class Bits {
public:
    explicit Bits(const QByteArray& bytes) : m_bytes(bytes) {}
    std::uint32_t read(int count)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i, ++m_at) {
            const qsizetype byte = m_at / 8;
            if (byte >= m_bytes.size()) {
                m_ok = false;
                return 0;
            }
            value |= static_cast<std::uint32_t>((static_cast<unsigned char>(m_bytes[byte]) >> (m_at % 8)) & 1u) << i;
        }
        return value;
    }
    std::uint32_t u32Field()
    {
        static constexpr int kBits[] = {9, 13, 18, 30};
        return read(kBits[read(2)]);
    }
    bool ok() const { return m_ok; }

private:
    const QByteArray& m_bytes;
    qsizetype m_at = 0;
    bool m_ok = true;
};

QSize codestreamSize(const QByteArray& head)
{
    if (head.size() < 2 || static_cast<unsigned char>(head[0]) != 0xFF || static_cast<unsigned char>(head[1]) != 0x0A)
        return {};
    const QByteArray header = head.mid(2);
    Bits bits(header);
    const bool div8 = bits.read(1) != 0;
    const auto dimension
        = [&] { return div8 ? (std::uint64_t{bits.read(5)} + 1) * 8 : std::uint64_t{bits.u32Field()} + 1; };
    const std::uint64_t ysize = dimension();
    const std::uint32_t ratio = bits.read(3);
    static constexpr std::uint64_t kRatios[8][2] = {{0, 1}, {1, 1}, {12, 10}, {4, 3}, {3, 2}, {16, 9}, {5, 4}, {2, 1}};
    const std::uint64_t xsize = ratio == 0 ? dimension() : ysize * kRatios[ratio][0] / kRatios[ratio][1];
    if (!bits.ok())
        return {};
    return validSize(xsize, ysize);
}

} // namespace

QSize heifHeaderSize(QIODevice& file)
{
    // The meta box alone is read, and the box reader that the loader's
    // transformations use finds the primary item's "ispe" in it.
    const std::optional<BoxHeader> meta = topLevelBox(file, "meta");
    if (!meta || meta->end - meta->start > kMaxHeifMetaBytes || !file.seek(meta->start))
        return {};
    const QByteArray bytes = file.read(meta->end - meta->start);
    if (bytes.size() != meta->end - meta->start)
        return {};
    const std::optional<std::uint32_t> primary = heifPrimaryItem(bytes);
    const std::optional<std::vector<HeifBox>> properties = primary ? heifItemProperties(bytes, *primary) : std::nullopt;
    if (!properties)
        return {};
    for (const HeifBox& property : *properties) {
        if (!property.is("ispe"))
            continue;
        // u8 version, u24 flags, u32 width, u32 height
        if (property.end - property.body < 12)
            return {};
        const auto* ispe = reinterpret_cast<const unsigned char*>(bytes.constData()) + property.body;
        return validSize(be32(ispe + 4), be32(ispe + 8));
    }
    return {};
}

QSize jxlHeaderSize(QIODevice& file)
{
    constexpr qint64 kHeadBytes = 16; // the SizeHeader takes at most 9 bytes after FF 0A
    if (!file.seek(0))
        return {};
    const QByteArray start = file.read(kHeadBytes);
    if (start.startsWith("\xFF\x0A"))
        return codestreamSize(start);
    std::optional<BoxHeader> box = topLevelBox(file, "jxlc");
    if (!box)
        box = topLevelBox(file, "jxlp");
    if (box) {
        const qint64 at = box->body + (box->is("jxlp") ? 4 : 0);
        if (at >= box->end || !file.seek(at))
            return {};
        return codestreamSize(file.read(std::min(kHeadBytes, box->end - at)));
    }
    return {};
}

} // namespace mozario::imaging::detail
