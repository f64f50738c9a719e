// Reading what a file's header claims without decoding anything (for the
// memory estimate, imaging/estimate.h), by seeking through the file: here the
// boxes of an ISO base media file, which HEIF/AVIF files (heifHeaderSize,
// formats/heif.h) and the JPEG XL container (jxlHeaderSize, formats/jxl.h)
// are made of; only the box headers are read.
//
// A box (ISO/IEC 14496-12; every number big-endian): u32 size (1: a u64 size
// follows the type; 0: up to the end of the enclosing box), 4-character type,
// contents.
#pragma once

#include <QIODevice>
#include <QSize>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace mozario::imaging::detail {

struct BoxHeader {
    std::array<char, 4> type{};
    qint64 start = 0; // where the box starts
    qint64 body = 0; // where the contents start
    qint64 end = 0; // where the box ends
    bool is(const char (&name)[5]) const { return std::equal(type.begin(), type.end(), name); }
};

// The first top-level box of type `name` among the first few; nothing if the
// boxes before it cannot be read.
std::optional<BoxHeader> topLevelBox(QIODevice& file, const char (&name)[5]);

// width x height as a size, or an invalid size for a side of 0 or one that
// does not fit an int.
QSize validSize(std::uint64_t width, std::uint64_t height);

} // namespace mozario::imaging::detail
