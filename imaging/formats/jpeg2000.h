// JPEG 2000 pictures through OpenJPEG (libopenjp2), as old .icns files hold
// them: the JP2 file format and bare codestreams, read from memory. The
// picture comes out as straight-alpha ARGB32 in sRGB: 1 or 2 components as
// grey (with alpha), 3 or 4 as RGB (with alpha), sYCC converted to RGB,
// subsampled components repeated over the samples they cover, more than 8
// bits reduced to 8, alpha from the JP2 channel definitions (or the 2nd or 4th
// component) and unpremultiplied where the file premultiplied it, and a JP2
// file's ICC profile applied (imaging/colormanage.h). libopenjp2 is opened
// when the first such picture is decoded (formats/dynamiclibrary.h); the
// header is read here, without it.
//
// What is read of the file before the library sees it (every number
// big-endian):
//   JP2     a series of boxes (u32 length, 0: up to the end, 1: a u64 length
//           after the type; 4-character type; contents): the signature box
//           (00 00 00 0C "jP  " 0D 0A 87 0A), "ftyp", the "jp2h" superbox
//           (before the codestream) and the codestream in "jp2c"
//   ihdr    (in jp2h) u32 height, u32 width, u16 components, u8 bits, u8
//           compression (7), u8 colour space unknown, u8 intellectual property
//   colr    (in jp2h; the first one with a known method counts) u8 method,
//           u8 precedence, u8 approximation; method 1: u32 enumerated colour
//           space (16 sRGB, 17 greyscale, 18 sYCC); 2 and 3: an ICC profile
//   pclr    (in jp2h) u16 entries, u8 columns, u8 bits of each column (low 7
//           bits + 1, top bit signed), the entries: a palette that turns one
//           component into `columns` of them
//   codestream  FF 4F (SOC), then FF 51 (SIZ): u16 length (38 + 3 a
//           component), u16 capabilities, u32 grid width and height, u32
//           image offset x and y, u32 tile width and height, u32 tile offset
//           x and y, u16 components, then each component's u8 precision (low
//           7 bits + 1, top bit signed), u8 horizontal and vertical
//           subsampling. The picture is (width - offset x) x (height -
//           offset y). Then the main header's marker segments (FFxx, u16
//           length counting itself), among them COD (FF52) and COC (FF53)
//           with the coding style; then the tile-parts, each an SOT segment
//           (FF90, u16 length 10, u16 tile, u32 tile-part length from the SOT
//           on, 0: up to EOC; u8 part, u8 parts) with its own segments up
//           to SOD (FF93) and its data; EOC (FF D9) at the end.
#pragma once

#include <QImage>
#include <QSize>
#include <QtGlobal>

#include <cstddef>
#include <optional>

namespace mozario::imaging::detail {

// How many leading bytes looksLikeJpeg2000() wants to see.
inline constexpr std::size_t kJpeg2000SniffBytes = 12;

// True if the `length` bytes at `data` start with the JP2 signature box or a
// codestream's SOC and SIZ markers (FF 4F FF 51).
bool looksLikeJpeg2000(const unsigned char* data, std::size_t length) noexcept;

// The picture's size from the codestream's SIZ segment (inside the "jp2c"
// box of a JP2 file), read without the library and without decoding
// anything; nothing if the bytes are no JPEG 2000 or end before the SIZ
// segment does, or the segment is not a valid one.
std::optional<QSize> jpeg2000Size(const unsigned char* data, std::size_t length) noexcept;

// The bits of a pixel, from the same header: the components' precisions
// added up, a palette's columns in place of the first component (the one a
// palette maps); nothing where jpeg2000Size() gives nothing.
std::optional<int> jpeg2000PixelBits(const unsigned char* data, std::size_t length) noexcept;

// The picture as Format_ARGB32 (straight alpha) in sRGB, decoded on the
// calling thread only. Before the library is asked anything, throws Failure
// with the reason for a picture of more than `maxPixels` pixels, more than 4
// components (a palette's columns counted as components), a component or
// palette column of more than 16 bits, a colour space other than sRGB,
// greyscale, sYCC or an ICC profile, more than 4096 tiles or a coding
// structure that would take far more memory than its pixels, and a file cut
// off or damaged; and afterwards for what the decoder refuses. Throws
// std::bad_alloc when memory runs out.
QImage decodeJpeg2000(const unsigned char* data, std::size_t length, qint64 maxPixels);

} // namespace mozario::imaging::detail
