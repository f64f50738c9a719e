#include "tools/convert/icnscheck.h"
#include "tools/convert/findings.h"

#include "encoder/bytereader.h"
#include "encoder/icnsfile.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <vector>

namespace mozario::convert {

namespace {

using mozario::detail::be32;

constexpr std::size_t kHeaderBytes = kIcnsHeaderBytes;
constexpr std::size_t kElementHeaderBytes = kIcnsElementHeaderBytes;
constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr unsigned char kJp2Signature[12] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
constexpr unsigned char kJ2kCodestream[4] = {0xFF, 0x4F, 0xFF, 0x51};

// Elements that are not images and that readers know: left alone.
constexpr std::array<const char*, 6> kKnownOthers = {"TOC ", "icnV", "name", "info", "sbtp", "slct"};

template <std::size_t N> bool startsWith(const unsigned char* p, std::size_t length, const unsigned char (&prefix)[N])
{
    return length >= N && std::equal(prefix, prefix + N, p);
}

// The four characters of a type, as text (others as \xNN).
QString typeText(const unsigned char* p)
{
    QString text;
    for (int i = 0; i < 4; ++i) {
        if (p[i] >= 0x20 && p[i] < 0x7F)
            text += QLatin1Char(static_cast<char>(p[i]));
        else
            text += QStringLiteral("\\x%1").arg(p[i], 2, 16, QLatin1Char('0'));
    }
    return text;
}

int pngPixelBits(int colourType, int bitDepth)
{
    const int channels[] = {1, 0, 3, 1, 2, 0, 4};
    return colourType >= 0 && colourType <= 6 ? channels[colourType] * bitDepth : 0;
}

// Decodes `channels` run-length coded channels of `pixels` bytes each from
// `p` (see encoder/icnsfile.h). False when the code runs past a channel or
// ends before the last one is full; `used` is how many bytes it took.
bool unpackChannels(const unsigned char* p, std::size_t length, std::size_t pixels, int channels,
                    std::vector<std::uint8_t>& out, std::size_t& used)
{
    out.assign(pixels * static_cast<std::size_t>(channels), 0);
    std::size_t at = 0;
    for (int c = 0; c < channels; ++c) {
        std::uint8_t* channel = out.data() + pixels * static_cast<std::size_t>(c);
        std::size_t filled = 0;
        while (filled < pixels) {
            if (at >= length)
                return false;
            const unsigned char code = p[at++];
            if (code < 0x80) {
                const std::size_t count = std::size_t{code} + 1;
                if (count > pixels - filled || count > length - at)
                    return false;
                std::copy_n(p + at, count, channel + filled);
                at += count;
                filled += count;
            } else {
                const std::size_t count = std::size_t{code} - 0x80 + 3;
                if (count > pixels - filled || at >= length)
                    return false;
                std::fill_n(channel + filled, count, p[at++]);
                filled += count;
            }
        }
    }
    used = at;
    return true;
}

struct Element {
    std::array<unsigned char, 4> type{};
    std::size_t offset = 0; // of its header
    std::uint32_t length = 0;
};

// The kinds of defect and note, each told once (with how many more of its
// kind there are).
enum class Kind {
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
    BrokenRgb,
    Jpeg2000,
    BrokenArgb,
    UnknownData,
    PngNoHeader,
    PngSize,
    PngBroken,
    PngInOldType,
    NoMask,
    MaskAlone,
    NoImage,
    NoSingle,
    OnlyLegacy,
};

using KindFindings = Findings<Kind>;

class IcnsChecker {
public:
    IcnsChecker(const QByteArray& bytes, bool examinePixels)
        : m_bytes(bytes),
          m_data(reinterpret_cast<const unsigned char*>(bytes.constData())),
          m_size(static_cast<std::size_t>(bytes.size())),
          m_examinePixels(examinePixels)
    {
        m_check.icns = true;
    }

