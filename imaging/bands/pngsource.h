// A PNG file's bytes on their way to libpng, read in large blocks and, once
// readAhead() is called, on a thread of their own, with the CRC of every
// critical chunk checked there rather than by libpng on the decoding thread.
//
// libpng checks a chunk's CRC when it has read the chunk's last byte, and a
// wrong one in a critical chunk (IHDR, PLTE, IDAT, IEND) ends the read. So
// that the reader stops and fails exactly where libpng would, the check is
// tied to what libpng has taken: crcFailed() is true once libpng has been
// given the last byte of a critical chunk whose CRC is wrong, and never for
// a chunk it did not reach (bytes after IEND). Blocks are checked before
// they are handed over, so the answer never waits for the checking thread.
//
// Computing the CRC costs about a twentieth of decoding a large PNG; off the
// decoding thread it costs that thread nothing.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace mozario::imaging::detail {

// The CRCs of the critical chunks of a PNG stream, fed in pieces of any
// size from the stream's first byte (its eight-byte signature). Ancillary
// chunks are left to libpng, which warns of a wrong CRC there and carries
// on.
class PngChunkCheck {
public:
    static constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();

    void feed(const unsigned char* bytes, std::size_t count) noexcept;

    // The offset just past the first critical chunk whose CRC is wrong, or
    // kNone.
    std::uint64_t firstBadEnd() const noexcept { return m_firstBadEnd; }

private:
    enum class Part { Signature, Length, Type, Data, Crc };

    void startChunk() noexcept;

    Part m_part = Part::Signature;
    std::uint64_t m_offset = 0; // of the next byte fed
    std::uint32_t m_left = 8; // bytes of the current part still to come
    std::uint32_t m_field = 0; // the length or CRC field read so far, big-endian
    std::uint32_t m_length = 0; // of the current chunk's data
    unsigned char m_type[4] = {};
    bool m_critical = false;
    unsigned long m_crc = 0; // of the type and data so far (zlib's crc32)
    std::uint64_t m_firstBadEnd = kNone;
};

class PngSource {
public:
    // Reads the open file `descriptor` from where it stands; the caller
    // keeps it open for as long as the source lives. `sizeHint`: about how
    // many bytes the file holds (a small file is read into a block of its
    // size).
    PngSource(int descriptor, std::size_t sizeHint);
    ~PngSource();

    PngSource(const PngSource&) = delete;
    PngSource& operator=(const PngSource&) = delete;

    // Copies the next `count` bytes to `to`; fewer where the file ends or
    // cannot be read. Called on the decoding thread only.
    std::size_t read(unsigned char* to, std::size_t count) noexcept;

    // Blocks are read and checked from now on by a thread of the source's
    // own, ahead of libpng; where the system refuses the thread, by the
    // decoding thread as before.
    void readAhead();

    // libpng has been given the last byte of a critical chunk whose CRC is
    // wrong.
    bool crcFailed() const noexcept { return m_badEnd <= m_given; }

    // A read asked for bytes past the file's end (not for a failed read).
    bool ended() const noexcept { return m_ended; }

private:
    struct Block {
        std::unique_ptr<unsigned char[]> bytes; // allocated but not cleared
        std::size_t capacity = 0;
        std::size_t size = 0;
        bool last = false; // the file ends in it, or could not be read further
        bool failed = false; // it ends where the file could not be read
        std::uint64_t badEnd = PngChunkCheck::kNone; // the check's answer after this block
    };

    // Reads and checks the next block into `block`: by the reading thread,
    // or by the decoding thread while there is none.
    void fill(Block& block) noexcept;
    void produce();
    // On to the next block, waiting for it if it is being read.
    void advance() noexcept;

    int m_descriptor;
    PngChunkCheck m_check; // fill() only
    bool m_fileDone = false; // fill() only

    std::vector<Block> m_blocks;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint64_t m_produced = 0; // blocks filled
    std::uint64_t m_released = 0; // blocks the decoding thread is done with
    bool m_stopping = false;
    std::vector<std::thread> m_thread;

    // The decoding thread's own.
    Block* m_current = nullptr;
    std::size_t m_position = 0; // in m_current
    std::uint64_t m_given = 0; // bytes handed to libpng
    std::uint64_t m_badEnd = PngChunkCheck::kNone;
    bool m_ended = false;
};

} // namespace mozario::imaging::detail
