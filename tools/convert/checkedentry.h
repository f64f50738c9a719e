// What a check of an icon, cursor or .icns file (icocheck.h, icnscheck.h)
// gives: the entries as the listing shows them, each with the entry that the
// icon file reader (imaging/formats/iconfile.h) found, and the defects and
// notes; and an entry's image, decoded by that reader for the preview sheet
// and --extract, within the pixels that one file's entries may take.
#pragma once

#include "imaging/formats/iconfile.h"

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace mozario::convert {

// What the data of an .icns element holds, as the listing tells it.
enum class IcnsKind { None, Png, Jpeg2000, Argb, Rgb, Mask, OneBit, Unreadable };

struct CheckedEntry {
    int number = 0; // 1-based, in directory order
    int width = 0; // as the directory gives it, 0 read as 256
    int height = 0;
    int bitDepth = 0; // of the image itself; 0 when it cannot be read
    bool png = false;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    std::optional<QPoint> hotSpot; // cursors
    // .icns: the element's type ("ic07" ...), empty for ICO and CUR; what its
    // data holds; offset and length are those of the data, after the
    // element's 8-byte header.
    QString type;
    IcnsKind kind = IcnsKind::None;
    bool legacy = false; // a type of the systems before macOS 11
    std::uint32_t maskOffset = 0; // a legacy RGB image: its mask element's data
    std::uint32_t maskLength = 0; // 0: it has none
    // The entry as the reader found it, which decodeEntry() decodes.
    imaging::detail::IconFileEntry source;
};

// The largest side of a PNG entry or a JPEG 2000 element that is decoded
// (the directory cannot say more than 256).
inline constexpr int kMaxDecodedSide = 4096;

// The pixels that the entries of one file are decoded to at most, all
// together (a file of a thousand large entries costs what some dozen sound
// files do): the entries past it are counted, not decoded.
inline constexpr qint64 kMaxDecodedPixelsPerFile = 64'000'000;

// What is left of one file's kMaxDecodedPixelsPerFile, taken entry by entry
// before each is decoded.
class PixelBudget {
public:
    // True, and the entry's pixels taken, if what is left holds them: its
    // image's own size as its header gives it (a bitmap of one row at the
    // largest height it may be drawn at).
    bool take(const CheckedEntry& entry) noexcept;
    // The entries refused so far.
    qsizetype refused() const noexcept { return m_refused; }

private:
    qint64 m_left = kMaxDecodedPixelsPerFile;
    qsizetype m_refused = 0;
};

// The note of a check whose file had `refused` entries past
// kMaxDecodedPixelsPerFile.
QString pixelBudgetNote(qsizetype refused);

struct IconCheck {
    bool cursor = false;
    bool icns = false;
    std::vector<CheckedEntry> entries; // those whose directory record is in the file
    QStringList defects; // one line per kind, in the order first met
    QStringList notes;
};

// The image of one entry of the file `bytes` as straight-alpha ARGB32
// (imaging::detail::decodeIconEntry); a null image when the entry cannot be
// decoded (with the decoder's reason in `reason`, when given), does not lie
// wholly in the file, is itself an .icns mask, or is a PNG or JPEG 2000
// larger than kMaxDecodedSide on a side.
QImage decodeEntry(const QByteArray& bytes, const CheckedEntry& entry, QString* reason = nullptr);

// True for a PNG or JPEG 2000 entry that is larger than kMaxDecodedSide on a
// side, which is not decoded.
bool tooLargeToDecode(const CheckedEntry& entry) noexcept;

// Entry numbers as a listing names them: in order, each run of consecutive
// ones as its first and last ("1〜100、102").
QString entryNumbersText(std::vector<int> numbers);

// True if every pixel of an ARGB32 image is transparent.
bool fullyTransparent(const QImage& argb);

} // namespace mozario::convert