    IconCheck run()
    {
        read();
        m_check.defects = m_defects.lines(QStringLiteral("（ほかに同じ欠陥が %1 件）"));
        m_check.notes = m_notes.lines(QStringLiteral("（ほかに同じ注意が %1 件）"));
        return m_check;
    }

private:
    void read()
    {
        if (m_size < kHeaderBytes) {
            defect(Kind::TooShort,
                   QStringLiteral("ファイルが短すぎます（%1 バイト。ヘッダーには 8 バイト要ります）").arg(m_size));
            return;
        }
        const std::uint32_t declared = be32(m_data + 4);
        std::size_t end = m_size;
        if (declared > m_size) {
            defect(Kind::HeaderPastEnd,
                   QStringLiteral("ヘッダーの長さ %1 がファイルの大きさ %2 バイトを越えています")
                       .arg(declared)
                       .arg(m_size));
        } else if (declared < kHeaderBytes) {
            defect(Kind::HeaderTooShort, QStringLiteral("ヘッダーの長さ %1 が 8 より小さいです").arg(declared));
        } else if (declared < m_size) {
            note(Kind::PastHeader,
                 QStringLiteral("ファイルの終わりの %1 バイトはヘッダーの長さの外にあり、読まれません")
                     .arg(m_size - declared));
            end = declared;
        }
        readElements(end);
        checkToc();
        for (const Element& e : m_elements)
            readElement(e);
        pairMasks();
        checkSet();
    }

    void defect(Kind kind, const QString& text) { m_defects.add(kind, text); }
    void note(Kind kind, const QString& text) { m_notes.add(kind, text); }
    static QString of(const CheckedEntry& e) { return QStringLiteral("画像 %1（%2）: ").arg(e.number).arg(e.type); }

    void readElements(std::size_t end)
    {
        std::size_t at = kHeaderBytes;
        while (at < end) {
            if (end - at < kElementHeaderBytes) {
                defect(Kind::ElementHeaderCut, QStringLiteral("位置 %1 の要素の見出しが途中で切れています").arg(at));
                return;
            }
            Element e;
            std::copy_n(m_data + at, 4, e.type.begin());
            e.offset = at;
            e.length = be32(m_data + at + 4);
            if (e.length < kElementHeaderBytes) {
                defect(Kind::ElementTooShort,
                       QStringLiteral("位置 %1 の要素 '%2' の長さ %3 が 8 より小さいです")
                           .arg(QString::number(at), typeText(e.type.data()), QString::number(e.length)));
                return;
            }
            if (e.length > end - at) {
                defect(Kind::ElementPastEnd,
                       QStringLiteral("要素 '%1'（位置 %2、長さ %3）がファイルの終わり（%4 バイト）を越えています")
                           .arg(typeText(e.type.data()), QString::number(at), QString::number(e.length),
                                QString::number(end)));
                return;
            }
            m_elements.push_back(e);
            at += e.length;
        }
    }

    static bool isType(const Element& e, const char* name) { return std::equal(e.type.begin(), e.type.end(), name); }

    void checkToc()
    {
        const auto toc
            = std::find_if(m_elements.begin(), m_elements.end(), [](const Element& e) { return isType(e, "TOC "); });
        if (toc == m_elements.end())
            return;
        const std::size_t dataLength = toc->length - kElementHeaderBytes;
        if (dataLength % kIcnsTocEntryBytes != 0) {
            defect(Kind::TocLength, QStringLiteral("TOC の長さ %1 が 8 の倍数ではありません").arg(dataLength));
            return;
        }
        std::vector<const Element*> listed;
        for (const Element& e : m_elements) {
            if (&e != &*toc)
                listed.push_back(&e);
        }
        const std::size_t count = dataLength / kIcnsTocEntryBytes;
        const unsigned char* p = m_data + toc->offset + kElementHeaderBytes;
        for (std::size_t i = 0; i < std::max(count, listed.size()); ++i) {
            if (i >= count || i >= listed.size()) {
                defect(Kind::TocCount,
                       QStringLiteral("TOC が中身と合いません（TOC には %1 個、TOC のほかに要素が %2 個あります）")
                           .arg(count)
                           .arg(listed.size()));
                return;
            }
            const unsigned char* r = p + i * kIcnsTocEntryBytes;
            const std::uint32_t length = be32(r + 4);
            if (!std::equal(r, r + 4, listed[i]->type.begin()) || length != listed[i]->length) {
                defect(Kind::TocEntry,
                       QStringLiteral("TOC が中身と合いません（%1 番目: TOC は '%2' 長さ %3、中身は '%4' 長さ %5）")
                           .arg(QString::number(i + 1), typeText(r), QString::number(length),
                                typeText(listed[i]->type.data()), QString::number(listed[i]->length)));
                return;
            }
        }
    }

