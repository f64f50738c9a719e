/*
 * Hands a file's bytes to its caller through blocks whose chunk CRCs have already been worked out.
 * read() copies from the current block and calls advance() when it runs dry; advance() fills a
 * block itself or, once there is a second thread, waits for one that produce() has filled. Two
 * counters under m_mutex, m_produced and m_released, describe the ring, and m_changed wakes
 * whichever side is waiting.
 */
#include "imaging/bands/pngsource.h"

#include "imaging/threads.h"

#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace mozario::imaging::detail {

namespace {

// Blocks of 256 KiB, four of them: a large PNG's decoder takes one in about
// two milliseconds, so the reading thread wakes a few hundred times a second
// and is never the one waited for.
constexpr std::size_t kBlockSize = std::size_t{256} << 10;
constexpr std::size_t kBlocks = 4;

} // namespace

void PngChunkCheck::startChunk() noexcept
{
    m_part = Part::Length;
    m_left = 4;
    m_field = 0;
}

// A state machine over the chunk layout, kept in members so that a field split between two calls
// continues where it stopped. Signature and data are taken in runs, the other parts byte by byte:
// the length bytes 00 00 01 02 build m_field up to 258.
void PngChunkCheck::feed(const unsigned char* bytes, std::size_t count) noexcept
{
    while (count > 0) {
        std::size_t taken = 1;
        switch (m_part) {
        case Part::Signature:
            taken = std::min<std::size_t>(count, m_left);
            m_left -= static_cast<std::uint32_t>(taken);
            if (m_left == 0)
                startChunk();
            break;
        case Part::Length:
            m_field = (m_field << 8) | *bytes;
            if (--m_left == 0) {
                m_length = m_field;
                m_part = Part::Type;
                m_left = 4;
                m_crc = ::crc32(0L, Z_NULL, 0);
            }
            break;
        case Part::Type:
            m_type[4 - m_left] = *bytes;
            m_crc = ::crc32(m_crc, bytes, 1);
            if (--m_left == 0) {
                // Bit 5 of the first letter (lower case) marks an ancillary chunk.
                m_critical = (m_type[0] & 0x20) == 0;
                m_part = m_length == 0 ? Part::Crc : Part::Data;
                m_left = m_length == 0 ? 4 : m_length;
                m_field = 0;
            }
            break;
        case Part::Data:
            taken = std::min<std::size_t>(count, m_left);
            if (m_critical)
                m_crc = ::crc32(m_crc, bytes, static_cast<uInt>(taken));
            m_left -= static_cast<std::uint32_t>(taken);
            if (m_left == 0) {
                m_part = Part::Crc;
                m_left = 4;
                m_field = 0;
            }
            break;
        case Part::Crc:
            m_field = (m_field << 8) | *bytes;
            if (--m_left == 0) {
                // Only the first mismatch is kept. m_offset does not count the current byte yet,
                // hence the 1: after the 8-byte signature, a 13-byte IHDR takes 4 + 4 + 13 + 4
                // bytes, so its last CRC byte is at offset 32 and the end is 33.
                if (m_critical && m_field != m_crc && m_firstBadEnd == kNone)
                    m_firstBadEnd = m_offset + 1;
                startChunk();
            }
            break;
        }
        bytes += taken;
        count -= taken;
        m_offset += taken;
    }
}

PngSource::PngSource(int descriptor, std::size_t sizeHint) : m_descriptor(descriptor), m_blocks(kBlocks)
{
    // One block is enough for a file read by the decoding thread alone; the
    // others come with readAhead(). A small file fits in one of its size
    // (and a byte more, to find its end).
    Block& first = m_blocks.front();
    // A 10000-byte file gets 10001 bytes, so its first fill() still has room for the read that
    // returns 0 and marks the block as last; readAhead() then starts no thread.
    first.capacity = std::clamp<std::size_t>(sizeHint + 1, 4096, kBlockSize);
    first.bytes.reset(new unsigned char[first.capacity]);
}

PngSource::~PngSource()
{
    {
        // Set under the lock, or the change could fall between produce()'s test and its sleep, and
        // join() would wait for a thread that missed the notification.
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    for (std::thread& thread : m_thread)
        thread.join();
}

void PngSource::fill(Block& block) noexcept
{
    block.size = 0;
    block.last = m_fileDone;
    block.failed = false;
    while (!block.last && block.size < block.capacity) {
        const ssize_t got = ::read(m_descriptor, block.bytes.get() + block.size, block.capacity - block.size);
        if (got > 0) {
            block.size += static_cast<std::size_t>(got);
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            block.last = true;
            block.failed = got < 0;
            m_fileDone = true;
        }
    }
    m_check.feed(block.bytes.get(), block.size);
    block.badEnd = m_check.firstBadEnd();
}

void PngSource::produce()
{
    for (;;) {
        std::unique_lock lock(m_mutex);
        // A full ring makes the thread wait: with m_released 0 and m_produced 4 the next slot is 4
        // % 4 = 0, which the decoding thread may still be copying from.
        m_changed.wait(lock, [this] { return m_stopping || m_produced < m_released + kBlocks; });
        if (m_stopping)
            return;
        Block& block = m_blocks[m_produced % kBlocks];
        // Filled without the lock, so that the decoding thread can go on meanwhile; it does not
        // touch this slot until m_produced has gone up.
        lock.unlock();
        fill(block);
        const bool last = block.last;
        lock.lock();
        ++m_produced;
        lock.unlock();
        m_changed.notify_all();
        if (last)
            return;
    }
}

void PngSource::readAhead()
{
    if (!m_thread.empty() || m_fileDone)
        return;
    for (Block& block : m_blocks) {
        if (!block.bytes) {
            block.capacity = kBlockSize;
            block.bytes.reset(new unsigned char[kBlockSize]);
        }
    }
    // The block being read from (the first) is block 0 of the ring.
    m_released = 0;
    // A block already in use counts as produced, so the thread begins with slot 1 and leaves the
    // unread bytes in slot 0 alone.
    m_produced = m_current != nullptr ? 1 : 0;
    startThreads(m_thread, 1, [this](int) { produce(); });
}

void PngSource::advance() noexcept
{
    if (m_thread.empty()) {
        fill(m_blocks.front());
        m_current = &m_blocks.front();
    } else {
        std::unique_lock lock(m_mutex);
        if (m_current != nullptr)
            ++m_released;
        lock.unlock();
        m_changed.notify_all();
        lock.lock();
        m_changed.wait(lock, [this] { return m_produced > m_released; });
        m_current = &m_blocks[m_released % kBlocks];
    }
    m_position = 0;
    m_badEnd = m_current->badEnd;
}

std::size_t PngSource::read(unsigned char* to, std::size_t count) noexcept
{
    std::size_t done = 0;
    while (done < count) {
        if (m_current == nullptr || m_position == m_current->size) {
            // Tested before advance(): produce() returns after the last block, so waiting for
            // another one would never end.
            if (m_current != nullptr && m_current->last) {
                m_ended = !m_current->failed;
                break;
            }
            advance();
            continue;
        }
        const std::size_t part = std::min(count - done, m_current->size - m_position);
        std::memcpy(to + done, m_current->bytes.get() + m_position, part);
        m_position += part;
        done += part;
    }
    m_given += done;
    return done;
}

} // namespace mozario::imaging::detail
