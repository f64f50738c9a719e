/*
 * Checks .ico and .cur files, hands .icns files to their own checker, and prints the result of
 * either as a report. The reader's parsed structure comes first; overlaps between entries are then
 * marked, because they decide whose pixels may be examined. Each directory record is checked
 * against its own image, and the finished list is searched for repeats and for its order. Results
 * of decoding are kept by byte range, so records that share an image cost one decoding and one
 * share of the file's pixel budget. The two entry points differ in whether pixels are decoded and
 * whether the file's name is compared with its type.
 */
#include "tools/convert/icocheck.h"
#include "tools/convert/findings.h"

#include "imaging/formats/png.h"
#include "tools/convert/icnscheck.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

namespace mozario::convert {

namespace {

using imaging::detail::BitmapPixels;
using imaging::detail::IconData;
using imaging::detail::IconFile;
using imaging::detail::IconFileEntry;

constexpr std::size_t kDirBytes = kIconDirBytes;
constexpr int kLargestPreferredBitmap = 48; // older readers take no PNG entry of this size or less

// The pixels that Windows draws inverted: it ANDs the screen with the mask and
// then XORs the colour plane, so a set mask bit over any colour but black
// inverts the screen's bits there. Meant at times (the "screen inverse" of
// classic cursors), so a note and not a defect.
int invertedPixels(const BitmapPixels& pixels)
{
    // An image drawn by its alpha does not use the mask, so nothing in it is inverted.
    if (pixels.drawnByAlpha())
        return 0;
    int count = 0;
    for (int y = 0; y < pixels.height(); ++y) {
        for (int x = 0; x < pixels.width(); ++x) {
            if (!pixels.maskedAt(x, y))
                continue;
            const std::optional<QRgb> colour = pixels.colourAt(x, y);
            // RGB_MASK drops the alpha byte: 0xFF000000 is black and adds nothing, 0xFF0000FF is
            // blue and adds one. A pixel without a colour adds nothing either.
            count += colour && (*colour & RGB_MASK) != 0;
        }
    }
    return count;
}

// What the pixels of one entry show, examined once for all the records that
// point at the same bytes.
struct PixelFindings {
    // Also false when the image was too large or past the budget, so those two flags have to be
    // tested before this one is read as a broken PNG.
    bool decoded = false; // PNG: decodable
    bool tooLarge = false; // PNG: larger than kMaxDecodedSide, not decoded
    bool pastBudget = false; // not decoded: past the file's kMaxDecodedPixelsPerFile
    bool transparent = false; // PNG: every pixel transparent
    int inverted = 0; // bitmap: masked pixels that Windows inverts
    int pastTable = 0; // bitmap: pixels whose index lies past the colour table
    // Has a meaning only when pastTable is above zero.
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
    NoMaskOf32Bits,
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
    PixelBudget,
};

using KindFindings = Findings<Kind>;

// Whether a file name's extension names the other type: ".ico" for a cursor,
// ".cur" for an icon.
bool nameSaysOtherType(const QString& fileName, bool cursor)
{
    // The comparison ignores case, so ".CUR" counts too. An empty name, as checkIconStructure()
    // passes, matches neither extension and gives no finding.
    return fileName.endsWith(cursor ? QLatin1String(".ico") : QLatin1String(".cur"), Qt::CaseInsensitive);
}

// Good for a single run(), as the entries, findings and budget pile up in the members. The bytes
// and the parsed file are held by reference and must outlive it.
class Checker {
public:
    Checker(const QByteArray& bytes, const IconFile& file, bool examinePixels)
        : m_size(static_cast<std::size_t>(bytes.size())),
          m_bytes(bytes),
          m_file(file),
          m_examinePixels(examinePixels)
    {}

