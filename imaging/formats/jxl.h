// JPEG XL files through libjxl: the first frame (a still picture, or the
// first of an animation), its orientation applied, alpha kept (and
// unpremultiplied), more than 8 bits reduced to 8, and the colour encoding of
// the decoded pixels attached to the image for imaging/colormanage.h.
#pragma once

#include <QByteArray>
#include <QImage>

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

} // namespace mozario::imaging::detail
