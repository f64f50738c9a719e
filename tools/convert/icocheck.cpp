#include "tools/convert/icocheck.h"
#include "tools/convert/findings.h"

#include "imaging/bands/pngreader.h"
#include "imaging/failure.h"
#include "imaging/formats/png.h"

#include "encoder/bytereader.h"
#include "tools/convert/icnscheck.h"

#include <algorithm>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

namespace mozario::convert {

namespace {

using mozario::detail::be32;
using mozario::detail::le16;
using mozario::detail::le32;

constexpr std::size_t kDirBytes = 6;
constexpr std::size_t kRecordBytes = 16;
constexpr std::size_t kInfoBytes = 40;
constexpr int kLargestPreferredBitmap = 48; // older readers take no PNG entry of this size or less

std::size_t paddedRow(std::size_t bits)
{
    return (bits + 31) / 32 * 4;
}

// A bitmap entry's header and the sizes it implies.
struct BitmapLayout {
    std::uint32_t headerSize = 0;
    std::int32_t width = 0;
    std::int32_t height = 0; // colour plane and mask together
    int planes = 0;
    int bitCount = 0;
    std::uint32_t compression = 0;
    std::uint32_t sizeImage = 0;
    std::size_t tableEntries = 0;
    std::size_t planeBytes = 0;
    std::size_t maskBytes = 0;
};

BitmapLayout readBitmapHeader(const unsigned char* p)
{
    BitmapLayout b;
    b.headerSize = le32(p);
    b.width = static_cast<std::int32_t>(le32(p + 4));
    b.height = static_cast<std::int32_t>(le32(p + 8));
    b.planes = static_cast<int>(le16(p + 12));
    b.bitCount = static_cast<int>(le16(p + 14));
    b.compression = le32(p + 16);
    b.sizeImage = le32(p + 20);
    const std::uint32_t used = le32(p + 32);
    if (b.bitCount <= 8)
        b.tableEntries = used != 0 ? used : (std::size_t{1} << b.bitCount);
    if (b.width > 0 && b.width <= 1024 && b.height > 0 && b.height <= 2048) {
        const auto w = static_cast<std::size_t>(b.width);
        const auto h = static_cast<std::size_t>(b.height / 2);
        b.planeBytes = paddedRow(w * static_cast<std::size_t>(b.bitCount)) * h;
        b.maskBytes = paddedRow(w) * h;
    }
    return b;
}

bool validBitCount(int bits)
{
    return bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32;
}

// The bits a pixel of a PNG of this colour type and bit depth has.
// The colour plane and the mask of a bitmap entry whose every byte lies
// within its `length`.
struct BitmapPixels {
    const unsigned char* p = nullptr;
    BitmapLayout layout;
    int width = 0;
    int height = 0;
    std::size_t table = 0; // offsets from p
    std::size_t plane = 0;
    std::size_t planeRow = 0;
    std::size_t mask = 0;
    std::size_t maskRow = 0;

    // The colour of pixel (x, y), top row first; alpha 255 but for 32-bit
    // entries; none for an index past the colour table.
    std::optional<QRgb> colourAt(int x, int y) const
    {
        const unsigned char* row = p + plane + planeRow * static_cast<std::size_t>(height - 1 - y);
        const int bits = layout.bitCount;
        if (bits == 32) {
            const unsigned char* px = row + 4 * x;
            return qRgba(px[2], px[1], px[0], px[3]);
        }
        if (bits == 24) {
            const unsigned char* px = row + 3 * x;
            return qRgb(px[2], px[1], px[0]);
        }
        const std::size_t index = indexAt(x, y);
        if (index >= layout.tableEntries)
            return std::nullopt;
        const unsigned char* q = p + table + 4 * index;
        return qRgb(q[2], q[1], q[0]);
    }

    // The colour table index of pixel (x, y) of an entry of 8 bits or less.
    std::size_t indexAt(int x, int y) const
    {
        const unsigned char* row = p + plane + planeRow * static_cast<std::size_t>(height - 1 - y);
        const int bits = layout.bitCount;
        const int perByte = 8 / bits;
        const int shift = 8 - bits * (x % perByte + 1);
        return (row[x / perByte] >> shift) & ((1u << bits) - 1);
    }