    IconCheck run(const QString& fileName)
    {
        read(fileName);
        // Done here so that the early returns of read() still have their findings turned to text.
        m_check.defects = m_defects.lines(QStringLiteral("（ほかに同じ欠陥が %1 件）"));
        m_check.notes = m_notes.lines(QStringLiteral("（ほかに同じ注意が %1 件）"));
        return m_check;
    }

private:
    void read(const QString& fileName)
    {
        if (!m_file.directory) {
            defect(Kind::TooShort,
                   QStringLiteral("ファイルが短すぎます（%1 バイト。ディレクトリには 6 バイト要ります）").arg(m_size));
            return;
        }
        const IconDir& directory = *m_file.directory;
        // Without a known type it is not clear how the records are to be read, so the check stops
        // after this defect.
        if (m_file.type == imaging::detail::IconFileType::None) {
            defect(Kind::NotIcon,
                   QStringLiteral("ICO でも CUR でもありません（先頭の値 %1、種類 %2）")
                       .arg(directory.idReserved)
                       .arg(directory.idType));
            return;
        }
        // Set before any record is read: readRecord() uses it to decide whether a record carries a
        // hot spot or planes and depth.
        m_check.cursor = m_file.type == imaging::detail::IconFileType::Cursor;
        if (nameSaysOtherType(fileName, m_check.cursor)) {
            defect(
                Kind::TypeAndName,
                m_check.cursor
                    ? QStringLiteral(
                        "種類はカーソル（2）ですが、名前の拡張子は .ico です（アイコンとして読む読み手は開けません）")
                    : QStringLiteral(
                        "種類はアイコン（1）ですが、名前の拡張子は .cur です（カーソルとして読む読み手は開けません）"));
        }
        if (directory.idCount == 0)
            defect(Kind::NoEntry, QStringLiteral("画像が1つもありません"));
        // Must be set before markOverlaps() and readRecord(), which both compare the entries'
        // offsets with it.
        m_directoryEnd = m_file.directoryEnd;
        // The check goes on with the records that the reader did deliver.
        if (m_directoryEnd > m_size) {
            defect(Kind::DirectoryPastEnd,
                   QStringLiteral("ディレクトリ（画像 %1 個、%2 バイト）がファイルの終わり（%3 バイト）を越えています")
                       .arg(directory.idCount)
                       .arg(m_directoryEnd)
                       .arg(m_size));
        }
        // Has to come before the records are read, because pixelFindings() looks up each entry in
        // the marks made here.
        markOverlaps();
        for (const IconFileEntry& entry : m_file.entries)
            readRecord(entry);
        // Kept until after the records, so that the defect about overlaps follows those of the
        // single images. The two checks after it need the complete list of entries.
        reportOverlaps();
        checkRepeats();
        checkOrder();
        if (m_budget.refused() > 0)
            note(Kind::PixelBudget, pixelBudgetNote(m_budget.refused()));
    }

    void defect(Kind kind, const QString& text) { m_defects.add(kind, text); }
    void note(Kind kind, const QString& text) { m_notes.add(kind, text); }
    static QString of(const CheckedEntry& e) { return QStringLiteral("画像 %1: ").arg(e.number); }

