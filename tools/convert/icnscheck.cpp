/*
 * Turns the parsed structure of an .icns file into a list of images with texts of defects and
 * notes, and prints that list as a report. The checks run in one order: header length, where the
 * reader's walk stopped, the table of contents, then each element. Reading an element appends to
 * the list of entries, and the last passes, which pair masks and look for missing sizes, work on
 * that finished list. Findings are gathered by kind along the way and become text only at the end.
 * Decoding of pixels draws on one budget shared by the whole file.
 */
#include "tools/convert/icnscheck.h"
#include "tools/convert/findings.h"

#include "encoder/icnsfile.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace mozario::convert {

namespace {

using imaging::detail::IcnsElement;
using imaging::detail::IcnsWalkEnd;
using imaging::detail::IconData;
using imaging::detail::IconFile;
using imaging::detail::IconFileEntry;

constexpr std::size_t kHeaderBytes = kIcnsHeaderBytes;
constexpr std::size_t kElementHeaderBytes = kIcnsElementHeaderBytes;

// The four characters of a type, as text (others as \xNN).
QString typeText(const std::array<std::uint8_t, 4>& type)
{
    QString text;
    for (const std::uint8_t c : type) {
        // Printable ASCII, 0x20 to 0x7E, stands as it is; a byte 0x0A becomes \x0a. A backslash in
        // the type is not escaped, so the text is for reading and not for turning back into bytes.
        if (c >= 0x20 && c < 0x7F)
            text += QLatin1Char(static_cast<char>(c));
        else
            text += QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'));
    }
    return text;
}

// The kinds of defect and note, each told once (with how many more of its
// kind there are).
enum class Kind {
    // The values serve only as keys under which repeats are folded. Their order does not show in
    // the report, whose lines follow the order of discovery.
    TooShort,
    HeaderPastEnd,
    HeaderTooShort,
    PastHeader,
    ElementHeaderCut,
    ElementTooShort,
    ElementPastEnd,
    TocLength,
    TocCount,
    TocEntry,
    NotAnImage,
    TypeTwice,
    MaskLength,
    OneBitLength,
    BrokenRgb,
    BrokenArgb,
    UnknownData,
    PngNoHeader,
    PngSize,
    PngBroken,
    Jpeg2000NoSize,
    Jpeg2000Size,
    Jpeg2000Broken,
    TooLarge,
    PngInOldType,
    NoMask,
    MaskAlone,
    NoImage,
    NoSingle,
    OnlyLegacy,
    PixelBudget,
};

using KindFindings = Findings<Kind>;

// Good for a single run(): the entries, the types met and the budget add up in the members, so a
// second run would list each image twice. It keeps references to the bytes and the parsed file,
// which must outlive it.
class IcnsChecker {
public:
    IcnsChecker(const QByteArray& bytes, const IconFile& file, bool examinePixels)
        : m_bytes(bytes),
          m_file(file),
          m_size(static_cast<std::size_t>(bytes.size())),
          m_examinePixels(examinePixels)
    {
        // checkReport() looks at this flag to hand the result to icnsReport(), so it is set even
        // when read() gives up at once.
        m_check.icns = true;
    }

