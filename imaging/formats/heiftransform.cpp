/*
 * Finds its way through the nested boxes of a HEIF or AVIF file held in memory, and crops, turns
 * and flips a decoded picture as the properties found there ask. The reading functions start from
 * metaBoxes(), which finds the top-level meta box; boxesIn() descends from it and Reader takes the
 * numbers out of a box. A box is a pair of offsets, so it means something only together with the
 * bytes it was read from. Malformed boxes give an empty optional, while a bad aperture throws when
 * it is applied.
 */
#include "imaging/formats/heiftransform.h"
#include "imaging/reasons.h"

#include "encoder/bytereader.h"
#include "imaging/failure.h"

#include <QRect>
#include <QTransform>

#include <algorithm>
#include <cstring>
#include <new>

namespace mozario::imaging::detail {

using mozario::detail::be16;
using mozario::detail::be32;

bool HeifBox::is(const char* name) const noexcept
{
    return std::memcmp(type, name, 4) == 0;
}

namespace {

using Box = HeifBox;

// The box at `at` inside a parent that ends at `end`; false if its header or
// its size does not fit.
bool readBox(const unsigned char* data, qint64 at, qint64 end, Box& box) noexcept
{
    if (end - at < 8)
        return false;
    qint64 size = be32(data + at);
    qint64 header = 8;
    if (size == 1) {
        if (end - at < 16)
            return false;
        const std::uint64_t large = (std::uint64_t{be32(data + at + 8)} << 32) | be32(data + at + 12);
        // Compared while still unsigned, so that the cast below cannot turn a size with its top
        // bit set into a negative number.
        if (large > static_cast<std::uint64_t>(end - at))
            return false;
        size = static_cast<qint64>(large);
        header = 16;
    } else if (size == 0) {
        size = end - at;
    }
    // A box cannot be smaller than its own header: a size of 4, say, is refused. That gives body
    // <= end and moves the caller at least 8 bytes on, which is what ends the loops over siblings.
    if (size < header || size > end - at)
        return false;
    std::memcpy(box.type, data + at + 4, 4);
    box.body = at + header;
    box.end = at + size;
    return true;
}

// The boxes from `at` to `end`, or nothing if one of them does not fit.
std::optional<std::vector<Box>> readBoxes(const unsigned char* data, qint64 at, qint64 end)
{
    std::vector<Box> boxes;
    // One box that does not fit voids the whole list, and so do 1 to 7 stray bytes after the last
    // one. An empty range gives an empty list, not nullopt.
    while (at < end) {
        Box box;
        if (!readBox(data, at, end, box))
            return std::nullopt;
        boxes.push_back(box);
        at = box.end;
    }
    return boxes;
}

// The boxes inside the first of `siblings` of type `type`, or nothing if
// there is none or they do not fit.
std::optional<std::vector<Box>> boxesIn(const unsigned char* data, const std::vector<Box>& siblings, const char* type)
{
    const auto parent = std::find_if(siblings.begin(), siblings.end(), [type](const Box& b) { return b.is(type); });
    if (parent == siblings.end())
        return std::nullopt;
    return readBoxes(data, parent->body, parent->end);
}

// Big-endian numbers read in turn from a box's contents; reading past its
// end leaves the reader failed (and reading zeros).
class Reader {
public:
    Reader(const unsigned char* data, qint64 at, qint64 end) noexcept : m_data(data), m_at(at), m_end(end) {}

    std::uint32_t u8() noexcept { return take(1) ? m_data[m_at - 1] : 0; }
    std::uint32_t u16() noexcept { return take(2) ? be16(m_data + m_at - 2) : 0; }
    std::uint32_t u32() noexcept { return take(4) ? be32(m_data + m_at - 4) : 0; }
    bool ok() const noexcept { return m_ok; }
    void fail() noexcept { m_ok = false; }

private:
    bool take(qint64 bytes) noexcept
    {
        // Failure sticks: once a read did not fit, later and shorter ones fail too, so callers can
        // read a whole run of fields and ask ok() once at the end.
        if (!m_ok || m_end - m_at < bytes)
            return m_ok = false;
        m_at += bytes;
        return true;
    }