    // The entries whose bytes (within the file, not empty) overlap those of
    // another entry that does not have exactly the same bytes: the records
    // sorted by offset, each run of records that overlap one another found
    // in one sweep (every record of such a run overlaps at least one other).
    void markOverlaps()
    {
        struct Span {
            std::uint64_t offset;
            std::uint64_t end;
            int number;
        };
        const std::size_t count = m_file.entries.size();
        std::vector<Span> spans;
        spans.reserve(count);
        for (const IconFileEntry& entry : m_file.entries) {
            // Widened to 64 bits so that the sum of two 32-bit values cannot wrap round to a small
            // end and pass the size test.
            const std::uint64_t length = entry.length;
            const std::uint64_t offset = entry.offset;
            // Empty entries and those that touch the directory or run past the file are left out
            // of the sweep. readRecord() has defects of its own for the last two.
            if (length > 0 && offset >= m_directoryEnd && offset + length <= m_size)
                spans.push_back({offset, offset + length, entry.number});
        }
        // The end and the number break ties, so records with the same bytes stand side by side,
        // which the grouping further down needs, and the result is the same each time.
        std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
            return std::tie(a.offset, a.end, a.number) < std::tie(b.offset, b.end, b.number);
        });
        // Indexed by entry number, which counts from 1, hence one place more than there are
        // entries.
        m_overlapping.assign(count + 1, false);
        std::size_t runStart = 0;
        std::uint64_t runEnd = 0;
        // Marks the records from runStart up to runStop if there are at least two; a record alone
        // overlaps nothing. The first call, with both at 0, does nothing.
        auto closeRun = [&](std::size_t runStop) {
            if (runStop - runStart < 2)
                return;
            for (std::size_t k = runStart; k < runStop; ++k)
                m_overlapping[static_cast<std::size_t>(spans[k].number)] = true;
        };
        for (std::size_t k = 0; k < spans.size(); ++k) {
            // Take the spans 100-200, 150-180, 190-250 and 250-300. The second and third start
            // before the run's end and join it; the fourth starts exactly at 250, touches without
            // overlapping, and closes a run of three.
            if (k == 0 || spans[k].offset >= runEnd) {
                closeRun(k);
                runStart = k;
                runEnd = spans[k].end;
                continue;
            }
            // A first number of 0 means that no pair has been kept yet, so only the first overlap
            // of the sweep is recorded.
            if (m_firstOverlap.first == 0) {
                // The pair told: the record that reaches furthest and this one.
                int earlier = spans[runStart].number;
                for (std::size_t j = runStart; j < k; ++j) {
                    if (spans[j].end > spans[k].offset) {
                        earlier = spans[j].number;
                        break;
                    }
                }
                // minmax() puts the smaller entry number first whatever the offsets. It returns
                // references, which the assignment copies at once.
                m_firstOverlap = std::minmax(earlier, spans[k].number);
            }
            // The furthest end counts, not the latest: in 100-200, 150-180, 190-250 the end must
            // stay at 200 after the second span, or the third would start a run of its own.
            runEnd = std::max(runEnd, spans[k].end);
        }
        // The last run has no following record to close it.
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
                // Records that overlap nothing may land here as well. That has no effect, because
                // pixelFindings() consults this set only for entries marked as overlapping.
                for (std::size_t j = k; j < same; ++j)
                    m_sharedOnly.insert(spans[j].number);
            }
            // Goes on after the whole group of equal spans.
            k = same;
        }
    }

    void reportOverlaps()
    {
        if (m_overlaps == 0)
            return;
        // A run has at least two members, so a total of 2 means one run whose pair is the one
        // kept. For more, that pair serves as an example beside the total.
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

    void readRecord(const IconFileEntry& source)
    {
        const IconDirEntry& r = source.record;
        CheckedEntry e;
        e.number = source.number;
        // The field is a single byte and cannot hold 256, which is written as 0.
        e.width = r.bWidth == 0 ? 256 : r.bWidth;
        e.height = r.bHeight == 0 ? 256 : r.bHeight;
        const std::uint32_t planes = r.wPlanes;
        const std::uint32_t bitCount = r.wBitCount;
        e.length = source.length;
        e.offset = source.offset;
        e.source = source;
        if (m_check.cursor) {
            // Read without a test below: the reader must have set a hot spot on each entry of a
            // cursor file.
            e.hotSpot = source.hotSpot;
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
        if (r.bReserved != 0)
            note(Kind::ReservedByte,
                 of(e) + QStringLiteral("ディレクトリの予約バイトが 0 ではありません（%1）").arg(r.bReserved));
        if (e.width != e.height) {
            note(Kind::NotSquare,
                 of(e) + QStringLiteral("正方形ではありません（ディレクトリ %1×%2）").arg(e.width).arg(e.height));
        }

        // The offset is tested first so that the unsigned subtraction cannot wrap. In a file of
        // 100 bytes, an entry at 90 fits with a length of 10 and not with 11.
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
            // In a cursor these fields of the record hold the hot spot, so 0 is passed, which
            // readImage() takes as no depth to compare.
            readImage(e, m_check.cursor ? 0 : bitCount);
        }
        // Entries whose image was not read are listed all the same, so the report shows each
        // record.
        m_check.entries.push_back(e);
    }

    // The pixels of an entry, examined once for all the records that point
    // at its bytes; none for an entry that overlaps another's bytes.
    const PixelFindings* pixelFindings(const CheckedEntry& e)
    {
        // A null result means that nothing was examined, and the callers then report nothing about
        // the pixels. The marks are indexed by number, so markOverlaps() must have run.
        if (!m_examinePixels || (m_overlapping[static_cast<std::size_t>(e.number)] && !m_sharedOnly.contains(e.number)))
            return nullptr;
        // A PNG gives the same result whatever size the record states, so its height is left out
        // of the key. Records that share a bitmap but state heights of 16 and 32 are examined
        // separately.
        const auto key = std::make_tuple(e.offset, e.length, e.png ? 0 : e.height);
        if (const auto found = m_pixels.find(key); found != m_pixels.end())
            return &found->second;
        PixelFindings f;
        // Comes before the budget is asked, so an oversized PNG uses up none of it.
        if (e.png && tooLargeToDecode(e)) {
            f.tooLarge = true;
        } else if (!m_budget.take(e)) {
            // This outcome is stored like the others, so several records with the same key count
            // as one refusal.
            f.pastBudget = true;
        } else if (e.png) {
            const QImage image = decodeEntry(m_bytes, e);
            f.decoded = !image.isNull();
            f.transparent = f.decoded && fullyTransparent(image);
        } else if (const std::optional<BitmapPixels> pixels = BitmapPixels::of(e.source, dataOf(e))) {
            // When no pixel view can be made of the bitmap, the counts stay at zero and nothing is
            // reported from here.
            f.inverted = invertedPixels(*pixels);
            if (pixels->bitCount() <= 8) {
                for (int y = 0; y < pixels->height(); ++y) {
                    for (int x = 0; x < pixels->width(); ++x) {
                        const std::size_t index = pixels->indexAt(x, y);
                        // A 4-bit pixel can hold 0 to 15. With a table of 10 colours, the indexes
                        // 10 to 15 are counted and the largest of them is kept for the message.
                        if (index >= pixels->tableEntries()) {
                            ++f.pastTable;
                            f.largestIndex = std::max(f.largestIndex, index);
                        }
                    }
                }
            }
        }
        // Elements of a std::map stay where they are when others are added, so the pointer remains
        // valid while later entries are examined.
        return &m_pixels.emplace(key, f).first->second;
    }

    // The bytes of an entry that lies in the file.
    QByteArrayView dataOf(const CheckedEntry& e) const
    {
        // sliced() demands that the range lies inside the data. readRecord() lets only such
        // entries through to readImage(), from which this is reached.
        return QByteArrayView(m_bytes).sliced(static_cast<qsizetype>(e.offset), static_cast<qsizetype>(e.length));
    }

    // Each branch finds the image's own size and depth, which the common part at the end compares
    // with the record. A branch that cannot find them returns early and so skips the comparison. A
    // value of 0 for directoryBits means that the record states no depth.
    void readImage(CheckedEntry& e, std::uint32_t directoryBits)
    {
        // Set before anything else, since pixelFindings() reads it to choose between decoding a
        // PNG and reading a bitmap. Whatever is not a PNG is treated as a bitmap and must have its
        // header.
        e.png = e.source.data == IconData::Png;
        int imageWidth = 0;
        int imageHeight = 0;
        if (e.png) {
            if (!e.source.png) {
                defect(Kind::PngWithoutHeader, of(e) + QStringLiteral("PNG が壊れています（IHDR がありません）"));
                return;
            }
            const PngHeader& png = *e.source.png;
            // A PNG header holds unsigned 32-bit sizes. Without the limit a width of 0xFFFFFFFF
            // would turn into -1; with it the message shows 2147483647.
            imageWidth = static_cast<int>(std::min<std::uint32_t>(png.width, 0x7fffffffu));
            imageHeight = static_cast<int>(std::min<std::uint32_t>(png.height, 0x7fffffffu));
            const int depth = png.bitDepth;
            const int colourType = png.colourType;
            e.bitDepth = pngPixelBits(png);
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
                // The order of these tests counts: an image too large or past the budget also has
                // decoded at false and would otherwise be called broken.
                if (f->tooLarge) {
                    note(Kind::PngTooLarge,
                         of(e)
                             + QStringLiteral("%1×%2 の PNG は大きすぎるので画素を確かめていません（%3×%3 まで）")
                                   .arg(imageWidth)
                                   .arg(imageHeight)
                                   .arg(kMaxDecodedSide));
                } else if (f->pastBudget) {
                    // Counted in the file's note.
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
            if (!e.source.bitmap) {
                defect(Kind::BitmapWithoutHeader,
                       of(e) + QStringLiteral("ビットマップが壊れています（BITMAPINFOHEADER がありません）"));
                return;
            }
            const BitmapInfoHeader& b = *e.source.bitmap;
            const imaging::detail::BitmapLayout layout = imaging::detail::bitmapLayout(b);
            // These values decide how the bytes are laid out, so nothing more is worked out from a
            // header that fails. The height is not tested here but below.
            if (b.biPlanes != 1 || !imaging::detail::isBitmapDepth(b.biBitCount) || b.biCompression != 0
                || b.biWidth <= 0 || b.biWidth > 1024) {
                defect(Kind::BitmapBroken,
                       of(e)
                           + QStringLiteral("ビットマップが壊れています（幅 %1、面数 %2、色深度 %3、圧縮 %4）")
                                 .arg(b.biWidth)
                                 .arg(b.biPlanes)
                                 .arg(b.biBitCount)
                                 .arg(b.biCompression));
                return;
            }
            e.bitDepth = b.biBitCount;
            imageWidth = b.biWidth;
            // The header's height covers the colour plane and the mask stacked on each other: 64
            // stands for an image 32 high.
            imageHeight = b.biHeight / 2;
            // A height twice the width is the image's own square size, which
            // the directory may still disagree with (checked below).
            if (b.biHeight != 2 * e.height && b.biHeight != 2 * b.biWidth) {
                defect(Kind::BitmapHeight,
                       of(e)
                           + QStringLiteral("ビットマップの高さ %1 が画像の高さ %2 の2倍ではありません")
                                 .arg(b.biHeight)
                                 .arg(e.height));
                // Takes the record's height in place of the bad one, so that the comparison of
                // sizes below does not report the same height a second time.
                imageHeight = e.height;
            }
            const std::size_t plane = layout.planeBytes;
            const std::size_t mask = layout.maskBytes;
            // Readers size an uncompressed bitmap by its width, height and
            // depth and draw it whatever this field says.
            if (b.biSizeImage != 0 && b.biSizeImage != plane && b.biSizeImage != plane + mask) {
                note(Kind::SizeField,
                     of(e)
                         + QStringLiteral("画像の大きさの欄 %1 がどの決まりにも合いません（0、%2、%3 "
                                          "のどれか。読み手はこの欄を使いません）")
                               .arg(b.biSizeImage)
                               .arg(plane)
                               .arg(plane + mask));
            }
            // Header, colour table and colour plane come before the mask. For 32×32 with 4 bits
            // and 16 colours that is 40 + 64 + 512 = 616 bytes, and the mask of 32 rows with 4
            // bytes each brings the whole to 744.
            const std::size_t beforeMask = b.biSize + layout.tableEntries * kRgbQuadBytes + plane;
            // The lengths are compared only for a usable height, as another one has been reported
            // already. A bitmap too short for its colours is not examined further.
            if (b.biHeight > 0 && b.biHeight % 2 == 0 && e.length < beforeMask) {
                defect(Kind::ShortColourPlane,
                       of(e)
                           + QStringLiteral(
                                 "ビットマップが壊れています（色のデータ %1 バイトに対して %2 バイトしかありません）")
                                 .arg(beforeMask)
                                 .arg(e.length));
            } else if (b.biHeight > 0 && b.biHeight % 2 == 0 && e.length < beforeMask + mask && b.biBitCount != 32) {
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
                                     .arg(layout.tableEntries));
                }
                if (f->inverted > 0) {
                    note(Kind::Inverted,
                         of(e)
                             + QStringLiteral("マスクで透明になる %1 個の画素の色が黒ではありません（Windows "
                                              "はこれらの画素を反転して描きます）")
                                   .arg(f->inverted));
                }
            }
            // A 32-bit bitmap is drawn by its alpha without its mask (Pillow
            // writes none): Qt, Pillow, ImageMagick and gdk-pixbuf read it,
            // icotool refuses it.
            if (b.biBitCount == 32 && b.biHeight > 0 && b.biHeight % 2 == 0 && e.length >= beforeMask
                && e.length < beforeMask + mask) {
                note(
                    Kind::NoMaskOf32Bits,
                    of(e)
                        + (e.length == beforeMask
                               ? QStringLiteral("32 ビットのビットマップに AND マスクがありません")
                               : QStringLiteral("32 ビットのビットマップの AND マスクが足りません（%1 バイト要るところ "
                                                "%2 バイト）")
                                     .arg(mask)
                                     .arg(e.length - beforeMask))
                        + QStringLiteral("（アルファで描かれますが、icotool は読めません）"));
            }
        }
        // A stored 0 has become 256 by now, so a record with 0 agrees with an image of 256.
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
        // Judged by the width in the record: 48 gets the note, 49 does not.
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
            // An entry whose depth is not known cannot be said to equal another, so it is passed
            // over.
            if (e.bitDepth == 0)
                continue;
            // The map keeps the number of the first entry with a given size and depth. If the
            // entries 1, 2 and 3 are alike, the text names 1 and 2, and the pair 1 and 3 adds to
            // the count.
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
            // Compares areas from the directory, at most 256 × 256, so the product fits an int
            // easily. Equal areas are in order; only the first step upward is told, so 16×16
            // followed by 32×32 is reported and a later one is not.
            if (list[i].width * list[i].height > list[i - 1].width * list[i - 1].height) {
                note(Kind::Order,
                     QStringLiteral("画像が大きい順に並んでいません（画像 %1 が画像 %2 より大きい）")
                         .arg(list[i].number)
                         .arg(list[i - 1].number));
                return;
            }
        }
    }

    std::size_t m_size;
    const QByteArray& m_bytes;
    const IconFile& m_file;
    bool m_examinePixels;
    // Holds the end of a directory without records until read() stores the real one.
    std::uint64_t m_directoryEnd = kDirBytes;
    std::vector<bool> m_overlapping; // by entry number
    std::set<int> m_sharedOnly; // overlapping only entries of exactly their own bytes
    qsizetype m_overlaps = 0;
    // Entry numbers start at 1, so 0 marks that no overlap has been found.
    std::pair<int, int> m_firstOverlap{0, 0};
    // Keyed by offset, length and height, the last being 0 for a PNG.
    std::map<std::tuple<std::uint32_t, std::uint32_t, int>, PixelFindings> m_pixels;
    PixelBudget m_budget;
    KindFindings m_defects;
    KindFindings m_notes;
    IconCheck m_check;
};

} // namespace