    IconCheck run()
    {
        // read() returns early on a file that is too short; the findings are turned to text here,
        // after it, so that those paths are reported too.
        read();
        m_check.defects = m_defects.lines(QStringLiteral("（ほかに同じ欠陥が %1 件）"));
        m_check.notes = m_notes.lines(QStringLiteral("（ほかに同じ注意が %1 件）"));
        return m_check;
    }

private:
    void read()
    {
        // The header is missing when parsed() in icocheck.cpp met a file shorter than a header
        // that is named .icns. Nothing else can be checked then.
        if (!m_file.icnsHeader) {
            defect(Kind::TooShort,
                   QStringLiteral("ファイルが短すぎます（%1 バイト。ヘッダーには 8 バイト要ります）").arg(m_size));
            return;
        }
        // The header alone: no element, not even a header of one.
        if (m_size == kHeaderBytes) {
            defect(Kind::TooShort,
                   QStringLiteral("ファイルが短すぎます（%1 バイト。ヘッダーと要素の見出しには %2 バイト要ります）")
                       .arg(m_size)
                       .arg(kHeaderBytes + kElementHeaderBytes));
            return;
        }
        // The three complaints about the declared length exclude one another, and none of them
        // ends the check: the elements that the reader found are still examined.
        const std::uint32_t declared = m_file.icnsHeader->length;
        if (declared > m_size) {
            defect(Kind::HeaderPastEnd,
                   QStringLiteral("ヘッダーの長さ %1 がファイルの大きさ %2 バイトを越えています")
                       .arg(declared)
                       .arg(m_size));
        } else if (declared < kHeaderBytes) {
            // Tested before the case below, since a declared length of 4 in a file of 100 bytes is
            // also smaller than the file and would pass as a mere note about 96 trailing bytes.
            defect(Kind::HeaderTooShort, QStringLiteral("ヘッダーの長さ %1 が 8 より小さいです").arg(declared));
        } else if (declared < m_size) {
            // With 100 bytes in the file and 90 declared, the note tells of 10 bytes. The images
            // inside the declared length are unharmed, hence no defect.
            note(Kind::PastHeader,
                 QStringLiteral("ファイルの終わりの %1 バイトはヘッダーの長さの外にあり、読まれません")
                     .arg(m_size - declared));
        }
        checkWalk();
        checkToc();
        // Fills m_check.entries and m_scales, which pairMasks() and checkSet() read, so this loop
        // has to come before them.
        for (const IcnsElement& e : m_file.elements)
            readElement(e);
        pairMasks();
        checkSet();
        // The number of refused images is known only once each element has been read, so this note
        // comes last.
        if (m_budget.refused() > 0)
            note(Kind::PixelBudget, pixelBudgetNote(m_budget.refused()));
    }

    void defect(Kind kind, const QString& text) { m_defects.add(kind, text); }
    void note(Kind kind, const QString& text) { m_notes.add(kind, text); }
    // Findings keeps just the first text of a kind, so this prefix names the first image concerned
    // and the others appear only in the count.
    static QString of(const CheckedEntry& e) { return QStringLiteral("画像 %1（%2）: ").arg(e.number).arg(e.type); }

    // Where the walk over the elements stopped before their end.
    void checkWalk()
    {
        const std::uint64_t at = m_file.stopOffset;
        const QString type = typeText(fourCcBytes(m_file.stopHeader.type));
        const QString length = QString::number(m_file.stopHeader.length);
        switch (m_file.walkEnd) {
        case IcnsWalkEnd::Whole:
            break;
        case IcnsWalkEnd::HeaderCut:
            defect(Kind::ElementHeaderCut, QStringLiteral("位置 %1 の要素の見出しが途中で切れています").arg(at));
            break;
        case IcnsWalkEnd::TooShort:
            // The type comes from the file and may contain a percent sign. Passing all the strings
            // to one arg() call replaces the markers in a single pass, so a type such as '%3ab' is
            // not taken for a marker; chained calls would do that.
            defect(Kind::ElementTooShort,
                   QStringLiteral("位置 %1 の要素 '%2' の長さ %3 が 8 より小さいです")
                       .arg(QString::number(at), type, length));
            break;
        case IcnsWalkEnd::PastEnd:
            defect(Kind::ElementPastEnd,
                   QStringLiteral("要素 '%1'（位置 %2、長さ %3）がファイルの終わり（%4 バイト）を越えています")
                       .arg(type, QString::number(at), length, QString::number(m_file.elementsEnd)));
            break;
        }
    }

    static bool isToc(const IcnsElement& e) { return e.type == fourCcBytes(kIcnsTocType); }