    void readElement(const Element& element)
    {
        const std::optional<IcnsType> type = icnsType(element.type);
        if (!type) {
            const bool known = std::any_of(kKnownOthers.begin(), kKnownOthers.end(),
                                           [&](const char* name) { return isType(element, name); });
            if (!known)
                note(Kind::NotAnImage,
                     QStringLiteral("種類 '%1' の要素は画像ではないので読み飛ばしました")
                         .arg(typeText(element.type.data())));
            return;
        }
        CheckedEntry e;
        e.number = static_cast<int>(m_check.entries.size()) + 1;
        e.width = type->side;
        e.height = type->side;
        e.type = QString::fromLatin1(type->name.data(), static_cast<qsizetype>(type->name.size()));
        e.legacy = type->legacy;
        e.offset = static_cast<std::uint32_t>(element.offset + kElementHeaderBytes);
        e.length = element.length - static_cast<std::uint32_t>(kElementHeaderBytes);
        m_scales[e.number] = type->scale;
        if (m_seen.contains(e.type))
            defect(Kind::TypeTwice, QStringLiteral("種類 '%1' が2回あります").arg(e.type));
        m_seen.append(e.type);
        readData(e, *type);
        m_check.entries.push_back(e);
    }

    void readData(CheckedEntry& e, const IcnsType& type)
    {
        const unsigned char* p = m_data + e.offset;
        const std::size_t length = e.length;
        const std::size_t pixels = static_cast<std::size_t>(type.side) * static_cast<std::size_t>(type.side);
        std::vector<std::uint8_t> scratch;
        std::size_t used = 0;
        switch (type.data) {
        case IcnsData::Mask:
            e.kind = IcnsKind::Mask;
            e.bitDepth = 8;
            if (length != pixels) {
                defect(
                    Kind::MaskLength,
                    of(e) + QStringLiteral("マスクの長さ %1 バイトが %2 バイトではありません").arg(length).arg(pixels));
                e.kind = IcnsKind::Unreadable;
            }
            return;
        case IcnsData::Rgb:
        case IcnsData::RgbAfterZeros: {
            e.kind = IcnsKind::Rgb;
            e.bitDepth = 24;
            const std::size_t skip = type.data == IcnsData::RgbAfterZeros ? 4 : 0;
            if (length < skip
                || (m_examinePixels && length - skip != 3 * pixels && length - skip != 4 * pixels
                    && !unpackChannels(p + skip, length - skip, pixels, 3, scratch, used))) {
                defect(Kind::BrokenRgb, of(e) + QStringLiteral("RGB のランレングス符号が壊れています"));
                e.kind = IcnsKind::Unreadable;
            }
            return;
        }
        case IcnsData::Argb:
        case IcnsData::Png:
            break;
        }
        if (startsWith(p, length, kPngSignature)) {
            readPng(e, type);
        } else if (startsWith(p, length, kJp2Signature) || startsWith(p, length, kJ2kCodestream)) {
            e.kind = IcnsKind::Jpeg2000;
            note(Kind::Jpeg2000, of(e) + QStringLiteral("JPEG 2000 の画像は読めないので確かめていません"));
        } else if (length >= 4 && std::equal(p, p + 4, "ARGB") && type.side <= 32) {
            e.kind = IcnsKind::Argb;
            e.bitDepth = 32;
            if (m_examinePixels && !unpackChannels(p + 4, length - 4, pixels, 4, scratch, used)) {
                defect(Kind::BrokenArgb, of(e) + QStringLiteral("ARGB のランレングス符号が壊れています"));
                e.kind = IcnsKind::Unreadable;
            }
        } else {
            e.kind = IcnsKind::Unreadable;
            defect(Kind::UnknownData,
                   of(e)
                       + (type.side <= 32 ? QStringLiteral("PNG でも ARGB でもありません")
                                          : QStringLiteral("PNG でも JPEG 2000 でもありません")));
        }
    }