    bool maskedAt(int x, int y) const
    {
        const unsigned char* row = p + mask + maskRow * static_cast<std::size_t>(height - 1 - y);
        return (row[x / 8] >> (7 - x % 8)) & 1u;
    }

    // A 32-bit entry with any alpha other than 0: drawn by its alpha, the mask
    // unused. Every other bitmap is drawn through its mask.
    bool hasAlpha() const
    {
        if (layout.bitCount != 32)
            return false;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (qAlpha(*colourAt(x, y)) != 0)
                    return true;
            }
        }
        return false;
    }
};

std::optional<BitmapPixels> bitmapPixels(const unsigned char* p, std::size_t length, int side)
{
    if (length < kInfoBytes || le32(p) < kInfoBytes)
        return std::nullopt;
    BitmapPixels b;
    b.p = p;
    b.layout = readBitmapHeader(p);
    const BitmapLayout& l = b.layout;
    if (l.planes != 1 || !validBitCount(l.bitCount) || l.compression != 0 || l.width <= 0 || l.width > 1024
        || l.height <= 0 || l.height > 2048)
        return std::nullopt;
    b.width = l.width;
    b.height = l.height / 2 > 0 ? l.height / 2 : side;
    b.table = l.headerSize;
    b.plane = b.table + l.tableEntries * 4;
    b.planeRow = paddedRow(static_cast<std::size_t>(b.width) * static_cast<std::size_t>(l.bitCount));
    b.maskRow = paddedRow(static_cast<std::size_t>(b.width));
    b.mask = b.plane + b.planeRow * static_cast<std::size_t>(b.height);
    if (b.mask + b.maskRow * static_cast<std::size_t>(b.height) > length)
        return std::nullopt;
    return b;
}

// The pixels that Windows draws inverted: it ANDs the screen with the mask and
// then XORs the colour plane, so a set mask bit over any colour but black
// inverts the screen's bits there. Meant at times (the "screen inverse" of
// classic cursors), so a note and not a defect.
int invertedPixels(const BitmapPixels& pixels)
{
    if (pixels.hasAlpha())
        return 0;
    int count = 0;
    for (int y = 0; y < pixels.height; ++y) {
        for (int x = 0; x < pixels.width; ++x) {
            if (!pixels.maskedAt(x, y))
                continue;
            const std::optional<QRgb> colour = pixels.colourAt(x, y);
            count += colour && (*colour & RGB_MASK) != 0;
        }
    }
    return count;
}

bool fullyTransparent(const QImage& argb)
{
    for (int y = 0; y < argb.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        if (std::any_of(row, row + argb.width(), [](QRgb p) { return qAlpha(p) != 0; }))
            return false;
    }
    return true;
}

// What the pixels of one entry show, examined once for all the records that
// point at the same bytes.
struct PixelFindings {
    bool decoded = false; // PNG: decodable
    bool tooLarge = false; // PNG: larger than kMaxDecodedSide, not decoded
    bool transparent = false; // PNG: every pixel transparent
    int inverted = 0; // bitmap: masked pixels that Windows inverts
    int pastTable = 0; // bitmap: pixels whose index lies past the colour table
    std::size_t largestIndex = 0;
};

// The kinds of defect and note, each told once (with how many more of its
// kind there are).
enum class Kind {
    TooShort,
    NotIcon,
    NoEntry,
    DirectoryPastEnd,
    TypeAndName,
    EntryPastEnd,
    EntryInDirectory,
    HotSpotOutside,
    PngWithoutHeader,
    PngBroken,
    BitmapWithoutHeader,
    BitmapBroken,
    BitmapHeight,
    ShortColourPlane,
    ShortMask,
    SizeDiffers,
    DepthDiffers,
    IndexPastTable,
    Overlap,
    // notes
    SizeField,
    ZeroPlanesAndDepth,
    HotSpotOnEdge,
    ReservedByte,
    NotSquare,
    PngNotRgba,
    PngDepthDiffers,
    PngTooLarge,
    TransparentPng,
    Inverted,
    SmallPng,
    SameSizeAndDepth,
    Order,
};

using KindFindings = Findings<Kind>;

