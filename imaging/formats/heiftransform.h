// The HEIF box reader: the primary item and the properties of an item, read
// from the file's boxes; the transformative properties (clean aperture
// "clap", rotation "irot", mirroring "imir") among them, and their
// application to a decoded picture.
//
// What is read (ISO/IEC 14496-12 and 23008-12; every number big-endian):
//   box     u32 size (1: a u64 size follows the type; 0: up to the end of
//           the enclosing box), 4-character type, contents
//   meta    (at the top level) u8 version, u24 flags, then boxes
//   iprp    (in meta) boxes: ipco and one or more ipma
//   pitm    (in meta) u8 version, u24 flags, the primary item's ID (u16;
//           u32 from version 1)
//   ipco    the item properties, each a box, numbered from 1 in file order
//   ipma    u8 version, u24 flags, u32 entry count, then per entry: item ID
//           (u16; u32 from version 1), u8 association count, and per
//           association a u8 (a u16 when flags & 1): the top bit marks an
//           essential property, the other bits its number in ipco (0: none)
//   irot    u8: the low 2 bits, quarter turns anticlockwise
//   imir    u8: the low bit, 0 a top-bottom flip, 1 a left-right flip (as
//           libheif and avifenc read it)
//   clap    u32 width N, u32 width D, u32 height N, u32 height D,
//           s32 horizontal offset N, u32 D, s32 vertical offset N, u32 D:
//           a width x height rectangle whose centre lies the offsets away
//           from the picture's centre
//   iinf    (in meta) u8 version, u24 flags, entry count (u16; u32 from
//           version 1), then infe boxes
//   infe    u8 version, u24 flags; from version 2: item ID (u16; u32 from
//           version 3), u16 protection index, 4-character item type
//   iloc    (in meta) u8 version, u24 flags, u8 offset size << 4 | length
//           size, u8 base offset size << 4 | index size (from version 1),
//           item count (u16; u32 from version 2), then per item: item ID
//           (u16; u32 from version 2), from version 1 u16 whose low 4 bits
//           are the construction method (0: in the file, 1: in idat), u16
//           data reference index, base offset, u16 extent count, and per
//           extent: index (from version 1, index size), offset, length (each
//           of its size: 0, 4 or 8 bytes)
//   idat    (in meta) the data of items of construction method 1
//   grid    (an item's data) u8 version, u8 flags, u8 rows - 1, u8 columns
//           - 1, output width and height (u16; u32 when flags & 1)
//   iovl    (an item's data) u8 version, u8 flags, 4 x u16 canvas fill
//           colour, output width and height (u16; u32 when flags & 1), then
//           the placements
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace mozario::imaging::detail {

// One box of the file's bytes: its type, where its contents start and where
// it ends.
struct HeifBox {
    char type[4]{};
    qint64 body = 0;
    qint64 end = 0;

    bool is(const char* name) const noexcept;
};

// The primary item's ID, from `file`: bytes that hold the file's top-level
// boxes up to its first "meta" box, whole (the whole file, or the meta box
// alone). Nothing if there is none or the boxes are not well-formed.
std::optional<std::uint32_t> heifPrimaryItem(const QByteArray& file);

// The properties associated with item `itemId`, in the order the file
// associates them, from the item's first ipma entry as libheif takes them (a
// later entry for the same item adds nothing); `file` as for
// heifPrimaryItem(). Nothing if the boxes are not well-formed.
std::optional<std::vector<HeifBox>> heifItemProperties(const QByteArray& file, std::uint32_t itemId);

// The largest output size that a "grid" or overlay ("iovl") item of the file
// gives, from the item's own data: libheif makes such a picture that large
// whatever its "ispe" says, and the primary item's alpha may be one of its
// own. Nothing if the file has none or its boxes cannot be read.
std::optional<QSize> heifLargestGrid(const QByteArray& file);

struct HeifTransformation {
    enum class Kind { CleanAperture, Rotation, Mirror };
    Kind kind = Kind::Rotation;
    int quarterTurns = 0; // Rotation: anticlockwise, 0..3
    bool leftRight = false; // Mirror: left-right, else top-bottom
    std::array<std::uint32_t, 8> aperture{}; // CleanAperture: the box's fields in file order

    bool operator==(const HeifTransformation&) const = default;
};

// The transformations associated with item `itemId`, in the order the file
// associates them (the order in which they apply), from the item's first
// ipma entry as libheif takes them; empty if the item has none. Nothing if the boxes are not well-formed: the caller then leaves the
// picture to libheif.
std::optional<std::vector<HeifTransformation>> heifTransformations(const QByteArray& file, std::uint32_t itemId);

// `image` with `transformations` applied in turn. A clean aperture is
// clamped to the picture; one that leaves nothing of it, or has a zero
// denominator, throws Failure (damaged file).
QImage applyHeifTransformations(QImage image, const std::vector<HeifTransformation>& transformations);

} // namespace mozario::imaging::detail
