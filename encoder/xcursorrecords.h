// The records of X cursor files (the layout is described in xcursorfile.h),
// field for field, each with its writer and its reader: every integer
// little-endian. The sizes of the records and their fields' places are proved
// at compile time by running the writers in constant expressions, and each
// reader on its writer's bytes.
#pragma once

#include "encoder/bytereader.h"
#include "encoder/bytewriter.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace mozario {

inline constexpr std::size_t kXcursorHeaderBytes = 16;
inline constexpr std::size_t kXcursorTocEntryBytes = 12;
inline constexpr std::size_t kXcursorImageHeaderBytes = 36;

inline constexpr std::uint32_t kXcursorMagic = 0x72756358u; // "Xcur" in file order
inline constexpr std::uint32_t kXcursorFileVersion = 0x10000u;
inline constexpr std::uint32_t kXcursorImageType = 0xFFFD0002u;
inline constexpr std::uint32_t kXcursorImageVersion = 1;

struct XcursorHeader { // the file's first 16 bytes
    std::uint32_t magic = 0;
    std::uint32_t header = 0; // these 16 bytes
    std::uint32_t version = 0;
    std::uint32_t ntoc = 0; // entries in the table of contents

    constexpr bool operator==(const XcursorHeader&) const = default;
};

struct XcursorTocEntry { // one chunk in the table of contents
    std::uint32_t type = 0;
    std::uint32_t subtype = 0; // an image's nominal size
    std::uint32_t position = 0; // of the chunk, from the file's start

    constexpr bool operator==(const XcursorTocEntry&) const = default;
};

struct XcursorImageHeader { // before an image chunk's pixels
    std::uint32_t header = 0; // these 36 bytes
    std::uint32_t type = 0;
    std::uint32_t subtype = 0; // the nominal size
    std::uint32_t version = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t xhot = 0;
    std::uint32_t yhot = 0;
    std::uint32_t delay = 0; // milliseconds before the next image of its size

    constexpr bool operator==(const XcursorImageHeader&) const = default;
};

namespace detail {

constexpr void writeXcursorHeader(ByteWriter& w, const XcursorHeader& r) noexcept
{
    w.u32(r.magic);
    w.u32(r.header);
    w.u32(r.version);
    w.u32(r.ntoc);
}

constexpr void writeXcursorTocEntry(ByteWriter& w, const XcursorTocEntry& r) noexcept
{
    w.u32(r.type);
    w.u32(r.subtype);
    w.u32(r.position);
}

constexpr void writeXcursorImageHeader(ByteWriter& w, const XcursorImageHeader& r) noexcept
{
    w.u32(r.header);
    w.u32(r.type);
    w.u32(r.subtype);
    w.u32(r.version);
    w.u32(r.width);
    w.u32(r.height);
    w.u32(r.xhot);
    w.u32(r.yhot);
    w.u32(r.delay);
}

// The readers: `r` must hold the whole record from where it stands.
constexpr XcursorHeader readXcursorHeader(ByteReader& r) noexcept
{
    XcursorHeader h;
    h.magic = r.u32();
    h.header = r.u32();
    h.version = r.u32();
    h.ntoc = r.u32();
    return h;
}

constexpr XcursorTocEntry readXcursorTocEntry(ByteReader& r) noexcept
{
    XcursorTocEntry e;
    e.type = r.u32();
    e.subtype = r.u32();
    e.position = r.u32();
    return e;
}

constexpr XcursorImageHeader readXcursorImageHeader(ByteReader& r) noexcept
{
    XcursorImageHeader h;
    h.header = r.u32();
    h.type = r.u32();
    h.subtype = r.u32();
    h.version = r.u32();
    h.width = r.u32();
    h.height = r.u32();
    h.xhot = r.u32();
    h.yhot = r.u32();
    h.delay = r.u32();
    return h;
}

namespace xcursorrecords_check {

// Every field of a record numbered 1, 2, 3 ... in order, laid out by its
// writer: each field is 4 bytes, least significant first, at 4 times its
// place; the writer puts down exactly `bytes`, and the reader takes the same
// fields back from them.
template <class Record, class Write, class Read>
constexpr bool littleEndianFields(Write write, Read read, Record record, std::size_t bytes) noexcept
{
    std::array<std::uint8_t, 64> buf{};
    ByteWriter w(buf);
    write(w, record);
    ByteReader in(buf);
    const Record back = read(in);
    bool fields = true;
    for (std::size_t i = 0; i < bytes / 4; ++i) {
        fields = fields && buf[4 * i] == static_cast<std::uint8_t>(i + 1) && buf[4 * i + 1] == 0xA0
            && buf[4 * i + 2] == 0 && buf[4 * i + 3] == 0xF0;
    }
    return fields && w.position() == bytes && in.position() == bytes && back == record;
}

constexpr std::uint32_t field(std::uint32_t n) noexcept
{
    return 0xF000A000u | n;
}

static_assert(littleEndianFields(writeXcursorHeader, readXcursorHeader,
                                 XcursorHeader{field(1), field(2), field(3), field(4)}, kXcursorHeaderBytes));
static_assert(littleEndianFields(writeXcursorTocEntry, readXcursorTocEntry,
                                 XcursorTocEntry{field(1), field(2), field(3)}, kXcursorTocEntryBytes));
static_assert(littleEndianFields(writeXcursorImageHeader, readXcursorImageHeader,
                                 XcursorImageHeader{field(1), field(2), field(3), field(4), field(5), field(6),
                                                    field(7), field(8), field(9)},
                                 kXcursorImageHeaderBytes));
// The magic's bytes are the characters "Xcur".
static_assert([] {
    std::array<std::uint8_t, 4> b{};
    ByteWriter w(b);
    w.u32(kXcursorMagic);
    return b[0] == 'X' && b[1] == 'c' && b[2] == 'u' && b[3] == 'r';
}());

} // namespace xcursorrecords_check

} // namespace detail

} // namespace mozario