// Whether a file name's extension names the other type: ".ico" for a cursor,
// ".cur" for an icon.
bool nameSaysOtherType(const QString& fileName, bool cursor)
{
    return fileName.endsWith(cursor ? QLatin1String(".ico") : QLatin1String(".cur"), Qt::CaseInsensitive);
}

class Checker {
public:
    Checker(const QByteArray& bytes, bool examinePixels)
        : m_data(reinterpret_cast<const unsigned char*>(bytes.constData())),
          m_size(static_cast<std::size_t>(bytes.size())),
          m_bytes(bytes),
          m_examinePixels(examinePixels)
    {}

    IconCheck run(const QString& fileName)
    {
        read(fileName);
        m_check.defects = m_defects.lines(QStringLiteral("（ほかに同じ欠陥が %1 件）"));
        m_check.notes = m_notes.lines(QStringLiteral("（ほかに同じ注意が %1 件）"));
        return m_check;
    }

private:
    void read(const QString& fileName)
    {
        if (m_size < kDirBytes) {
            defect(Kind::TooShort,
                   QStringLiteral("ファイルが短すぎます（%1 バイト。ディレクトリには 6 バイト要ります）").arg(m_size));
            return;
        }
        const std::uint32_t reserved = le16(m_data);
        const std::uint32_t type = le16(m_data + 2);
        std::size_t count = le16(m_data + 4);
        if (reserved != 0 || (type != 1 && type != 2)) {
            defect(Kind::NotIcon,
                   QStringLiteral("ICO でも CUR でもありません（先頭の値 %1、種類 %2）").arg(reserved).arg(type));
            return;
        }
        m_check.cursor = type == 2;
        if (nameSaysOtherType(fileName, m_check.cursor)) {
            defect(
                Kind::TypeAndName,
                m_check.cursor
                    ? QStringLiteral(
                        "種類はカーソル（2）ですが、名前の拡張子は .ico です（アイコンとして読む読み手は開けません）")
                    : QStringLiteral(
                        "種類はアイコン（1）ですが、名前の拡張子は .cur です（カーソルとして読む読み手は開けません）"));
        }
        if (count == 0)
            defect(Kind::NoEntry, QStringLiteral("画像が1つもありません"));
        m_directoryEnd = kDirBytes + count * kRecordBytes;
        if (m_directoryEnd > m_size) {
            defect(Kind::DirectoryPastEnd,
                   QStringLiteral("ディレクトリ（画像 %1 個、%2 バイト）がファイルの終わり（%3 バイト）を越えています")
                       .arg(count)
                       .arg(m_directoryEnd)
                       .arg(m_size));
            count = (m_size - kDirBytes) / kRecordBytes;
        }
        markOverlaps(count);
        for (std::size_t i = 0; i < count; ++i)
            readRecord(static_cast<int>(i) + 1, m_data + kDirBytes + i * kRecordBytes);
        reportOverlaps();
        checkRepeats();
        checkOrder();
    }

    void defect(Kind kind, const QString& text) { m_defects.add(kind, text); }
    void note(Kind kind, const QString& text) { m_notes.add(kind, text); }
    static QString of(const CheckedEntry& e) { return QStringLiteral("画像 %1: ").arg(e.number); }