    void checkToc()
    {
        // Only the first table of contents is checked. A second one stays among the listed
        // elements and is compared like the others.
        const auto toc = std::find_if(m_file.elements.begin(), m_file.elements.end(), isToc);
        if (toc == m_file.elements.end())
            return;
        // An element's length includes its own header, so the rest is the table. The subtraction
        // is unsigned and relies on the element being at least as long as its header.
        const std::size_t dataLength = toc->length - kElementHeaderBytes;
        // A table that ends in the middle of an entry cannot be lined up with the elements, so the
        // comparison is given up. An empty table passes this test and fails below as soon as there
        // is any other element.
        if (dataLength % kIcnsTocEntryBytes != 0) {
            defect(Kind::TocLength, QStringLiteral("TOC の長さ %1 が 8 の倍数ではありません").arg(dataLength));
            return;
        }
        std::vector<const IcnsElement*> listed;
        for (const IcnsElement& e : m_file.elements) {
            if (&e != &*toc)
                listed.push_back(&e);
        }
        const std::size_t count = dataLength / kIcnsTocEntryBytes;
        // No more entries are read than are compared.
        const std::vector<IcnsTocEntry> entries = imaging::detail::icnsTocEntries(m_bytes, m_file, listed.size());
        // Running to the larger of the two counts lets a difference in number show up after the
        // common part has matched. With 3 entries for 4 elements, the indexes 0 to 2 are compared
        // and index 3 reports the count. The first mismatch ends the check, so the table yields at
        // most one finding here.
        for (std::size_t i = 0; i < std::max(count, listed.size()); ++i) {
            if (i >= count || i >= listed.size()) {
                defect(Kind::TocCount,
                       QStringLiteral("TOC が中身と合いません（TOC には %1 個、TOC のほかに要素が %2 個あります）")
                           .arg(count)
                           .arg(listed.size()));
                return;
            }
            const IcnsTocEntry& r = entries[i];
            // Entries are compared by position, so the same elements listed in another order count
            // as a mismatch. The test above keeps the index below both counts, for which
            // icnsTocEntries() must have supplied entries.
            if (fourCcBytes(r.type) != listed[i]->type || r.length != listed[i]->length) {
                defect(Kind::TocEntry,
                       QStringLiteral("TOC が中身と合いません（%1 番目: TOC は '%2' 長さ %3、中身は '%4' 長さ %5）")
                           .arg(QString::number(i + 1), typeText(fourCcBytes(r.type)), QString::number(r.length),
                                typeText(listed[i]->type), QString::number(listed[i]->length)));
                return;
            }
        }
    }

    void readElement(const IcnsElement& element)
    {
        // An element without an entry index is no image. Those of a known type are passed over
        // silently; only unknown ones leave a note.
        if (!element.entry) {
            if (!element.known)
                note(Kind::NotAnImage,
                     QStringLiteral("種類 '%1' の要素は画像ではないので読み飛ばしました").arg(typeText(element.type)));
            return;
        }
        const IconFileEntry& source = m_file.entries[*element.entry];
        // Taken without a test: the reader must have set the type on each entry of an .icns file.
        const IcnsType& type = *source.icnsType;
        CheckedEntry e;
        // Only images are numbered, from 1, and each call that gets this far appends one entry. An
        // entry's number is therefore its index in the list plus one.
        e.number = static_cast<int>(m_check.entries.size()) + 1;
        // The size is the one the type promises, not the one in the data. readPng() and
        // readJpeg2000() compare the data's own size with it.
        e.width = type.side;
        e.height = type.side;
        e.type = QString::fromLatin1(type.name.data(), static_cast<qsizetype>(type.name.size()));
        e.legacy = type.legacy;
        e.offset = source.offset;
        e.length = source.length;
        e.maskOffset = source.maskOffset;
        e.maskLength = source.maskLength;
        e.source = source;
        m_scales[e.number] = type.scale;
        // A repeated type stays in the list and is checked like the first. Three elements of one
        // type give one line with a count of 1 more.
        if (!m_seen.insert(e.type).second)
            defect(Kind::TypeTwice, QStringLiteral("種類 '%1' が2回あります").arg(e.type));
        // Must run before the entry is appended, because the list takes a copy and readData()
        // still sets the kind and the depth.
        readData(e, type);
        m_check.entries.push_back(e);
    }

    // The image of an entry, decoded within the file's pixels: none when its
    // pixels are not examined (the structure alone, or past what the file may
    // decode); a null image, with the reason, when it cannot be decoded.
    std::optional<QImage> examined(const CheckedEntry& e, QString* reason = nullptr)
    {
        // The order of the two tests matters: in a check of the structure alone the budget is not
        // asked, so nothing is counted as refused and read() adds no budget note.
        if (!m_examinePixels || !m_budget.take(e))
            return std::nullopt;
        return decodeEntry(m_bytes, e, reason);
    }

    // An image that was not examined is not broken; only a decoding that was tried and gave a null
    // image is.
    static bool broken(const std::optional<QImage>& image) { return image && image->isNull(); }

