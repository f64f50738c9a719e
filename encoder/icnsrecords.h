// The records of macOS icon files (.icns; the layout is described in
// icnsfile.h), field for field, each with its writer and its reader: every
// integer big-endian. The sizes of the records and their fields' places are
// proved at compile time by running the writers in constant expressions, and
// each reader on its writer's bytes.
#pragma once

#include "encoder/bytereader.h"
#include "encoder/bytewriter.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace mozario {

inline constexpr std::size_t kIcnsHeaderBytes = 8;
inline constexpr std::size_t kIcnsElementHeaderBytes = 8;
inline constexpr std::size_t kIcnsTocEntryBytes = 8;

struct IcnsHeader { // the file's first 8 bytes
    std::uint32_t magic = 0; // 'icns'
    std::uint32_t length = 0; // of the whole file

    constexpr bool operator==(const IcnsHeader&) const = default;
};

struct IcnsElementHeader { // before every element's data
    std::uint32_t type = 0; // four characters
    std::uint32_t length = 0; // these 8 bytes included

    constexpr bool operator==(const IcnsElementHeader&) const = default;
};

struct IcnsTocEntry { // one element in the TOC
    std::uint32_t type = 0;
    std::uint32_t length = 0;

    constexpr bool operator==(const IcnsTocEntry&) const = default;
};

// The four characters of a type as the integer the records hold.
constexpr std::uint32_t fourCc(std::string_view name) noexcept
{
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(name[0])) << 24)
        | (static_cast<std::uint32_t>(static_cast<unsigned char>(name[1])) << 16)
        | (static_cast<std::uint32_t>(static_cast<unsigned char>(name[2])) << 8)
        | static_cast<std::uint32_t>(static_cast<unsigned char>(name[3]));
}

// The integer of a type as its four bytes, in file order.
constexpr std::array<std::uint8_t, 4> fourCcBytes(std::uint32_t type) noexcept
{
    return {static_cast<std::uint8_t>(type >> 24), static_cast<std::uint8_t>(type >> 16),
            static_cast<std::uint8_t>(type >> 8), static_cast<std::uint8_t>(type)};
}

inline constexpr std::uint32_t kIcnsMagic = fourCc("icns");
inline constexpr std::uint32_t kIcnsTocType = fourCc("TOC ");

namespace detail {

constexpr void writeIcnsHeader(ByteWriter& w, const IcnsHeader& r) noexcept
{
    w.be32(r.magic);
    w.be32(r.length);
}

constexpr void writeIcnsElementHeader(ByteWriter& w, const IcnsElementHeader& r) noexcept
{
    w.be32(r.type);
    w.be32(r.length);
}

constexpr void writeIcnsTocEntry(ByteWriter& w, const IcnsTocEntry& r) noexcept
{
    w.be32(r.type);
    w.be32(r.length);
}

// The readers: `r` must hold the whole record from where it stands.
constexpr IcnsHeader readIcnsHeader(ByteReader& r) noexcept
{
    IcnsHeader h;
    h.magic = r.be32();
    h.length = r.be32();
    return h;
}

constexpr IcnsElementHeader readIcnsElementHeader(ByteReader& r) noexcept
{
    IcnsElementHeader h;
    h.type = r.be32();
    h.length = r.be32();
    return h;
}

constexpr IcnsTocEntry readIcnsTocEntry(ByteReader& r) noexcept
{
    IcnsTocEntry e;
    e.type = r.be32();
    e.length = r.be32();
    return e;
}

namespace icnsrecords_check {

// A record laid out by its writer into a scratch buffer: the bytes and how
// many of them.
template <class Record, class Write>
constexpr std::array<std::uint8_t, 16> laidOut(Write write, const Record& r, std::size_t* size) noexcept
{
    std::array<std::uint8_t, 16> buf{};
    ByteWriter w(buf);
    write(w, r);
    *size = w.position();
    return buf;
}

// Each record is 8 bytes: its first field at offset 0, its second at 4, most
// significant byte first; and its reader takes both back from those bytes.
template <class Record, class Write, class Read>
constexpr bool bigEndianPair(Write write, Read read, std::size_t bytes) noexcept
{
    constexpr Record record{0x01020304u, 0xF5060708u};
    std::size_t size = 0;
    const auto b = laidOut(write, record, &size);
    ByteReader in(b);
    const Record back = read(in);
    return size == bytes && b[0] == 1 && b[1] == 2 && b[2] == 3 && b[3] == 4 && b[4] == 0xF5 && b[5] == 6 && b[6] == 7
        && b[7] == 8 && in.position() == bytes && back == record;
}

static_assert(bigEndianPair<IcnsHeader>(writeIcnsHeader, readIcnsHeader, kIcnsHeaderBytes));
static_assert(bigEndianPair<IcnsElementHeader>(writeIcnsElementHeader, readIcnsElementHeader, kIcnsElementHeaderBytes));
static_assert(bigEndianPair<IcnsTocEntry>(writeIcnsTocEntry, readIcnsTocEntry, kIcnsTocEntryBytes));
static_assert(kIcnsMagic == 0x69636E73u && kIcnsTocType == 0x544F4320u);
static_assert(fourCcBytes(fourCc("ic07")) == std::array<std::uint8_t, 4>{'i', 'c', '0', '7'});

} // namespace icnsrecords_check

} // namespace detail

} // namespace mozario