    // The entries whose bytes (within the file, not empty) overlap those of
    // another entry that does not have exactly the same bytes: the records
    // sorted by offset, each run of records that overlap one another found
    // in one sweep (every record of such a run overlaps at least one other).
    void markOverlaps(std::size_t count)
    {
        struct Span {
            std::uint64_t offset;
            std::uint64_t end;
            int number;
        };
        std::vector<Span> spans;
        spans.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            const unsigned char* r = m_data + kDirBytes + i * kRecordBytes;
            const std::uint64_t length = le32(r + 8);
            const std::uint64_t offset = le32(r + 12);
            if (length > 0 && offset >= m_directoryEnd && offset + length <= m_size)
                spans.push_back({offset, offset + length, static_cast<int>(i) + 1});
        }
        std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
            return std::tie(a.offset, a.end, a.number) < std::tie(b.offset, b.end, b.number);
        });
        m_overlapping.assign(count + 1, false);
        std::size_t runStart = 0;
        std::uint64_t runEnd = 0;
        auto closeRun = [&](std::size_t runStop) {
            if (runStop - runStart < 2)
                return;
            for (std::size_t k = runStart; k < runStop; ++k)
                m_overlapping[static_cast<std::size_t>(spans[k].number)] = true;
        };
        for (std::size_t k = 0; k < spans.size(); ++k) {
            if (k == 0 || spans[k].offset >= runEnd) {
                closeRun(k);
                runStart = k;
                runEnd = spans[k].end;
                continue;
            }
            if (m_firstOverlap.first == 0) {
                // The pair told: the record that reaches furthest and this one.
                int earlier = spans[runStart].number;
                for (std::size_t j = runStart; j < k; ++j) {
                    if (spans[j].end > spans[k].offset) {
                        earlier = spans[j].number;
                        break;
                    }
                }
                m_firstOverlap = std::minmax(earlier, spans[k].number);
            }
            runEnd = std::max(runEnd, spans[k].end);
        }
        closeRun(spans.size());
        m_overlaps = static_cast<qsizetype>(std::count(m_overlapping.begin(), m_overlapping.end(), true));
        // Records that point at exactly the same bytes as each other and at no
        // others read those bytes alike: each is shown as overlapping, but
        // their pixels are examined (once).
        for (std::size_t k = 0; k < spans.size();) {
            std::size_t same = k + 1;
            while (same < spans.size() && spans[same].offset == spans[k].offset && spans[same].end == spans[k].end)
                ++same;
            const bool alone = (k == 0 || spans[k - 1].end <= spans[k].offset)
                && (same == spans.size() || spans[same].offset >= spans[k].end);
            if (alone) {
                for (std::size_t j = k; j < same; ++j)
                    m_sharedOnly.insert(spans[j].number);
            }
            k = same;
        }
    }

    void reportOverlaps()
    {
        if (m_overlaps == 0)
            return;
        if (m_overlaps == 2) {
            defect(Kind::Overlap,
                   QStringLiteral("画像 %1 と画像 %2 が重なっています")
                       .arg(m_firstOverlap.first)
                       .arg(m_firstOverlap.second));
        } else {
            defect(Kind::Overlap,
                   QStringLiteral("画像 %1 と画像 %2 など、%3 個の画像が重なっています")
                       .arg(m_firstOverlap.first)
                       .arg(m_firstOverlap.second)
                       .arg(m_overlaps));
        }
    }

    void readRecord(int number, const unsigned char* r)
    {
        CheckedEntry e;
        e.number = number;
        e.width = r[0] == 0 ? 256 : r[0];
        e.height = r[1] == 0 ? 256 : r[1];
        const std::uint32_t planes = le16(r + 4);
        const std::uint32_t bitCount = le16(r + 6);
        e.length = le32(r + 8);
        e.offset = le32(r + 12);
        if (m_check.cursor) {
            e.hotSpot = QPoint(static_cast<int>(planes), static_cast<int>(bitCount));
            // X makes no cursor whose hot spot lies past the image's width
            // or height (BadMatch); one on the line just past its last
            // column or row it takes, pointing beside the image.
            if (e.hotSpot->x() > e.width || e.hotSpot->y() > e.height) {
                defect(Kind::HotSpotOutside,
                       of(e)
                           + QStringLiteral("ホットスポット %1,%2 が画像（%3×%4）の外にあります")
                                 .arg(e.hotSpot->x())
                                 .arg(e.hotSpot->y())
                                 .arg(e.width)
                                 .arg(e.height));
            } else if (e.hotSpot->x() == e.width || e.hotSpot->y() == e.height) {
                note(Kind::HotSpotOnEdge,
                     of(e)
                         + QStringLiteral(
                               "ホットスポット %1,%2 "
                               "が画像（%3×%4）の端のすぐ外にあります（カーソルにはなりますが、指す点は画像の外です）")
                               .arg(e.hotSpot->x())
                               .arg(e.hotSpot->y())
                               .arg(e.width)
                               .arg(e.height));
            }
        } else if (planes == 0 && bitCount == 0) {
            note(Kind::ZeroPlanesAndDepth,
                 of(e) + QStringLiteral("ディレクトリの面数と色深度が 0 です（多くの読み手は画像の値を使います）"));
        }
        if (r[3] != 0)
            note(Kind::ReservedByte,
                 of(e) + QStringLiteral("ディレクトリの予約バイトが 0 ではありません（%1）").arg(r[3]));

        if (e.width != e.height) {
            note(Kind::NotSquare,
                 of(e) + QStringLiteral("正方形ではありません（ディレクトリ %1×%2）").arg(e.width).arg(e.height));
        }

        const bool inFile = e.offset <= m_size && e.length <= m_size - e.offset;
        if (!inFile) {
            defect(Kind::EntryPastEnd,
                   of(e)
                       + QStringLiteral("ファイルの終わりを越えています（位置 %1、長さ %2、ファイル %3 バイト）")
                             .arg(e.offset)
                             .arg(e.length)
                             .arg(m_size));
        } else if (e.length > 0 && e.offset < m_directoryEnd) {
            defect(Kind::EntryInDirectory,
                   of(e) + QStringLiteral("ディレクトリに重なっています（位置 %1）").arg(e.offset));
        } else {
            readImage(e, m_check.cursor ? 0 : bitCount);
        }
        m_check.entries.push_back(e);
    }

    // The pixels of an entry, examined once for all the records that point
    // at its bytes; none for an entry that overlaps another's bytes.
    const PixelFindings* pixelFindings(const CheckedEntry& e)
    {
        if (!m_examinePixels || (m_overlapping[static_cast<std::size_t>(e.number)] && !m_sharedOnly.contains(e.number)))
            return nullptr;
        const auto key = std::make_tuple(e.offset, e.length, e.png ? 0 : e.height);
        if (const auto found = m_pixels.find(key); found != m_pixels.end())
            return &found->second;
        PixelFindings f;
        const unsigned char* p = m_data + e.offset;
        if (e.png) {
            if (be32(p + 16) > static_cast<std::uint32_t>(kMaxDecodedSide)
                || be32(p + 20) > static_cast<std::uint32_t>(kMaxDecodedSide)) {
                f.tooLarge = true;
            } else {
                const QImage image = decodeEntry(m_bytes, e);
                f.decoded = !image.isNull();
                f.transparent = f.decoded && fullyTransparent(image);
            }
        } else if (const std::optional<BitmapPixels> pixels = bitmapPixels(p, e.length, e.height)) {
            f.inverted = invertedPixels(*pixels);
            if (pixels->layout.bitCount <= 8) {
                for (int y = 0; y < pixels->height; ++y) {
                    for (int x = 0; x < pixels->width; ++x) {
                        const std::size_t index = pixels->indexAt(x, y);
                        if (index >= pixels->layout.tableEntries) {
                            ++f.pastTable;
                            f.largestIndex = std::max(f.largestIndex, index);
                        }
                    }
                }
            }
        }
        return &m_pixels.emplace(key, f).first->second;
    }

    void readImage(CheckedEntry& e, std::uint32_t directoryBits)
    {
        const unsigned char* p = m_data + e.offset;
        e.png = imaging::detail::hasPngSignature(p, e.length);
        int imageWidth = 0;
        int imageHeight = 0;
        if (e.png) {
            if (e.length < 33 || be32(p + 12) != 0x49484452u) { // "IHDR"
                defect(Kind::PngWithoutHeader, of(e) + QStringLiteral("PNG が壊れています（IHDR がありません）"));
                return;
            }
            imageWidth = static_cast<int>(std::min<std::uint32_t>(be32(p + 16), 0x7fffffffu));
            imageHeight = static_cast<int>(std::min<std::uint32_t>(be32(p + 20), 0x7fffffffu));
            const int depth = p[24];
            const int colourType = p[25];
            e.bitDepth = imaging::detail::pngChannels(colourType) * depth;
            // Every reader of PNG entries takes any PNG; only the icons that
            // Windows itself writes are 8-bit RGBA.
            if (depth != 8 || colourType != 6) {
                note(Kind::PngNotRgba,
                     of(e)
                         + QStringLiteral("PNG が 8 ビット RGBA ではありません（色の種類 %1、ビット深度 %2）")
                               .arg(colourType)
                               .arg(depth));
            }
            if (const PixelFindings* f = pixelFindings(e)) {
                if (f->tooLarge) {
                    note(Kind::PngTooLarge,
                         of(e)
                             + QStringLiteral("%1×%2 の PNG は大きすぎるので画素を確かめていません（%3×%3 まで）")
                                   .arg(imageWidth)
                                   .arg(imageHeight)
                                   .arg(kMaxDecodedSide));
                } else if (!f->decoded) {
                    defect(Kind::PngBroken, of(e) + QStringLiteral("PNG が壊れていて読めません"));
                } else if (f->transparent) {
                    note(Kind::TransparentPng,
                         of(e)
                             + QStringLiteral(
                                 "すべての画素が透明な PNG です（Windows はこれを不透明な黒い四角として描きます。AND "
                                 "マスクのあるビットマップなら透明に描かれます）"));
                }
            }
        } else {
            if (e.length < kInfoBytes || le32(p) < kInfoBytes) {
                defect(Kind::BitmapWithoutHeader,
                       of(e) + QStringLiteral("ビットマップが壊れています（BITMAPINFOHEADER がありません）"));
                return;
            }
            const BitmapLayout b = readBitmapHeader(p);
            if (b.planes != 1 || !validBitCount(b.bitCount) || b.compression != 0 || b.width <= 0 || b.width > 1024) {
                defect(Kind::BitmapBroken,
                       of(e)
                           + QStringLiteral("ビットマップが壊れています（幅 %1、面数 %2、色深度 %3、圧縮 %4）")
                                 .arg(b.width)
                                 .arg(b.planes)
                                 .arg(b.bitCount)
                                 .arg(b.compression));
                return;
            }
            e.bitDepth = b.bitCount;
            imageWidth = b.width;
            imageHeight = b.height / 2;
            // A height twice the width is the image's own square size, which
            // the directory may still disagree with (checked below).
            if (b.height != 2 * e.height && b.height != 2 * b.width) {
                defect(Kind::BitmapHeight,
                       of(e)
                           + QStringLiteral("ビットマップの高さ %1 が画像の高さ %2 の2倍ではありません")
                                 .arg(b.height)
                                 .arg(e.height));
                imageHeight = e.height;
            }
            const std::size_t plane = b.planeBytes;
            const std::size_t mask = b.maskBytes;
            // Readers size an uncompressed bitmap by its width, height and
            // depth and draw it whatever this field says.
            if (b.sizeImage != 0 && b.sizeImage != plane && b.sizeImage != plane + mask) {
                note(Kind::SizeField,
                     of(e)
                         + QStringLiteral("画像の大きさの欄 %1 がどの決まりにも合いません（0、%2、%3 "
                                          "のどれか。読み手はこの欄を使いません）")
                               .arg(b.sizeImage)
                               .arg(plane)
                               .arg(plane + mask));
            }
            const std::size_t beforeMask = b.headerSize + b.tableEntries * 4 + plane;
            if (b.height > 0 && b.height % 2 == 0 && e.length < beforeMask) {
                defect(Kind::ShortColourPlane,
                       of(e)
                           + QStringLiteral(
                                 "ビットマップが壊れています（色のデータ %1 バイトに対して %2 バイトしかありません）")
                                 .arg(beforeMask)
                                 .arg(e.length));
            } else if (b.height > 0 && b.height % 2 == 0 && e.length < beforeMask + mask) {
                defect(Kind::ShortMask,
                       of(e)
                           + QStringLiteral("AND マスクが足りません（%1 バイト要るところ %2 バイト）")
                                 .arg(mask)
                                 .arg(e.length - beforeMask));
            } else if (const PixelFindings* f = pixelFindings(e)) {
                if (f->pastTable > 0) {
                    defect(Kind::IndexPastTable,
                           of(e)
                               + QStringLiteral("%1 個の画素の色の番号（最大 %2）が色の数 %3 を越えています")
                                     .arg(f->pastTable)
                                     .arg(f->largestIndex)
                                     .arg(b.tableEntries));
                }
                if (f->inverted > 0) {
                    note(Kind::Inverted,
                         of(e)
                             + QStringLiteral("マスクで透明になる %1 個の画素の色が黒ではありません（Windows "
                                              "はこれらの画素を反転して描きます）")
                                   .arg(f->inverted));
                }
            }
        }
        if (imageWidth != e.width || imageHeight != e.height) {
            defect(Kind::SizeDiffers,
                   of(e)
                       + QStringLiteral("ディレクトリの大きさ %1×%2 が画像の大きさ %3×%4 と違います（0 は 256）")
                             .arg(e.width)
                             .arg(e.height)
                             .arg(imageWidth)
                             .arg(imageHeight));
        }
        // A PNG is read by its own header; the directory's depth only helps
        // to choose an entry.
        if (e.png && directoryBits != 0 && e.bitDepth != 0 && static_cast<int>(directoryBits) != e.bitDepth) {
            note(Kind::PngDepthDiffers,
                 of(e)
                     + QStringLiteral(
                           "ディレクトリの色深度 %1 が PNG の色深度 %2 と違います（読み手は PNG の値を使います）")
                           .arg(directoryBits)
                           .arg(e.bitDepth));
        } else if (directoryBits != 0 && e.bitDepth != 0 && static_cast<int>(directoryBits) != e.bitDepth) {
            defect(Kind::DepthDiffers,
                   of(e)
                       + QStringLiteral("ディレクトリの色深度 %1 が画像の色深度 %2 と違います")
                             .arg(directoryBits)
                             .arg(e.bitDepth));
        }
        if (e.png && e.width <= kLargestPreferredBitmap) {
            note(Kind::SmallPng,
                 of(e)
                     + QStringLiteral(
                           "%1×%1 の PNG です（%2 以下の大きさはビットマップでないと読めない古い読み手があります）")
                           .arg(e.width)
                           .arg(kLargestPreferredBitmap));
        }
    }

    // Two entries of one size and depth: readers take one of them, and the
    // file opens everywhere.
    void checkRepeats()
    {
        std::map<std::tuple<int, int, int>, int> seen;
        for (const CheckedEntry& e : m_check.entries) {
            if (e.bitDepth == 0)
                continue;
            const auto [it, inserted] = seen.emplace(std::make_tuple(e.width, e.height, e.bitDepth), e.number);
            if (!inserted) {
                note(Kind::SameSizeAndDepth,
                     QStringLiteral("画像 %1 と画像 %2 は大きさ（%3×%4）も色深度（%5 "
                                    "ビット）も同じです（読み手はどちらか一方を使います）")
                         .arg(it->second)
                         .arg(e.number)
                         .arg(e.width)
                         .arg(e.height)
                         .arg(e.bitDepth));
            }
        }
    }

    void checkOrder()
    {
        const auto& list = m_check.entries;
        for (std::size_t i = 1; i < list.size(); ++i) {
            if (list[i].width * list[i].height > list[i - 1].width * list[i - 1].height) {
                note(Kind::Order,
                     QStringLiteral("画像が大きい順に並んでいません（画像 %1 が画像 %2 より大きい）")
                         .arg(list[i].number)
                         .arg(list[i - 1].number));
                return;
            }
        }
    }

    const unsigned char* m_data;
    std::size_t m_size;
    const QByteArray& m_bytes;
    bool m_examinePixels;
    std::size_t m_directoryEnd = kDirBytes;
    std::vector<bool> m_overlapping; // by entry number
    std::set<int> m_sharedOnly; // overlapping only entries of exactly their own bytes
    qsizetype m_overlaps = 0;
    std::pair<int, int> m_firstOverlap{0, 0};
    std::map<std::tuple<std::uint32_t, std::uint32_t, int>, PixelFindings> m_pixels;
    KindFindings m_defects;
    KindFindings m_notes;
    IconCheck m_check;
};