    // Sets the kind and depth from what the reader recognised in the data. On a defect the kind
    // becomes Unreadable but a depth already set stays, and pairMasks() relies on that.
    void readData(CheckedEntry& e, const IcnsType& type)
    {
        const std::size_t length = e.length;
        const std::size_t pixels = static_cast<std::size_t>(type.side) * static_cast<std::size_t>(type.side);
        switch (e.source.data) {
        case IconData::Mask:
            e.kind = IcnsKind::Mask;
            e.bitDepth = 8;
            // A mask has one byte for each pixel and is not compressed, so a side of 16 needs
            // exactly 256 bytes and no decoding.
            if (length != pixels) {
                defect(
                    Kind::MaskLength,
                    of(e) + QStringLiteral("マスクの長さ %1 バイトが %2 バイトではありません").arg(length).arg(pixels));
                e.kind = IcnsKind::Unreadable;
            }
            return;
        case IconData::Rgb: {
            e.kind = IcnsKind::Rgb;
            e.bitDepth = 24;
            const std::size_t skip = type.data == IcnsData::RgbAfterZeros ? kIcnsIt32ZeroBytes : 0;
            // The length is tested first, so data too short for its leading zeros is reported even
            // when pixels are not examined, and takes nothing from the budget.
            if (length < skip || broken(examined(e))) {
                defect(Kind::BrokenRgb, of(e) + QStringLiteral("RGB のランレングス符号が壊れています"));
                e.kind = IcnsKind::Unreadable;
            }
            return;
        }
        case IconData::Png:
            readPng(e, type);
            return;
        case IconData::Jpeg2000:
            readJpeg2000(e, type);
            return;
        case IconData::OneBit:
            // Nothing in 1-bit pixels can be wrong: the length is all.
            e.kind = IcnsKind::OneBit;
            e.bitDepth = 1;
            // The image and its mask each take one bit per pixel, two bits together, so a quarter
            // of the pixel count in bytes: 32×32 gives 1024 / 4 = 256.
            if (length != pixels / 4) {
                defect(Kind::OneBitLength,
                       of(e)
                           + QStringLiteral("1 ビットの画像とマスクの長さ %1 バイトが %2 バイトではありません")
                                 .arg(length)
                                 .arg(pixels / 4));
                e.kind = IcnsKind::Unreadable;
            }
            return;
        case IconData::Argb:
            e.kind = IcnsKind::Argb;
            e.bitDepth = 32;
            // Run-length data has no fixed length to compare with, so a check of the structure
            // alone finds nothing wrong here.
            if (broken(examined(e))) {
                defect(Kind::BrokenArgb, of(e) + QStringLiteral("ARGB のランレングス符号が壊れています"));
                e.kind = IcnsKind::Unreadable;
            }
            return;
        case IconData::None:
        case IconData::Bitmap:
        case IconData::Unknown:
            break;
        }
        // Only the three cases that break arrive here; the others have returned.
        e.kind = IcnsKind::Unreadable;
        defect(Kind::UnknownData,
               of(e)
                   + (type.side <= 32 ? QStringLiteral("PNG でも ARGB でもありません")
                                      : QStringLiteral("PNG でも JPEG 2000 でもありません")));
    }

    void readPng(CheckedEntry& e, const IcnsType& type)
    {
        e.png = true;
        e.kind = IcnsKind::Png;
        // Without a header there is neither a size nor a depth to read, so the checks below are
        // skipped.
        if (!e.source.png) {
            defect(Kind::PngNoHeader, of(e) + QStringLiteral("PNG が壊れています（IHDR がありません）"));
            e.kind = IcnsKind::Unreadable;
            return;
        }
        const std::uint32_t width = e.source.png->width;
        const std::uint32_t height = e.source.png->height;
        e.bitDepth = pngPixelBits(*e.source.png);
        // A wrong size does not end the check: the pixels are still decoded, and one image can
        // yield both defects.
        if (width != static_cast<std::uint32_t>(type.side) || height != static_cast<std::uint32_t>(type.side)) {
            defect(Kind::PngSize,
                   of(e)
                       + QStringLiteral("PNG の大きさ %1×%2 がこの種類の大きさ %3×%3 と違います")
                             .arg(width)
                             .arg(height)
                             .arg(type.side));
        }
        // Asked before examined(), so that an oversized image takes nothing from the budget and is
        // not called broken for being left undecoded.
        if (tooLargeToDecode(e)) {
            tooLarge(e, QStringLiteral("PNG"));
        } else if (broken(examined(e))) {
            defect(Kind::PngBroken, of(e) + QStringLiteral("PNG が壊れていて読めません"));
            e.kind = IcnsKind::Unreadable;
        }
        // Independent of the outcome above: a broken or wrongly sized PNG in such a type gets this
        // note as well.
        if (!type.written && type.side <= 32) {
            note(Kind::PngInOldType,
                 of(e)
                     + QStringLiteral("'%1' に PNG があります（Finder のリスト表示では乱れて描かれます。ic04、ic05 か "
                                      "ic11 を使ってください）")
                           .arg(e.type));
        }
    }

