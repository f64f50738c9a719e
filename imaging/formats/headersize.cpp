#include "imaging/formats/headersize.h"

#include "encoder/bytereader.h"

#include <QByteArray>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace mozario::imaging::detail {

namespace {

using mozario::detail::be16;
using mozario::detail::be32;

// The most top-level boxes looked through before the one sought.
constexpr int kMaxTopLevelBoxes = 64;

struct BoxHeader {
    std::array<char, 4> type{};
    qint64 body = 0;   // where the contents start
    qint64 end = 0;    // where the box ends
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

// A box within bytes held in memory.
struct InnerBox {
    std::array<char, 4> type{};
    qsizetype body = 0;
    qsizetype end = 0;
    bool is(const char (&name)[5]) const { return std::equal(type.begin(), type.end(), name); }
};

// The boxes that fill [at, end) of `bytes`; none if they do not fit it.
std::optional<std::vector<InnerBox>> innerBoxes(const QByteArray& bytes, qsizetype at, qsizetype end)
{
    std::vector<InnerBox> boxes;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    while (at < end) {
        if (end - at < 8)
            return std::nullopt;
        InnerBox box;
        std::copy(bytes.constData() + at + 4, bytes.constData() + at + 8, box.type.begin());
        std::uint64_t length = be32(p + at);
        box.body = at + 8;
        if (length == 1) {
            if (end - at < 16)
                return std::nullopt;
            length = (std::uint64_t{be32(p + at + 8)} << 32) | be32(p + at + 12);
            box.body = at + 16;
        } else if (length == 0) {
            length = static_cast<std::uint64_t>(end - at);
        }
        if (length < static_cast<std::uint64_t>(box.body - at) || length > static_cast<std::uint64_t>(end - at))
            return std::nullopt;
        box.end = at + static_cast<qsizetype>(length);
        boxes.push_back(box);
        at = box.end;
    }
    return boxes;
}

const InnerBox* find(const std::vector<InnerBox>& boxes, const char (&name)[5])
{
    for (const InnerBox& box : boxes) {
        if (box.is(name))
            return &box;
    }
    return nullptr;
}

// Big-endian numbers read in turn; reading past `end` fails the reader.
class Numbers {
public:
    Numbers(const QByteArray& bytes, qsizetype at, qsizetype end)
        : m_p(reinterpret_cast<const unsigned char*>(bytes.constData())), m_at(at), m_end(end)
    {
    }
    std::uint32_t u8() { return take(1) ? m_p[m_at - 1] : 0; }
    std::uint32_t u16() { return take(2) ? be16(m_p + m_at - 2) : 0; }
    std::uint32_t u32() { return take(4) ? be32(m_p + m_at - 4) : 0; }
    bool ok() const { return m_ok; }

private:
    bool take(qsizetype n)
    {
        if (!m_ok || m_end - m_at < n)
            return m_ok = false;
        m_at += n;
        return true;
    }
    const unsigned char* m_p;
    qsizetype m_at;
    qsizetype m_end;
    bool m_ok = true;
};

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
    const auto dimension = [&] {
        return div8 ? (std::uint64_t{bits.read(5)} + 1) * 8 : std::uint64_t{bits.u32Field()} + 1;
    };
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
    const std::optional<BoxHeader> meta = topLevelBox(file, "meta");
    if (!meta || meta->end - meta->body > kMaxHeifMetaBytes || meta->end - meta->body < 4 || !file.seek(meta->body))
        return {};
    const QByteArray bytes = file.read(meta->end - meta->body);
    if (bytes.size() != meta->end - meta->body)
        return {};
    const std::optional<std::vector<InnerBox>> inMeta = innerBoxes(bytes, 4, bytes.size());
    if (!inMeta)
        return {};
    const InnerBox* pitm = find(*inMeta, "pitm");
    const InnerBox* iprp = find(*inMeta, "iprp");
    if (!pitm || !iprp)
        return {};
    Numbers primaryIn(bytes, pitm->body, pitm->end);
    const std::uint32_t pitmVersion = primaryIn.u8();
    primaryIn.u8();
    primaryIn.u16();
    const std::uint32_t primary = pitmVersion == 0 ? primaryIn.u16() : primaryIn.u32();
    const std::optional<std::vector<InnerBox>> inIprp = innerBoxes(bytes, iprp->body, iprp->end);
    if (!primaryIn.ok() || !inIprp)
        return {};
    const InnerBox* ipco = find(*inIprp, "ipco");
    const std::optional<std::vector<InnerBox>> properties =
        ipco ? innerBoxes(bytes, ipco->body, ipco->end) : std::nullopt;
    if (!properties)
        return {};
    for (const InnerBox& ipma : *inIprp) {
        if (!ipma.is("ipma"))
            continue;
        Numbers in(bytes, ipma.body, ipma.end);
        const std::uint32_t version = in.u8();
        const std::uint32_t flags = (in.u8() << 16) | in.u16();
        const std::uint32_t entries = in.u32();
        for (std::uint32_t entry = 0; entry < entries && in.ok(); ++entry) {
            const std::uint32_t item = version < 1 ? in.u16() : in.u32();
            const std::uint32_t associations = in.u8();
            for (std::uint32_t a = 0; a < associations && in.ok(); ++a) {
                const std::uint32_t index = (flags & 1u) != 0 ? in.u16() & 0x7fffu : in.u8() & 0x7fu;
                if (item != primary || index == 0 || index > properties->size() || !in.ok())
                    continue;
                const InnerBox& property = (*properties)[index - 1];
                if (!property.is("ispe"))
                    continue;
                Numbers ispe(bytes, property.body, property.end);
                ispe.u32();   // version and flags
                const std::uint32_t width = ispe.u32();
                const std::uint32_t height = ispe.u32();
                return ispe.ok() ? validSize(width, height) : QSize();
            }
        }
    }
    return {};
}

QSize jxlHeaderSize(QIODevice& file)
{
    constexpr qint64 kHeadBytes = 16;   // the SizeHeader takes at most 9 bytes after FF 0A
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
