// The bytes of a file looked through without mapping it: the structure
// checks below walk a file forward, reading it a window at a time with
// pread, so that a file cut short while it is walked reads as missing bytes
// (never as a fault on a mapped page), and the process maps and unmaps
// nothing (an unmapping stops every thread of the process to flush its
// address translations).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <span>
#include <vector>

namespace mozario::imaging::detail {

// Bytes held in memory.
class MemoryBytes {
public:
    MemoryBytes(const unsigned char* data, std::size_t size) noexcept : m_data(data), m_size(size) {}

    std::size_t size() const noexcept { return m_size; }

    // The bytes from `at` on that are at hand (at least one while `at` lies
    // before the end); none past the end.
    std::span<const unsigned char> from(std::size_t at) noexcept
    {
        if (at >= m_size)
            return {};
        return {m_data + at, m_size - at};
    }

private:
    const unsigned char* m_data;
    std::size_t m_size;
};

// The first `size` bytes of the file open as `descriptor` (its position is
// left alone). from() gives none where the file cannot be read, or ends
// before `size`.
class FileBytes {
public:
    static constexpr std::size_t kWindowBytes = 64 * 1024;

    FileBytes(int descriptor, std::size_t size);

    std::size_t size() const noexcept { return m_size; }

    std::span<const unsigned char> from(std::size_t at);

private:
    int m_descriptor;
    std::size_t m_size;
    std::vector<unsigned char> m_window;
    std::size_t m_start = 0; // the file offset of the window's first byte
    std::size_t m_filled = 0; // bytes read into it
};

// Byte `at`, or -1 where there is none.
template <class Bytes> int byteAt(Bytes& bytes, std::size_t at)
{
    const std::span<const unsigned char> window = bytes.from(at);
    return window.empty() ? -1 : window[0];
}

// `count` bytes from `at` copied to `out`; false if they are not all there.
template <class Bytes> bool copyBytes(Bytes& bytes, std::size_t at, unsigned char* out, std::size_t count)
{
    for (std::size_t done = 0; done < count;) {
        const std::span<const unsigned char> window = bytes.from(at + done);
        if (window.empty())
            return false;
        const std::size_t taken = std::min(window.size(), count - done);
        std::memcpy(out + done, window.data(), taken);
        done += taken;
    }
    return true;
}

} // namespace mozario::imaging::detail