    // A JPEG 2000 element: its size and depth from its codestream's header,
    // and its pixels examined as a PNG element's are.
    void readJpeg2000(CheckedEntry& e, const IcnsType& type)
    {
        e.kind = IcnsKind::Jpeg2000;
        // A depth that is not known becomes 0, which the report prints as unknown.
        e.bitDepth = e.source.jpeg2000Bits.value_or(0);
        const QSize size = e.source.size;
        // QSize counts 0×0 as valid, so only a size that could not be read ends here; a size of
        // zero is told as a mismatch below.
        if (!size.isValid()) {
            defect(Kind::Jpeg2000NoSize,
                   of(e) + QStringLiteral("JPEG 2000 が壊れています（コードストリームの大きさが読めません）"));
            e.kind = IcnsKind::Unreadable;
            return;
        }
        if (size != QSize(type.side, type.side)) {
            defect(Kind::Jpeg2000Size,
                   of(e)
                       + QStringLiteral("JPEG 2000 の大きさ %1×%2 がこの種類の大きさ %3×%3 と違います")
                             .arg(size.width())
                             .arg(size.height())
                             .arg(type.side));
        }
        QString reason;
        if (tooLargeToDecode(e)) {
            tooLarge(e, QStringLiteral("JPEG 2000"));
        } else if (broken(examined(e, &reason))) {
            defect(Kind::Jpeg2000Broken, of(e) + QStringLiteral("JPEG 2000 を読めません（%1）").arg(reason));
            e.kind = IcnsKind::Unreadable;
        }
    }

    // An image larger than is decoded: told when pixels are examined.
    void tooLarge(const CheckedEntry& e, const QString& format)
    {
        // The note says that the pixels were not checked, which holds for each image when only the
        // structure is examined, so it would tell nothing.
        if (!m_examinePixels)
            return;
        // Takes the size from the image itself; the entry's width and height are those of its type
        // and would hide why the image was refused.
        const QSize size = e.source.size;
        note(Kind::TooLarge,
             of(e)
                 + QStringLiteral("%1×%2 の %3 は大きすぎるので画素を確かめていません（%4×%4 まで）")
                       .arg(QString::number(size.width()), QString::number(size.height()), format,
                            QString::number(kMaxDecodedSide)));
    }

    // Each legacy RGB image takes the mask of its side (found by the
    // reader: maskOffset, maskLength): the sides of each kind gathered
    // first, so that the work grows with the elements, not their pairs.
    void pairMasks()
    {
        std::set<int> maskSides;
        std::set<int> rgbSides;
        // Masks and RGB images are told apart by depth and not by kind, because a mask of wrong
        // length is already Unreadable. It still counts as present, so its image is not also
        // reported as lacking a mask.
        for (const CheckedEntry& e : m_check.entries) {
            if (e.legacy && e.bitDepth == 8)
                maskSides.insert(e.width);
            else if (e.legacy && e.bitDepth == 24)
                rgbSides.insert(e.width);
        }
        for (const CheckedEntry& rgb : m_check.entries) {
            // With an RGB image of side 32 and only a mask of side 48, this loop notes the image
            // and the next one notes the mask.
            if (rgb.legacy && rgb.bitDepth == 24 && !maskSides.contains(rgb.width))
                note(Kind::NoMask, of(rgb) + QStringLiteral("マスクがありません（不透明に描かれます）"));
        }
        for (const CheckedEntry& mask : m_check.entries) {
            if (mask.legacy && mask.bitDepth == 8 && !rgbSides.contains(mask.width))
                note(Kind::MaskAlone, of(mask) + QStringLiteral("このマスクを使う RGB の画像がありません"));
        }
    }

