// The dimensions that a HEIF/AVIF or JPEG XL file's header claims, read
// without decoding anything (for the memory estimate, imaging/estimate.h):
// only the boxes and header fields below are read, by seeking through the
// file.
//
// HEIF/AVIF (ISO/IEC 14496-12 and 23008-12; every number big-endian):
//   box     u32 size (1: a u64 size follows the type; 0: up to the end of
//           the enclosing box), 4-character type, contents
//   meta    (at the top level) u8 version, u24 flags, then boxes
//   pitm    (in meta) u8 version, u24 flags, the primary item's ID (u16;
//           u32 from version 1)
//   iprp    (in meta) boxes: ipco, the item properties numbered from 1, and
//           ipma, which associates them with items (see heiftransform.h)
//   ispe    (in ipco) u8 version, u24 flags, u32 width, u32 height: the
//           primary item's is the picture's size before any turn
//
// JPEG XL (ISO/IEC 18181): a bare codestream starts with FF 0A; a container
// is a series of boxes (as above) starting with its signature box, the
// codestream in a "jxlc" box or split over "jxlp" boxes (a u32 index before
// each part). The codestream's SizeHeader follows FF 0A, its bits read from
// the lowest bit of each byte up:
//   div8 (1 bit); div8 ? ysize = (u(5) + 1) * 8 : ysize = U32 + 1
//   ratio (3 bits); 0 ? xsize as ysize was read : xsize = ysize * the ratio's
//   fraction (1/1, 12/10, 4/3, 3/2, 16/9, 5/4, 2/1)
//   U32: a 2-bit selector, then u(9), u(13), u(18) or u(30)
#pragma once

#include <QIODevice>
#include <QSize>

namespace mozario::imaging::detail {

// The primary item's size from its "ispe" property; an invalid size if the
// boxes cannot be read or the item has none. Reads at most the top-level
// box headers and the "meta" box (up to kMaxHeifMetaBytes).
QSize heifHeaderSize(QIODevice& file);

inline constexpr qint64 kMaxHeifMetaBytes = qint64{16} << 20;

// The size the codestream's SizeHeader gives; an invalid size if there is
// none to read.
QSize jxlHeaderSize(QIODevice& file);

} // namespace mozario::imaging::detail