namespace {

// The structure of the file: an .icns file by its first bytes, or by its
// name when it is too short to hold them.
IconFile parsed(const QByteArray& bytes, const QString& fileName)
{
    if (static_cast<std::size_t>(bytes.size()) < kIcnsHeaderBytes
        && fileName.endsWith(QLatin1String(".icns"), Qt::CaseInsensitive)) {
        // The header is left unset on purpose of the length check: IcnsChecker::read() sees that
        // it is missing and reports the file as too short.
        IconFile file;
        file.type = imaging::detail::IconFileType::Icns;
        file.fileSize = static_cast<std::uint64_t>(bytes.size());
        return file;
    }
    return imaging::detail::parseIconFile(bytes);
}

} // namespace

IconCheck checkIconFile(const QByteArray& bytes, const QString& fileName)
{
    const IconFile file = parsed(bytes, fileName);
    if (file.type == imaging::detail::IconFileType::Icns)
        return checkIcnsFile(bytes, file);
    return Checker(bytes, file, true).run(fileName);
}

IconCheck checkIconStructure(const QByteArray& bytes, const QString& fileName)
{
    const IconFile file = parsed(bytes, fileName);
    if (file.type == imaging::detail::IconFileType::Icns)
        return checkIcnsFile(bytes, file, false);
    // The name has served its turn in parsed(). An empty one is passed on, so a mismatch between
    // extension and type is not reported by this check.
    return Checker(bytes, file, false).run({});
}