    const unsigned char* m_data;
    qint64 m_at;
    qint64 m_end;
    bool m_ok = true;
};

// The transformation that `property` describes, if it is one.
std::optional<HeifTransformation> transformationOf(const unsigned char* data, const Box& property, bool& damaged)
{
    // A property of another type gives nullopt and leaves `damaged` alone, while one of the three
    // types that ends too early sets it. Bytes after the fields read here are ignored.
    Reader in(data, property.body, property.end);
    HeifTransformation t;
    if (property.is("irot")) {
        t.kind = HeifTransformation::Kind::Rotation;
        t.quarterTurns = static_cast<int>(in.u8() & 3u);
    } else if (property.is("imir")) {
        t.kind = HeifTransformation::Kind::Mirror;
        t.leftRight = (in.u8() & 1u) != 0;
    } else if (property.is("clap")) {
        t.kind = HeifTransformation::Kind::CleanAperture;
        for (std::uint32_t& field : t.aperture)
            field = in.u32();
    } else {
        return std::nullopt;
    }
    damaged = !in.ok();
    return t;
}

// Needed because extent * sizeD * offsetD in apertureSpan() can take up to 95 bits.
__extension__ typedef __int128 Wide; // clean aperture sums: products of three 32-bit numbers

// Integer division in C++ rounds toward zero, which would put an edge left of the picture one
// pixel too far right. For -3 / 2 it gives -1 with a remainder and unlike signs, so that is
// lowered to -2. The denominator must not be 0.
Wide floorDiv(Wide numerator, Wide denominator) noexcept
{
    Wide quotient = numerator / denominator;
    if (numerator % denominator != 0 && (numerator < 0) != (denominator < 0))
        --quotient;
    return quotient;
}

[[noreturn]] void failDamaged()
{
    fail(reasons::damaged(u"HEIF/AVIF"));
}

// The first and last column (or row) of a clean aperture `sizeN / sizeD`
// wide whose centre is `offsetN / offsetD` from the centre of `extent`
// pixels: its first pixel is the one its left edge falls in, its size is
// rounded to whole pixels, and it is clamped to the picture.
std::pair<int, int> apertureSpan(int extent, std::uint32_t sizeN, std::uint32_t sizeD, std::int32_t offsetN,
                                 std::uint32_t offsetD)
{
    if (sizeD == 0 || offsetD == 0)
        failDamaged();
    // first = offset + (extent - size) / 2
    const Wide first
        = floorDiv(Wide{2} * offsetN * sizeD + (Wide{extent} * sizeD - sizeN) * offsetD, Wide{2} * offsetD * sizeD);
    // Half a pixel is added before rounding down: 5/2 becomes (10 + 2) / 4 = 3.
    const Wide size = floorDiv(Wide{2} * sizeN + sizeD, Wide{2} * sizeD);
    // The last pixel is counted from the unclamped first one, so a part outside the picture is cut
    // off and not shifted in: 50 pixels from -15 run to 34, and 0 to 34 remain.
    const Wide last = std::min<Wide>(first + size - 1, extent - 1);
    const Wide clampedFirst = std::max<Wide>(first, 0);
    if (size < 1 || last < clampedFirst)
        failDamaged();
    return {static_cast<int>(clampedFirst), static_cast<int>(last)};
}

} // namespace

namespace {

// The boxes inside the file's first top-level "meta" box.
std::optional<std::vector<Box>> metaBoxes(const QByteArray& file)
{
    const auto* data = reinterpret_cast<const unsigned char*>(file.constData());
    const qint64 size = file.size();
    std::optional<Box> meta;
    // The walk stops at the first meta box, so bytes after it may be missing or malformed; a box
    // before it that does not fit ends the search with nothing.
    for (qint64 at = 0; at < size && !meta;) {
        Box box;
        if (!readBox(data, at, size, box))
            return std::nullopt;
        if (box.is("meta"))
            meta = box;
        at = box.end;
    }
    // meta starts with 4 bytes of version and flags; reading boxes from its body itself would take
    // those bytes for a size.
    if (!meta || meta->end - meta->body < 4)
        return std::nullopt;
    return readBoxes(data, meta->body + 4, meta->end);
}

} // namespace

std::optional<std::uint32_t> heifPrimaryItem(const QByteArray& file)
{
    const std::optional<std::vector<Box>> inMeta = metaBoxes(file);
    if (!inMeta)
        return std::nullopt;
    const auto pitm = std::find_if(inMeta->begin(), inMeta->end(), [](const Box& b) { return b.is("pitm"); });
    if (pitm == inMeta->end())
        return std::nullopt;
    Reader in(reinterpret_cast<const unsigned char*>(file.constData()), pitm->body, pitm->end);
    const std::uint32_t version = in.u8();
    in.u8();
    in.u16(); // flags
    const std::uint32_t item = version == 0 ? in.u16() : in.u32();
    if (!in.ok())
        return std::nullopt;
    return item;
}

std::optional<std::vector<Box>> heifItemProperties(const QByteArray& file, std::uint32_t itemId)
{
    const auto* data = reinterpret_cast<const unsigned char*>(file.constData());
    const std::optional<std::vector<Box>> inMeta = metaBoxes(file);
    const std::optional<std::vector<Box>> inIprp = inMeta ? boxesIn(data, *inMeta, "iprp") : std::nullopt;
    const std::optional<std::vector<Box>> properties = inIprp ? boxesIn(data, *inIprp, "ipco") : std::nullopt;
    if (!properties)
        return std::nullopt;

    // Stays empty when no entry names the item, which is a valid answer and differs from nullopt.
    std::vector<Box> associated;
    // As libheif reads them: the item's first entry, in the first ipma box
    // that has one, is its associations; a later entry for the same item
    // (a duplicate) adds nothing.
    bool seen = false;
    // The ipma boxes are read to the end even once the item is found, so damage in a later one
    // still gives nullopt.
    for (const Box& ipma : *inIprp) {
        if (!ipma.is("ipma"))
            continue;
        Reader in(data, ipma.body, ipma.end);
        const std::uint32_t version = in.u8();
        const std::uint32_t flags = (in.u8() << 16) | in.u16();
        const std::uint32_t entries = in.u32();
        // Every entry takes bytes, so a failed reader ends the loop.
        for (std::uint32_t entry = 0; entry < entries && in.ok(); ++entry) {
            const std::uint32_t item = version < 1 ? in.u16() : in.u32();
            const std::uint32_t associations = in.u8();
            // Worked out before `seen` is updated, or the first entry would already count as a
            // duplicate.
            const bool mine = item == itemId && !seen;
            seen = seen || item == itemId;
            for (std::uint32_t a = 0; a < associations && in.ok(); ++a) {
                // The mask drops the essential bit: 0x8003 in a wide association is property 3, as
                // is 0x83 in a narrow one.
                const std::uint32_t index = (flags & 1u) != 0 ? in.u16() & 0x7fffu : in.u8() & 0x7fu;
                // Associations of other items are still read, since entries carry no byte length
                // and the next one is found only by passing over them.
                if (!mine || index == 0 || !in.ok())
                    continue;
                // Numbers count from 1, so the highest valid one equals the list's size. Only the
                // wanted item's numbers are tested.
                if (index > properties->size())
                    return std::nullopt;
                associated.push_back((*properties)[index - 1]);
            }
        }
        if (!in.ok())
            return std::nullopt;
    }
    return associated;
}

namespace {

// A number of `bytes` bytes (0, 4 or 8), big-endian; the reader fails on
// other sizes.
std::uint64_t sized(Reader& in, std::uint32_t bytes) noexcept
{
    switch (bytes) {
    case 0:
        return 0;
    case 4:
        return in.u32();
    case 8: {
        // The upper half is read in a statement of its own, as the operands of | have no set order
        // and the halves could otherwise swap.
        const std::uint64_t high = in.u32();
        return (high << 32) | in.u32();
    }
    default:
        in.fail();
        return 0;
    }
}

// Where an item's data starts: the first extent's offset in the file, or in
// the idat box's contents for construction method 1.
struct ItemPlace {
    std::uint32_t method = 0;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

} // namespace

// Works in three passes: the IDs of grid and overlay items from iinf, the places of their data
// from iloc, then the sizes from the data itself. A damaged table gives nullopt, but an item whose
// data cannot be read is only left out.
std::optional<QSize> heifLargestGrid(const QByteArray& file)
{
    const auto* data = reinterpret_cast<const unsigned char*>(file.constData());
    const std::optional<std::vector<Box>> inMeta = metaBoxes(file);
    if (!inMeta)
        return std::nullopt;
    const auto find = [&inMeta](const char* type) {
        return std::find_if(inMeta->begin(), inMeta->end(), [type](const Box& b) { return b.is(type); });
    };

    // The grid items.
    const auto iinf = find("iinf");
    if (iinf == inMeta->end())
        return std::nullopt;
    std::vector<std::uint32_t> grids;
    std::vector<std::uint32_t> overlays;
    {
        Reader in(data, iinf->body, iinf->end);
        const std::uint32_t version = in.u8();
        in.u8();
        in.u16();
        if (version == 0)
            in.u16();
        else
            in.u32();
        if (!in.ok())
            return std::nullopt;
        // Skips version and flags (4 bytes) and the count (2 or 4). The count is not used, as the
        // boxes are walked instead.
        const qint64 first = iinf->body + (version == 0 ? 6 : 8);
        const std::optional<std::vector<Box>> entries = readBoxes(data, first, iinf->end);
        if (!entries)
            return std::nullopt;
        for (const Box& infe : *entries) {
            if (!infe.is("infe"))
                continue;
            Reader entry(data, infe.body, infe.end);
            const std::uint32_t entryVersion = entry.u8();
            entry.u8();
            entry.u16();
            if (entryVersion < 2)
                continue;
            const std::uint32_t item = entryVersion == 2 ? entry.u16() : entry.u32();
            entry.u16();
            const std::uint32_t type = entry.u32();
            if (entry.ok() && type == be32(reinterpret_cast<const unsigned char*>("grid")))
                grids.push_back(item);
            if (entry.ok() && type == be32(reinterpret_cast<const unsigned char*>("iovl")))
                overlays.push_back(item);
        }
    }
    if (grids.empty() && overlays.empty())
        return std::nullopt;
    const auto isOverlay = [&overlays](std::uint32_t item) {
        return std::find(overlays.begin(), overlays.end(), item) != overlays.end();
    };

    // Where their data lies.
    const auto iloc = find("iloc");
    if (iloc == inMeta->end())
        return std::nullopt;
    std::vector<std::pair<std::uint32_t, ItemPlace>> places;
    {
        Reader in(data, iloc->body, iloc->end);
        const std::uint32_t version = in.u8();
        in.u8();
        in.u16();
        const std::uint32_t sizes = in.u8();
        const std::uint32_t moreSizes = in.u8();
        // Two sizes share one byte: 0x48 means offsets of 4 bytes and lengths of 8.
        const std::uint32_t offsetSize = sizes >> 4;
        const std::uint32_t lengthSize = sizes & 15u;
        const std::uint32_t baseSize = moreSizes >> 4;
        const std::uint32_t indexSize = version >= 1 ? moreSizes & 15u : 0;
        const std::uint32_t items = version < 2 ? in.u16() : in.u32();
        // Every item takes bytes, so a failed reader ends the loop.
        for (std::uint32_t i = 0; i < items && in.ok(); ++i) {
            ItemPlace place;
            const std::uint32_t item = version < 2 ? in.u16() : in.u32();
            if (version >= 1)
                place.method = in.u16() & 15u;
            in.u16(); // data reference
            const std::uint64_t base = sized(in, baseSize);
            const std::uint32_t extents = in.u16();
            for (std::uint32_t e = 0; e < extents && in.ok(); ++e) {
                sized(in, indexSize);
                const std::uint64_t offset = sized(in, offsetSize);
                const std::uint64_t length = sized(in, lengthSize);
                // The width and height stand near the start of the item's data, so the first
                // extent is enough; the others are read only to reach the next item.
                if (e == 0) {
                    place.offset = base + offset;
                    place.length = length;
                }
            }
            if (extents > 0 && (std::find(grids.begin(), grids.end(), item) != grids.end() || isOverlay(item)))
                places.emplace_back(item, place);
        }
        if (!in.ok())
            return std::nullopt;
    }
    const auto idat = find("idat");

    std::optional<QSize> largest;
    for (const auto& [item, place] : places) {
        qint64 start = 0;
        qint64 end = file.size();
        if (place.method == 1) {
            if (idat == inMeta->end())
                continue;
            start = idat->body;
            end = idat->end;
        } else if (place.method != 0) {
            continue;
        }
        // Tested before the cast, which keeps `at` within start..end. An offset equal to the end
        // passes, but then the reads below fail and the item is skipped.
        if (place.offset > static_cast<std::uint64_t>(end - start))
            continue;
        const qint64 at = start + static_cast<qint64>(place.offset);
        // A length of 0 runs to the end of the file (or idat).
        const qint64 stop = place.length == 0 || place.length > static_cast<std::uint64_t>(end - at)
            ? end
            : at + static_cast<qint64>(place.length);
        Reader grid(data, at, stop);
        grid.u8(); // version
        const std::uint32_t flags = grid.u8();
        if (isOverlay(item)) {
            grid.u32(); // the canvas's fill colour
            grid.u32();
        } else {
            grid.u16(); // rows - 1, columns - 1
        }
        const std::uint32_t width = (flags & 1u) != 0 ? grid.u32() : grid.u16();
        const std::uint32_t height = (flags & 1u) != 0 ? grid.u32() : grid.u16();
        if (!grid.ok())
            continue;
        // Sides past int's range are kept at its largest: still too large.
        const auto side = [](std::uint32_t v) { return static_cast<int>(std::min<std::uint32_t>(v, 0x7fffffff)); };
        const QSize size(side(width), side(height));
        if (!largest || qint64{size.width()} * size.height() > qint64{largest->width()} * largest->height())
            largest = size;
    }
    return largest;
}

std::optional<std::vector<HeifTransformation>> heifTransformations(const QByteArray& file, std::uint32_t itemId)
{
    const std::optional<std::vector<Box>> properties = heifItemProperties(file, itemId);
    if (!properties)
        return std::nullopt;
    const auto* data = reinterpret_cast<const unsigned char*>(file.constData());
    std::vector<HeifTransformation> transformations;
    for (const Box& property : *properties) {
        bool damaged = false;
        const std::optional<HeifTransformation> t = transformationOf(data, property, damaged);
        // One cut-off property voids the list, since applying only the others would show the
        // picture wrongly turned or cropped.
        if (damaged)
            return std::nullopt;
        if (t)
            transformations.push_back(*t);
    }
    return transformations;
}

QImage applyHeifTransformations(QImage image, const std::vector<HeifTransformation>& transformations)
{
    // The order counts, because each step works on the size the one before left: a 400 x 300
    // picture turned once is 300 x 400, and a clean aperture after that is measured against a
    // width of 300.
    for (const HeifTransformation& t : transformations) {
        switch (t.kind) {
        case HeifTransformation::Kind::CleanAperture: {
            const auto& f = t.aperture;
            // The aperture's fields are stored unsigned, but the offsets are signed in the file:
            // the cast brings 0xFFFFFFF6 back to -10.
            const auto [left, right] = apertureSpan(image.width(), f[0], f[1], static_cast<std::int32_t>(f[4]), f[5]);
            const auto [top, bottom] = apertureSpan(image.height(), f[2], f[3], static_cast<std::int32_t>(f[6]), f[7]);
            image = image.copy(QRect(left, top, right - left + 1, bottom - top + 1));
            break;
        }
        case HeifTransformation::Kind::Rotation:
            // QTransform turns clockwise for positive angles, as y points down in a picture, hence
            // the minus sign for anticlockwise turns.
            if (t.quarterTurns != 0)
                image = image.transformed(QTransform().rotate(-90.0 * t.quarterTurns));
            break;
        case HeifTransformation::Kind::Mirror:
            image = image.mirrored(t.leftRight, !t.leftRight);
            break;
        }
        // Qt reports an image it could not allocate as a null one, not by throwing.
        if (image.isNull())
            throw std::bad_alloc();
    }
    return image;
}

} // namespace mozario::imaging::detail