QImage decodeBitmap(const unsigned char* p, std::size_t length, int side)
{
    const std::optional<BitmapPixels> pixels = bitmapPixels(p, length, side);
    if (!pixels)
        return {};
    QImage image(pixels->width, pixels->height, QImage::Format_ARGB32);
    if (image.isNull())
        return {};
    for (int y = 0; y < pixels->height; ++y) {
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < pixels->width; ++x) {
            const std::optional<QRgb> colour = pixels->colourAt(x, y);
            if (!colour)
                return {};
            out[x] = *colour;
        }
    }
    if (!pixels->hasAlpha()) {
        for (int y = 0; y < pixels->height; ++y) {
            auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < pixels->width; ++x)
                out[x] = pixels->maskedAt(x, y) ? qRgba(0, 0, 0, 0) : (out[x] | 0xFF000000u);
        }
    }
    return image;
}

} // namespace

IconCheck checkIconFile(const QByteArray& bytes, const QString& fileName)
{
    if (isIcnsFile(bytes))
        return checkIcnsFile(bytes);
    return Checker(bytes, true).run(fileName);
}

IconCheck checkIconStructure(const QByteArray& bytes)
{
    if (isIcnsFile(bytes))
        return checkIcnsFile(bytes, false);
    return Checker(bytes, false).run({});
}

