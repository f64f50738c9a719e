/*
 * Packs finished cursor files into one RIFF file in two passes. The first checks the frames and
 * adds up the chunk lengths; the second writes into a buffer of exactly that size. Both must
 * change together, since the buffer does not grow while it is written.
 */
#include "encoder/anifile.h"

#include <cstddef>

namespace mozario {

namespace {

std::size_t padded(std::size_t bytes)
{
    return bytes + (bytes & 1u);
}

// The narrowing keeps the value: encodeAniFile rejects totals past 32 bits before it writes a
// chunk.
void writeChunkHeader(detail::ByteWriter& w, std::uint32_t id, std::size_t size)
{
    detail::writeRiffChunkHeader(w, {id, static_cast<std::uint32_t>(size)});
}

} // namespace

std::vector<std::uint8_t> encodeAniFile(std::span<const AniFrame> frames, const AniLook& look)
{
    if (frames.empty())
        throw std::invalid_argument("an animated cursor needs a frame");
    const std::size_t steps = frames.size();
    std::size_t framList = kRiffFormBytes;
    for (const AniFrame& frame : frames) {
        if (frame.cursor.empty() || frame.jiffies == 0)
            throw std::invalid_argument("an animated cursor's frame needs bytes and a time");
        // The pad byte counts towards the list, though not in the icon chunk's own length: a
        // 5-byte cursor adds 8 + 6 = 14.
        framList += kRiffChunkHeaderBytes + padded(frame.cursor.size());
    }
    // With that one frame, framList is 18 and riff 4 + 8 + 36 + 16 + 8 + 8 + 18 = 98, making a
    // 106-byte file.
    const std::size_t riff = kRiffFormBytes + kRiffChunkHeaderBytes + kAniHeaderBytes + 2 * kRiffChunkHeaderBytes
        + 2 * 4 * steps + kRiffChunkHeaderBytes + framList;
    // Leaves room for the outer header, so the whole file's size fits 32 bits too.
    if (riff > 0xFFFFFFFFu - kRiffChunkHeaderBytes)
        throw std::invalid_argument("an animated cursor past 4 GiB");

    std::vector<std::uint8_t> out(kRiffChunkHeaderBytes + riff);
    detail::ByteWriter w(out);
    writeChunkHeader(w, kRiffId, riff);
    w.u32(kAconForm);
    writeChunkHeader(w, kAnihId, kAniHeaderBytes);
    detail::writeAniHeader(w,
                           {
                               .cbSize = static_cast<std::uint32_t>(kAniHeaderBytes),
                               .nFrames = static_cast<std::uint32_t>(frames.size()),
                               .nSteps = static_cast<std::uint32_t>(steps),
                               .cx = static_cast<std::uint32_t>(look.side),
                               .cy = static_cast<std::uint32_t>(look.side),
                               .cBitCount = static_cast<std::uint32_t>(look.bitCount),
                               .cPlanes = 1,
                               .jifRate = frames.front().jiffies,
                               .flags = kAniFlagIcon | kAniFlagSequence,
                           });
    writeChunkHeader(w, kRateId, 4 * steps);
    for (const AniFrame& frame : frames)
        w.u32(frame.jiffies);
    writeChunkHeader(w, kSeqId, 4 * steps);
    for (std::size_t i = 0; i < steps; ++i)
        w.u32(static_cast<std::uint32_t>(i));
    writeChunkHeader(w, kListId, framList);
    w.u32(kFramForm);
    for (const AniFrame& frame : frames) {
        writeChunkHeader(w, kIconId, frame.cursor.size());
        w.bytes(frame.cursor);
        // Must match padded(), which already counted this byte.
        if (frame.cursor.size() & 1u)
            w.u8(0);
    }
    return out;
}

} // namespace mozario