    void readPng(CheckedEntry& e, const IcnsType& type)
    {
        const unsigned char* p = m_data + e.offset;
        e.png = true;
        e.kind = IcnsKind::Png;
        if (e.length < 33 || be32(p + 12) != 0x49484452u) { // "IHDR"
            defect(Kind::PngNoHeader, of(e) + QStringLiteral("PNG が壊れています（IHDR がありません）"));
            e.kind = IcnsKind::Unreadable;
            return;
        }
        const std::uint32_t width = be32(p + 16);
        const std::uint32_t height = be32(p + 20);
        e.bitDepth = pngPixelBits(p[25], p[24]);
        if (width != static_cast<std::uint32_t>(type.side) || height != static_cast<std::uint32_t>(type.side)) {
            defect(Kind::PngSize,
                   of(e)
                       + QStringLiteral("PNG の大きさ %1×%2 がこの種類の大きさ %3×%3 と違います")
                             .arg(width)
                             .arg(height)
                             .arg(type.side));
        }
        if (m_examinePixels && decodeIcnsEntry(m_bytes, e).isNull()) {
            defect(Kind::PngBroken, of(e) + QStringLiteral("PNG が壊れていて読めません"));
            e.kind = IcnsKind::Unreadable;
        }
        if (!type.written && type.side <= 32) {
            note(Kind::PngInOldType,
                 of(e)
                     + QStringLiteral("'%1' に PNG があります（Finder のリスト表示では乱れて描かれます。ic04、ic05 か "
                                      "ic11 を使ってください）")
                           .arg(e.type));
        }
    }

    // Each legacy RGB image takes the mask of its side.
    void pairMasks()
    {
        for (CheckedEntry& rgb : m_check.entries) {
            if (!(rgb.legacy && rgb.bitDepth == 24))
                continue;
            const auto mask = std::find_if(m_check.entries.begin(), m_check.entries.end(), [&](const CheckedEntry& m) {
                return m.legacy && m.bitDepth == 8 && m.width == rgb.width;
            });
            if (mask == m_check.entries.end()) {
                note(Kind::NoMask, of(rgb) + QStringLiteral("マスクがありません（不透明に描かれます）"));
            } else if (mask->kind == IcnsKind::Mask) {
                rgb.maskOffset = mask->offset;
                rgb.maskLength = mask->length;
            }
        }
        for (const CheckedEntry& mask : m_check.entries) {
            if (!(mask.legacy && mask.bitDepth == 8))
                continue;
            const bool paired = std::any_of(m_check.entries.begin(), m_check.entries.end(), [&](const CheckedEntry& c) {
                return c.legacy && c.bitDepth == 24 && c.width == mask.width;
            });
            if (!paired)
                note(Kind::MaskAlone, of(mask) + QStringLiteral("このマスクを使う RGB の画像がありません"));
        }
    }

    void checkSet()
    {
        const auto& list = m_check.entries;
        if (list.empty()) {
            defect(Kind::NoImage, QStringLiteral("画像が1つもありません"));
            return;
        }
        for (const CheckedEntry& e : list) {
            if (m_scales[e.number] != 2)
                continue;
            const int points = e.width / 2;
            const bool hasSingle = std::any_of(list.begin(), list.end(), [&](const CheckedEntry& o) {
                return m_scales.at(o.number) == 1 && o.width == points && o.bitDepth != 8;
            });
            if (!hasSingle)
                note(Kind::NoSingle,
                     of(e) + QStringLiteral("%1 の @2x ですが、%1×%1 の 1 倍の画像がありません").arg(points));
        }
        if (std::all_of(list.begin(), list.end(), [](const CheckedEntry& e) { return e.legacy; }))
            note(Kind::OnlyLegacy,
                 QStringLiteral("macOS 11 より前の種類（is32、il32、it32 など）しかありません（ic04、ic05、ic07 "
                                "などを入れてください）"));
    }

