/*
 * Draws the pictures inside icon, cursor and PNG files on one tall sheet, each at its own size and
 * enlarged over a light, a dark and a checkered ground, and encodes the sheet as PNG.
 * previewSheet() goes over the files twice: first it decodes the entries into rows and adds up
 * width and height, then it paints those rows on an image of that size. Both passes must advance
 * by the same amounts, or rows would be cut off or leave a blank end. previewPng() turns the sheet
 * into bytes, or into a failure when there is none.
 */
#include "tools/convert/preview.h"
#include "imaging/reasons.h"

#include "imaging/failure.h"
#include "imaging/formats/png.h"
#include "imaging/nativepath.h"
#include "tools/convert/icocheck.h"

#include <QBuffer>
#include <QColor>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <tuple>

namespace mozario::convert {

namespace {

constexpr int kMargin = 16;
constexpr int kGap = 12;
// The column left of the panels; the text itself gets kGap less, so that it does not touch the
// first panel.
constexpr int kLabelWidth = 240;
constexpr int kTitleHeight = 28;
constexpr int kChecker = 8;

const QColor kSheet(0xFF, 0xFF, 0xFF);
// Slightly darker than the sheet, so that the edge of a light panel can be seen.
const QColor kLight(0xF2, 0xF2, 0xF2);
const QColor kDark(0x20, 0x24, 0x28);
const QColor kCheckerA(0xFF, 0xFF, 0xFF);
const QColor kCheckerB(0xC8, 0xC8, 0xC8);
const QColor kText(0x10, 0x10, 0x10);
const QColor kHotSpot(0xFF, 0x00, 0xFF);

// The sheet's height at most: the entries past it are counted, not drawn.
constexpr int kMaxSheetHeight = 16384;

// The enlargement of an entry: at least 2, and up to 128 pixels for small ones.
int zoomOf(int side)
{
    // The division rounds down: a side of 16 gives 8 (128 pixels), 48 gives 2 (96 pixels), and 256
    // gives 0, raised to 2 (512 pixels). The inner max keeps a side of 0 from dividing by zero.
    return std::max(2, 128 / std::max(1, side));
}

// One line of the sheet, filled while measuring and only read while painting, so nothing is
// decoded twice.
struct Row {
    QString label;
    QImage image; // null: cannot be decoded
    QImage unsharpened;
    bool compared = false; // unsharpened shown beside
    // The square the picture is drawn in, 1 to 256. The label keeps the real size, so a picture
    // 1024 wide has side 256 here.
    int side = 0;
    // Scaled along with the picture: x 100 in an entry 512 wide becomes 100 * 256 / 512 = 50.
    // Stays empty when the spot lies outside the entry.
    std::optional<QPoint> hotSpot; // a cursor's, in the image's pixels
    qsizetype repeats = 0; // further records of the same entry
};

// Room for the picture at its own size and enlarged, with a gap before, between and after: side 16
// takes 12 + 16 + 12 + 128 + 12 = 180.
int panelWidth(int side)
{
    return kGap + side + kGap + side * zoomOf(side) + kGap;
}

// The enlarged picture with a gap above and below: side 16 takes 128 + 24 = 152, side 256 takes
// 512 + 24 = 536.
int rowHeight(int side)
{
    return std::max(kTitleHeight, side * zoomOf(side) + 2 * kGap);
}

// Kind 0 is light, 1 dark, any other the checkerboard; previewSheet() counts through them in this
// order.
void fillBackground(QPainter& painter, const QRect& area, int kind)
{
    if (kind == 0) {
        painter.fillRect(area, kLight);
    } else if (kind == 1) {
        painter.fillRect(area, kDark);
    } else {
        // The squares are counted from the panel's own corner, so each panel starts with the same
        // colour; those at the right and bottom edges are cut to the area. bottom() and right()
        // are inclusive, hence <=.
        for (int y = area.top(); y <= area.bottom(); y += kChecker) {
            for (int x = area.left(); x <= area.right(); x += kChecker) {
                const bool even = ((x - area.left()) / kChecker + (y - area.top()) / kChecker) % 2 == 0;
                painter.fillRect(QRect(x, y, kChecker, kChecker).intersected(area), even ? kCheckerA : kCheckerB);
            }
        }
    }
}

// The part of a maskable web icon that every mask leaves: the central
// circle of 80 % of its width.
QImage underCircleMask(const QImage& image)
{
    QImage masked(image.size(), QImage::Format_ARGB32_Premultiplied);
    if (masked.isNull())
        return masked;
    masked.fill(Qt::transparent);
    QPainter painter(&masked);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    // Taken from the width alone: 512 pixels give a radius of 204.8 around the middle.
    const double radius = image.width() * 0.4;
    circle.addEllipse(QPointF(image.width() / 2.0, image.height() / 2.0), radius, radius);
    painter.setClipPath(circle);
    painter.drawImage(0, 0, image);
    // The painter has to be finished before the pixels under it are converted.
    painter.end();
    return masked.convertToFormat(QImage::Format_ARGB32);
}

// A null image becomes a red crossed box, so an entry that was not decoded still has its place.
// Leaves the pen changed in that case.
void drawEntry(QPainter& painter, const QRect& box, const QImage& image)
{
    if (image.isNull()) {
        painter.setPen(QPen(Qt::red, 2));
        // Drawn one pixel inside, because the pen is two pixels wide and would spill over the box.
        painter.drawRect(box.adjusted(1, 1, -1, -1));
        painter.drawLine(box.topLeft(), box.bottomRight());
        painter.drawLine(box.topRight(), box.bottomLeft());
        return;
    }
    // Without the smooth transformation hint the enlargement repeats whole pixels, so each stays a
    // sharp square.
    painter.drawImage(box, image);
}

// A cursor's hot spot on its enlarged entry drawn at `origin`: the pixel's
// square outlined, and a short line from each side of it.
void drawHotSpot(QPainter& painter, QPoint origin, QPoint hotSpot, int zoom)
{
    const QRect cell(origin.x() + hotSpot.x() * zoom, origin.y() + hotSpot.y() * zoom, zoom, zoom);
    // drawRect() with a one-pixel pen paints one pixel past the rectangle's width and height.
    // Starting one pixel earlier puts the outline just around the cell: a cell over 12 to 15 gets
    // lines at 11 and 16, and the hot spot's own pixel stays visible.
    const QRect ring = cell.adjusted(-1, -1, 0, 0);
    const int arm = std::max(4, zoom);
    painter.setPen(QPen(kHotSpot, 1));
    painter.drawRect(ring);
    const QPoint c = cell.center();
    painter.drawLine(ring.left() - arm, c.y(), ring.left() - 1, c.y());
    // ring.right() is one short of the painted line, so this arm starts at + 2 where the left one
    // ends at - 1; both are `arm` pixels long.
    painter.drawLine(ring.right() + 2, c.y(), ring.right() + 1 + arm, c.y());
    painter.drawLine(c.x(), ring.top() - arm, c.x(), ring.top() - 1);
    painter.drawLine(c.x(), ring.bottom() + 2, c.x(), ring.bottom() + 1 + arm);
}

} // namespace

// Returns a null image when the sheet cannot be allocated; the caller has to test for it.
QImage previewSheet(const std::vector<PreviewFile>& files)
{
    struct Section {
        QString title;
        std::vector<Row> rows;
    };
    std::vector<Section> sections;
    int width = 0;
    int height = kMargin;
    qsizetype omitted = 0; // entries and files past the sheet's height
    for (const PreviewFile& file : files) {
        const IconCheck check = checkIconStructure(file.bytes, file.name);
        // Checked after the structure is read, because the count needs the entries; a file without
        // any still counts as one.
        if (height + kTitleHeight > kMaxSheetHeight) {
            omitted += std::max<qsizetype>(1, static_cast<qsizetype>(check.entries.size()));
            continue;
        }
        Section section;
        // The file is itself a PNG, not a container: it makes a single row and never has an
        // unsharpened picture beside it.
        if (imaging::detail::hasPngSignature(file.bytes)) {
            Row row;
            row.image = QImage::fromData(file.bytes, "PNG").convertToFormat(QImage::Format_ARGB32);
            const QSize own = row.image.isNull() ? QSize(0, 0) : row.image.size();
            // A PNG that cannot be decoded has width 0 and gets side 1, so its enlarged crossed
            // box is still 128 pixels wide.
            row.side = std::clamp(own.width(), 1, 256);
            // The mask goes on at full size, before the picture is scaled down to the side.
            if (file.circleMask && !row.image.isNull())
                row.image = underCircleMask(row.image);
            if (!row.image.isNull() && (row.image.width() != row.side || row.image.height() != row.side))
                row.image = row.image.scaled(row.side, row.side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            row.label = QStringLiteral("%1×%2 PNG%3")
                            .arg(own.width())
                            .arg(own.height())
                            .arg(file.circleMask ? QStringLiteral("（円のマスク）") : QString());
            section.title = QStringLiteral("%1（PNG）").arg(imaging::displayPath(file.name));
            height += kTitleHeight + rowHeight(row.side) + kGap + kGap;
            width = std::max(width, kLabelWidth + 3 * panelWidth(row.side));
            section.rows.push_back(std::move(row));
            sections.push_back(std::move(section));
            continue;
        }
        // Stays empty without an unsharpened version, so that no entry below finds a counterpart.
        const IconCheck before = file.unsharpened.isEmpty() ? IconCheck{} : checkIconStructure(file.unsharpened);
        section.title = QStringLiteral("%1（%2、画像 %3 個）")
                            .arg(imaging::displayPath(file.name),
                                 check.icns         ? QStringLiteral("macOS のアイコン")
                                     : check.cursor ? QStringLiteral("カーソル")
                                                    : QStringLiteral("アイコン"),
                                 QString::number(check.entries.size()));
        height += kTitleHeight;
        // What each file's entries may be decoded to (and those of the file
        // without --sharpen apart).
        PixelBudget budget;
        PixelBudget beforeBudget;
        // Records that point at the same bytes and say the same make one row.
        std::map<std::tuple<std::uint32_t, std::uint32_t, int, int, int, int>, std::size_t> rowOf;
        for (std::size_t i = 0; i < check.entries.size(); ++i) {
            const CheckedEntry& e = check.entries[i];
            // A mask gets no row, but `i` still counts it, which keeps the pairing with `before`
            // by position.
            if (e.kind == IcnsKind::Mask)
                continue;
            // -1 stands for no hot spot, so such an entry is not merged with one whose hot spot is
            // at 0, 0.
            const auto key = std::make_tuple(e.offset, e.length, e.width, e.height, e.hotSpot ? e.hotSpot->x() : -1,
                                             e.hotSpot ? e.hotSpot->y() : -1);
            // Looked up before the height and the budget: a repeat of a row already kept costs
            // neither.
            if (const auto found = rowOf.find(key); found != rowOf.end()) {
                ++section.rows[found->second].repeats;
                continue;
            }
            Row row;
            row.side = std::clamp(e.width, 1, 256);
            // Goes on instead of stopping, since a smaller entry may still fit: at height 15900 a
            // side of 256 needs 548 and is left out, a side of 16 needs 164 and is kept.
            if (height + rowHeight(row.side) + kGap > kMaxSheetHeight) {
                ++omitted;
                continue;
            }
            // Asked before decoding, so an entry over the budget is never decoded; it keeps a null
            // image and a line in its label says why.
            const bool decoded = budget.take(e);
            if (decoded)
                row.image = decodeEntry(file.bytes, e);
            if (!row.image.isNull() && (row.image.width() != row.side || row.image.height() != row.side))
                row.image = row.image.scaled(row.side, row.side);
            row.label = QStringLiteral("%1×%2 %3 %4")
                            .arg(e.width)
                            .arg(e.height)
                            .arg(e.bitDepth != 0 ? QStringLiteral("%1 ビット").arg(e.bitDepth) : QStringLiteral("?"))
                            .arg(!e.type.isEmpty() ? e.type
                                     : e.png       ? QStringLiteral("PNG")
                                                   : QStringLiteral("ビットマップ"));
            // The hot spot, in the pixels of the row's image.
            if (e.hotSpot && e.hotSpot->x() < e.width && e.hotSpot->y() < e.height)
                row.hotSpot = QPoint(e.hotSpot->x() * row.side / e.width, e.hotSpot->y() * row.side / e.height);
            // Compared with the entry's real width, not with row.side, which stops at 256.
            if (std::find(file.ownSides.begin(), file.ownSides.end(), e.width) != file.ownSides.end())
                row.label += QStringLiteral("\n専用の画像から");
            if (!decoded)
                row.label += QStringLiteral("\n画素の上限を越えるので読んでいません");
            // The entry at the same position in the unsharpened file is its counterpart. It is
            // shown only when it has the size of the row's image and differs from it; since it is
            // not scaled, an entry that was scaled to its side gets no comparison.
            if (i < before.entries.size() && beforeBudget.take(before.entries[i])) {
                const QImage unsharpened = decodeEntry(file.unsharpened, before.entries[i]);
                if (!row.image.isNull() && unsharpened.size() == row.image.size() && unsharpened != row.image) {
                    row.unsharpened = unsharpened;
                    row.compared = true;
                    row.label += QStringLiteral("\nくっきり（右端: そのまま）");
                }
            }
            const int panels = row.compared ? 4 : 3;
            width = std::max(width, kLabelWidth + panels * panelWidth(row.side));
            height += rowHeight(row.side) + kGap;
            // The index is taken before the push, when size() is still the place the row will get.
            rowOf.emplace(key, section.rows.size());
            section.rows.push_back(std::move(row));
        }
        height += kGap;
        sections.push_back(std::move(section));
    }
    // Room for the closing line, which is painted under the same condition.
    if (omitted > 0)
        height += kTitleHeight + kGap;
    // At least two label columns, so titles have room when there are no wide rows: 480 + 32 = 512
    // is the narrowest sheet.
    width = std::max(width, kLabelWidth * 2) + 2 * kMargin;

    QImage sheet(width, height, QImage::Format_ARGB32);
    if (sheet.isNull())
        return sheet;
    sheet.fill(kSheet);
    QPainter painter(&sheet);
    painter.setPen(kText);
    // From here on each step of `y` matches one added to `height` above.
    int y = kMargin;
    for (const Section& section : sections) {
        painter.setPen(kText);
        painter.drawText(QRect(kMargin, y, width - 2 * kMargin, kTitleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         section.title);
        y += kTitleHeight;
        for (const Row& row : section.rows) {
            const int h = rowHeight(row.side);
            // Set again for each row, because drawEntry() and drawHotSpot() leave their own pen
            // behind.
            painter.setPen(kText);
            // Added only now, because the number of repeats is not known until all the file's
            // entries have been gone through.
            const QString label = row.repeats == 0
                ? row.label
                : row.label + QStringLiteral("（同じ画像がほかに %1 個）").arg(row.repeats);
            painter.drawText(QRect(kMargin, y, kLabelWidth - kGap, h), Qt::AlignLeft | Qt::AlignVCenter, label);
            int x = kMargin + kLabelWidth;
            for (int kind = 0; kind < 3; ++kind) {
                const QRect panel(x, y, panelWidth(row.side), h);
                fillBackground(painter, panel, kind);
                const int zoom = zoomOf(row.side);
                const int zoomed = row.side * zoom;
                // Both sizes are centred in the row: for side 16 in a height of 152 the small one
                // starts 68 pixels down, the enlarged one 12.
                drawEntry(painter, QRect(x + kGap, y + (h - row.side) / 2, row.side, row.side), row.image);
                const QRect enlarged(x + 2 * kGap + row.side, y + (h - zoomed) / 2, zoomed, zoomed);
                drawEntry(painter, enlarged, row.image);
                // Marked on the enlargement alone; the picture at its own size stays uncovered.
                if (row.hotSpot)
                    drawHotSpot(painter, enlarged.topLeft(), *row.hotSpot, zoom);
                x += panel.width();
            }
            // `x` already stands behind the third panel, where the width was reserved by counting
            // four panels.
            if (row.compared) {
                const QRect panel(x, y, panelWidth(row.side), h);
                fillBackground(painter, panel, 0);
                const int zoomed = row.side * zoomOf(row.side);
                drawEntry(painter, QRect(x + kGap, y + (h - row.side) / 2, row.side, row.side), row.unsharpened);
                drawEntry(painter, QRect(x + 2 * kGap + row.side, y + (h - zoomed) / 2, zoomed, zoomed),
                          row.unsharpened);
            }
            y += h + kGap;
        }
        y += kGap;
    }
    if (omitted > 0) {
        painter.setPen(kText);
        painter.drawText(QRect(kMargin, y, width - 2 * kMargin, kTitleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("ほかの %1 個の画像は載せていません（見本の高さは %2 ピクセルまで）")
                             .arg(omitted)
                             .arg(kMaxSheetHeight));
    }
    painter.end();
    return sheet;
}

QByteArray previewPng(const std::vector<PreviewFile>& files)
{
    const QImage sheet = previewSheet(files);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // A sheet that could not be allocated and a failed encoding end in the same message; the null
    // test comes first, so the writer is not given an empty image.
    if (sheet.isNull() || !writer.write(sheet))
        imaging::fail(QStringLiteral("プレビューの画像を作れませんでした（") + imaging::reasons::outOfMemory()
                      + QStringLiteral("）"));
    return bytes;
}

} // namespace mozario::convert