    void checkSet()
    {
        const auto& list = m_check.entries;
        // Returning here also keeps the last test from firing, since all_of() is true for an empty
        // list.
        if (list.empty()) {
            defect(Kind::NoImage, QStringLiteral("画像が1つもありません"));
            return;
        }
        std::set<int> singleSides; // of the 1x images that are no mask
        for (const CheckedEntry& o : list) {
            if (m_scales.at(o.number) == 1 && o.bitDepth != 8)
                singleSides.insert(o.width);
        }
        for (const CheckedEntry& e : list) {
            if (m_scales[e.number] != 2)
                continue;
            // An @2x image of side 64 stands for 32 points and wants a 1x image of side 32. A mask
            // of that side does not count, as it was left out above.
            const int points = e.width / 2;
            if (!singleSides.contains(points))
                note(Kind::NoSingle,
                     of(e) + QStringLiteral("%1 の @2x ですが、%1×%1 の 1 倍の画像がありません").arg(points));
        }
        // A single entry of a newer type is enough to keep this note away.
        if (std::all_of(list.begin(), list.end(), [](const CheckedEntry& e) { return e.legacy; }))
            note(Kind::OnlyLegacy,
                 QStringLiteral("macOS 11 より前の種類（is32、il32、it32 など）しかありません（ic04、ic05、ic07 "
                                "などを入れてください）"));
    }

    const QByteArray& m_bytes;
    const IconFile& m_file;
    std::size_t m_size;
    bool m_examinePixels;
    std::map<int, int> m_scales; // entry number -> 1 or 2
    std::set<QString> m_seen; // the types met
    // One budget for the whole file: images early in the file can use it up and leave later ones
    // unexamined.
    PixelBudget m_budget;
    KindFindings m_defects;
    KindFindings m_notes;
    IconCheck m_check;
};

} // namespace

IconCheck checkIcnsFile(const QByteArray& bytes, const IconFile& file, bool examinePixels)
{
    return IcnsChecker(bytes, file, examinePixels).run();
}

QString icnsReport(const QString& path, const IconCheck& check)
{
    // The path goes in together with the count in one arg() call, so a percent sign in a file name
    // is not read as a marker.
    QString text
        = QStringLiteral("%1: macOS のアイコン（ICNS）、画像 %2 個\n").arg(path, QString::number(check.entries.size()));
    for (const CheckedEntry& e : check.entries) {
        QString kind;
        switch (e.kind) {
        case IcnsKind::Png:
            kind = QStringLiteral("PNG");
            break;
        case IcnsKind::Jpeg2000:
            kind = QStringLiteral("JPEG 2000");
            break;
        case IcnsKind::Argb:
            kind = QStringLiteral("ARGB");
            break;
        case IcnsKind::Rgb:
            kind = QStringLiteral("RGB（旧形式）");
            break;
        case IcnsKind::Mask:
            kind = QStringLiteral("マスク（旧形式）");
            break;
        case IcnsKind::OneBit:
            kind = QStringLiteral("1 ビットとマスク（旧形式）");
            break;
        // A kind that was not set is reported like one that could not be read.
        case IcnsKind::None:
        case IcnsKind::Unreadable:
            kind = QStringLiteral("読めません");
            break;
        }
        // An entry's offset and length describe its data only. The header is added back so that
        // the line names the whole element: data of 100 bytes at 16 is shown as position 8 and
        // length 108.
        text += QStringLiteral("  画像 %1: %2 %3×%4、%5、%6、位置 %7、長さ %8 バイト\n")
                    .arg(e.number)
                    .arg(e.type)
                    .arg(e.width)
                    .arg(e.height)
                    .arg(e.bitDepth != 0 ? QStringLiteral("%1 ビット").arg(e.bitDepth) : QStringLiteral("色深度不明"))
                    .arg(kind)
                    .arg(e.offset - kElementHeaderBytes)
                    .arg(e.length + kElementHeaderBytes);
    }
    text += findingsText(check.defects, check.notes);
    return text;
}

} // namespace mozario::convert