    const QByteArray& m_bytes;
    const unsigned char* m_data;
    std::size_t m_size;
    std::vector<Element> m_elements;
    bool m_examinePixels;
    std::map<int, int> m_scales; // entry number -> 1 or 2
    QStringList m_seen;
    KindFindings m_defects;
    KindFindings m_notes;
    IconCheck m_check;
};

QImage imageOf(const std::vector<std::uint8_t>& planes, std::size_t pixels, int side, bool alphaFirst,
               const unsigned char* mask)
{
    QImage image(side, side, QImage::Format_ARGB32);
    if (image.isNull())
        return image;
    const std::size_t colour = alphaFirst ? pixels : 0;
    for (int y = 0; y < side; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < side; ++x) {
            const std::size_t i
                = static_cast<std::size_t>(y) * static_cast<std::size_t>(side) + static_cast<std::size_t>(x);
            const int a = alphaFirst ? planes[i] : (mask != nullptr ? mask[i] : 255);
            row[x] = a == 0
                ? qRgba(0, 0, 0, 0)
                : qRgba(planes[colour + i], planes[colour + pixels + i], planes[colour + 2 * pixels + i], a);
        }
    }
    return image;
}

} // namespace

bool isIcnsFile(const QByteArray& bytes) noexcept
{
    return bytes.startsWith("icns");
}

IconCheck checkIcnsFile(const QByteArray& bytes, bool examinePixels)
{
    return IcnsChecker(bytes, examinePixels).run();
}

QImage decodeIcnsEntry(const QByteArray& bytes, const CheckedEntry& entry)
{
    const auto size = static_cast<std::size_t>(bytes.size());
    if (entry.offset > size || entry.length > size - entry.offset || entry.length == 0 || entry.width <= 0
        || entry.width > 1024)
        return {};
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData()) + entry.offset;
    const int side = entry.width;
    const std::size_t pixels = static_cast<std::size_t>(side) * static_cast<std::size_t>(side);
    std::vector<std::uint8_t> planes;
    std::size_t used = 0;
    switch (entry.kind) {
    case IcnsKind::Png:
        // Read as the loader reads it, and the PNG entries of .ico files.
        return decodePngEntry(p, entry.length);
    case IcnsKind::Argb:
        if (entry.length < 4 || !unpackChannels(p + 4, entry.length - 4, pixels, 4, planes, used))
            return {};
        return imageOf(planes, pixels, side, true, nullptr);
    case IcnsKind::Rgb: {
        const std::size_t skip = entry.type == QLatin1String("it32") ? 4 : 0;
        if (entry.length < skip)
            return {};
        const std::size_t length = entry.length - skip;
        if (length == 3 * pixels) {
            planes.assign(3 * pixels, 0);
            for (std::size_t i = 0; i < pixels; ++i) {
                for (std::size_t c = 0; c < 3; ++c)
                    planes[c * pixels + i] = p[skip + 3 * i + c];
            }
        } else if (length == 4 * pixels) {
            planes.assign(3 * pixels, 0);
            for (std::size_t i = 0; i < pixels; ++i) {
                for (std::size_t c = 0; c < 3; ++c)
                    planes[c * pixels + i] = p[skip + 4 * i + 1 + c];
            }
        } else if (!unpackChannels(p + skip, length, pixels, 3, planes, used)) {
            return {};
        }
        const bool masked = entry.maskLength == pixels && entry.maskOffset <= size && pixels <= size - entry.maskOffset;
        const auto* mask
            = masked ? reinterpret_cast<const unsigned char*>(bytes.constData()) + entry.maskOffset : nullptr;
        return imageOf(planes, pixels, side, false, mask);
    }
    case IcnsKind::None:
    case IcnsKind::Jpeg2000:
    case IcnsKind::Mask:
    case IcnsKind::Unreadable:
        break;
    }
    return {};
}

QString icnsReport(const QString& path, const IconCheck& check)
{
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
        case IcnsKind::None:
        case IcnsKind::Unreadable:
            kind = QStringLiteral("読めません");
            break;
        }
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
