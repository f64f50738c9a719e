// HEIC/HEIF and AVIF files through libheif (with the HEVC and AV1 decoders
// that Debian builds it with): the primary image, with its rotation,
// mirroring and cropping (irot, imir, clap) applied, alpha kept and turned
// with the colours (imaging/formats/heiftransform.h), 10- and 12-bit pictures
// reduced to 8 bits, and its colour profile (ICC or nclx) attached to the
// image for imaging/colormanage.h; and the picture's size read from the
// file's boxes alone, for the memory estimate.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <QSize>

namespace mozario::imaging::detail {

// How many leading bytes looksLikeHeif() wants to see.
inline constexpr qint64 kHeifSniffBytes = 64;

// True if `head` starts with an ISO base media "ftyp" box whose major or
// compatible brands name a HEIF still image (heic, heix, heim, heis, mif1,
// avif, ...) or image sequence (hevc, hevx, msf1, avis, ...).
bool looksLikeHeif(const QByteArray& head) noexcept;

// The primary image as Format_RGBA8888, Format_RGBA64 (more than 8 bits) or
// their premultiplied forms, with its colour space. Throws Failure with
// the reason: damaged, cut off, too large (checked before any pixel is
// decoded), or no decoder for its coding.
QImage decodeHeif(const QByteArray& bytes);

// The primary item's size from its "ispe" property, read without decoding
// anything (for the memory estimate, imaging/estimate.h) by seeking through
// the file's boxes (formats/headersize.h); an invalid size if the boxes
// cannot be read or the item has none. Reads at most the top-level box
// headers and the "meta" box (up to kMaxHeifMetaBytes):
//   meta    (at the top level) u8 version, u24 flags, then boxes
//   pitm    (in meta) u8 version, u24 flags, the primary item's ID (u16;
//           u32 from version 1)
//   iprp    (in meta) boxes: ipco, the item properties numbered from 1, and
//           ipma, which associates them with items (see heiftransform.h)
//   ispe    (in ipco) u8 version, u24 flags, u32 width, u32 height: the
//           primary item's is the picture's size before any turn
QSize heifHeaderSize(QIODevice& file);

inline constexpr qint64 kMaxHeifMetaBytes = qint64{16} << 20;

} // namespace mozario::imaging::detail
