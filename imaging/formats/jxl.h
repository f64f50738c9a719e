// JPEG XL files through libjxl: the first frame (a still picture, or the
// first of an animation), its orientation applied, alpha kept (and
// unpremultiplied), more than 8 bits reduced to 8, and the colour encoding of
// the decoded pixels attached to the image for imaging/colormanage.h; and the
// picture's size read from the codestream's header alone, for the memory
// estimate.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <QSize>

namespace mozario::imaging::detail {

// How many leading bytes looksLikeJxl() wants to see.
inline constexpr qint64 kJxlSniffBytes = 12;

// True if `head` starts with a JPEG XL codestream (FF 0A) or the JPEG XL
// container's signature box.
bool looksLikeJxl(const QByteArray& head) noexcept;

// The first frame as Format_RGBA8888 or Format_RGBA64 (more than 8 bits),
// with its colour space, decoded on `threads` threads (0: one per core).
// Throws Failure with the reason: damaged, cut off, or too large
// (checked from the header, before any pixel is decoded); std::bad_alloc
// when memory runs out, in libjxl's threads too, or when the memory that
// libjxl will need cannot be had (it cannot fail gracefully itself).
QImage decodeJxl(const QByteArray& bytes, int threads = 0);

// The size that the codestream's SizeHeader gives, read without decoding
// anything (for the memory estimate, imaging/estimate.h) by seeking through
// the file; an invalid size if there is none to read.
//
// A bare codestream starts with FF 0A; a container is a series of boxes
// (formats/headersize.h) starting with its signature box, the codestream in
// a "jxlc" box or split over "jxlp" boxes (a u32 index before each part). The
// codestream's SizeHeader follows FF 0A, its bits read from the lowest bit of
// each byte up:
//   div8 (1 bit); div8 ? ysize = (u(5) + 1) * 8 : ysize = U32 + 1
//   ratio (3 bits); 0 ? xsize as ysize was read : xsize = ysize * the ratio's
//   fraction (1/1, 12/10, 4/3, 3/2, 16/9, 5/4, 2/1)
//   U32: a 2-bit selector, then u(9), u(13), u(18) or u(30)
QSize jxlHeaderSize(QIODevice& file);

} // namespace mozario::imaging::detail