QString checkReport(const QString& path, const IconCheck& check)
{
    if (check.icns)
        return icnsReport(path, check);
    // The path is filled in by a single arg() call with the other strings, so a percent sign in it
    // is left alone.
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
        // Entries are grouped by width alone, so 32×32 and 32×64 share a group, which is printed
        // as a square. The vector keeps the order of first appearance, which a map would not.
        auto size = std::find_if(depths.begin(), depths.end(), [&e](const auto& d) { return d.first == e.width; });
        if (size == depths.end())
            size = depths.insert(depths.end(), {e.width, {}});
        size->second.push_back(e.bitDepth);
        // Becomes true as soon as one width occurs twice, even if both entries have the same
        // depth, and stays true from then on.
        several = several || size->second.size() > 1;
    }
    if (several) {
        QStringList sizes;
        for (const auto& [side, bits] : depths) {
            QStringList named;
            for (int b : bits)
                named.append(b != 0 ? QString::number(b) : QStringLiteral("?"));
            // Three entries of width 32 with 4, 8 and 32 bits give "32×32: 4・8・32 ビット"; a depth
            // that is not known appears as a question mark.
            sizes.append(QStringLiteral("%1×%1: %2 ビット").arg(side).arg(named.join(QStringLiteral("・"))));
        }
        text += QStringLiteral("  大きさごとの色深度: ") + sizes.join(QStringLiteral("、")) + QLatin1Char('\n');
    }
    text += findingsText(check.defects, check.notes);
    return text;
}

} // namespace mozario::convert