QImage decodeEntry(const QByteArray& bytes, const CheckedEntry& entry)
{
    const auto size = static_cast<std::size_t>(bytes.size());
    if (entry.offset > size || entry.length > size - entry.offset || entry.length == 0)
        return {};
    if (!entry.type.isEmpty())
        return decodeIcnsEntry(bytes, entry);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData()) + entry.offset;
    if (entry.png)
        return decodePngEntry(p, entry.length);
    return decodeBitmap(p, entry.length, entry.height);
}

QImage decodePngEntry(const unsigned char* p, std::uint32_t length)
{
    if (length < 24 || be32(p + 16) > static_cast<std::uint32_t>(kMaxDecodedSide)
        || be32(p + 20) > static_cast<std::uint32_t>(kMaxDecodedSide))
        return {};
    // Read as the loader reads it, and any other PNG file.
    try {
        return imaging::detail::decodePng(
                   QByteArray::fromRawData(reinterpret_cast<const char*>(p), static_cast<qsizetype>(length)))
            .convertToFormat(QImage::Format_ARGB32);
    } catch (const imaging::Failure&) {
        return {};
    } catch (const std::bad_alloc&) {
        return {};
    }
}

QString checkReport(const QString& path, const IconCheck& check)
{
    if (check.icns)
        return icnsReport(path, check);
    QString text = QStringLiteral("%1: %2、画像 %3 個\n")
                       .arg(path, check.cursor ? QStringLiteral("カーソル") : QStringLiteral("アイコン"),
                            QString::number(check.entries.size()));
    for (const CheckedEntry& e : check.entries) {
        text += QStringLiteral("  画像 %1: %2×%3、%4、%5、位置 %6、長さ %7 バイト")
                    .arg(e.number)
                    .arg(e.width)
                    .arg(e.height)
                    .arg(e.bitDepth != 0 ? QStringLiteral("%1 ビット").arg(e.bitDepth) : QStringLiteral("色深度不明"))
                    .arg(e.png ? QStringLiteral("PNG") : QStringLiteral("ビットマップ"))
                    .arg(e.offset)
                    .arg(e.length);
        if (e.hotSpot)
            text += QStringLiteral("、ホットスポット %1,%2").arg(e.hotSpot->x()).arg(e.hotSpot->y());
        text += QLatin1Char('\n');
    }
    // A file with several depths of one size lists the depths of every size.
    std::vector<std::pair<int, std::vector<int>>> depths; // by size, in the order of the entries
    bool several = false;
    for (const CheckedEntry& e : check.entries) {
        auto size = std::find_if(depths.begin(), depths.end(), [&e](const auto& d) { return d.first == e.width; });
        if (size == depths.end())
            size = depths.insert(depths.end(), {e.width, {}});
        size->second.push_back(e.bitDepth);
        several = several || size->second.size() > 1;
    }
    if (several) {
        QStringList sizes;
        for (const auto& [side, bits] : depths) {
            QStringList named;
            for (int b : bits)
                named.append(b != 0 ? QString::number(b) : QStringLiteral("?"));
            sizes.append(QStringLiteral("%1×%1: %2 ビット").arg(side).arg(named.join(QStringLiteral("・"))));
        }
        text += QStringLiteral("  大きさごとの色深度: ") + sizes.join(QStringLiteral("、")) + QLatin1Char('\n');
    }
    text += findingsText(check.defects, check.notes);
    return text;
}

} // namespace mozario::convert
