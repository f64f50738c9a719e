// The records of Windows animated cursors (.ani; the layout is described in
// anifile.h), field for field, each with its writer and its reader: every
// integer little-endian, a chunk's name its four characters in file order.
// The sizes of the records and their fields' places are proved at compile
// time by running the writers in constant expressions, and each reader on
// its writer's bytes.
#pragma once

#include "encoder/bytereader.h"
#include "encoder/bytewriter.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace mozario {

inline constexpr std::size_t kRiffChunkHeaderBytes = 8;
inline constexpr std::size_t kRiffFormBytes = 4; // the form's name after a RIFF or LIST header
inline constexpr std::size_t kAniHeaderBytes = 36;

// The four characters of a chunk's name as the integer that, written
// little-endian, puts them down in order.
constexpr std::uint32_t riffId(std::string_view name) noexcept
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(name[0]))
        | (static_cast<std::uint32_t>(static_cast<unsigned char>(name[1])) << 8)
        | (static_cast<std::uint32_t>(static_cast<unsigned char>(name[2])) << 16)
        | (static_cast<std::uint32_t>(static_cast<unsigned char>(name[3])) << 24);
}

inline constexpr std::uint32_t kRiffId = riffId("RIFF");
inline constexpr std::uint32_t kListId = riffId("LIST");
inline constexpr std::uint32_t kAconForm = riffId("ACON");
inline constexpr std::uint32_t kFramForm = riffId("fram");
inline constexpr std::uint32_t kAnihId = riffId("anih");
inline constexpr std::uint32_t kRateId = riffId("rate");
inline constexpr std::uint32_t kSeqId = riffId("seq ");
inline constexpr std::uint32_t kIconId = riffId("icon");

// anih's flags: the frames are icon or cursor files (not raw bitmaps), and a
// 'seq ' chunk orders them.
inline constexpr std::uint32_t kAniFlagIcon = 1;
inline constexpr std::uint32_t kAniFlagSequence = 2;

struct RiffChunkHeader { // before every chunk's data
    std::uint32_t id = 0;
    std::uint32_t size = 0; // of the data, these 8 bytes and the pad byte left out

    constexpr bool operator==(const RiffChunkHeader&) const = default;
};

struct AniHeader { // the 'anih' chunk's data
    std::uint32_t cbSize = 0; // 36
    std::uint32_t nFrames = 0; // frames in 'LIST fram'
    std::uint32_t nSteps = 0; // steps shown, each a frame ('seq ')
    std::uint32_t cx = 0;
    std::uint32_t cy = 0;
    std::uint32_t cBitCount = 0;
    std::uint32_t cPlanes = 0;
    std::uint32_t jifRate = 0; // the steps' rate when there is no 'rate', in 1/60 s
    std::uint32_t flags = 0;

    constexpr bool operator==(const AniHeader&) const = default;
};

namespace detail {

constexpr void writeRiffChunkHeader(ByteWriter& w, const RiffChunkHeader& r) noexcept
{
    w.u32(r.id);
    w.u32(r.size);
}

constexpr void writeAniHeader(ByteWriter& w, const AniHeader& r) noexcept
{
    w.u32(r.cbSize);
    w.u32(r.nFrames);
    w.u32(r.nSteps);
    w.u32(r.cx);
    w.u32(r.cy);
    w.u32(r.cBitCount);
    w.u32(r.cPlanes);
    w.u32(r.jifRate);
    w.u32(r.flags);
}

// The readers: `r` must hold the whole record from where it stands.
constexpr RiffChunkHeader readRiffChunkHeader(ByteReader& r) noexcept
{
    RiffChunkHeader h;
    h.id = r.u32();
    h.size = r.u32();
    return h;
}

constexpr AniHeader readAniHeader(ByteReader& r) noexcept
{
    AniHeader h;
    h.cbSize = r.u32();
    h.nFrames = r.u32();
    h.nSteps = r.u32();
    h.cx = r.u32();
    h.cy = r.u32();
    h.cBitCount = r.u32();
    h.cPlanes = r.u32();
    h.jifRate = r.u32();
    h.flags = r.u32();
    return h;
}

namespace anirecords_check {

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

static_assert(littleEndianFields(writeRiffChunkHeader, readRiffChunkHeader, RiffChunkHeader{field(1), field(2)},
                                 kRiffChunkHeaderBytes));
static_assert(littleEndianFields(writeAniHeader, readAniHeader,
                                 AniHeader{field(1), field(2), field(3), field(4), field(5), field(6), field(7),
                                           field(8), field(9)},
                                 kAniHeaderBytes));
// A chunk's name goes down as its characters, in order.
static_assert([] {
    std::array<std::uint8_t, 8> b{};
    ByteWriter w(b);
    writeRiffChunkHeader(w, {kSeqId, 0});
    return b[0] == 's' && b[1] == 'e' && b[2] == 'q' && b[3] == ' ';
}());

} // namespace anirecords_check

} // namespace detail

} // namespace mozario
