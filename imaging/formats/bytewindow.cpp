/*
 * Serves a file's bytes at a given offset from one buffer, refilled with pread() when the offset
 * lies outside what it holds. A refill overwrites the buffer, so a span from from() is good only
 * until the next call.
 */
#include "imaging/formats/bytewindow.h"

#include <cerrno>

#include <unistd.h>

namespace mozario::imaging::detail {

FileBytes::FileBytes(int descriptor, std::size_t size) : m_descriptor(descriptor), m_size(size)
{}

std::span<const unsigned char> FileBytes::from(std::size_t at)
{
    if (at >= m_size)
        return {};
    // Before the first read m_filled is 0, so this holds for every offset and the buffer is
    // allocated only then.
    if (at < m_start || at >= m_start + m_filled) {
        if (m_window.empty())
            m_window.resize(kWindowBytes);
        m_start = at;
        m_filled = 0;
        const std::size_t wanted = std::min(kWindowBytes, m_size - at);
        while (m_filled < wanted) {
            const ssize_t read = ::pread(m_descriptor, m_window.data() + m_filled, wanted - m_filled,
                                         static_cast<off_t>(at + m_filled));
            if (read < 0 && errno == EINTR)
                continue;
            // Bytes read before the stop are still handed out.
            if (read <= 0)
                break; // an error, or the file ends sooner than it did
            m_filled += static_cast<std::size_t>(read);
        }
        if (m_filled == 0)
            return {};
    }
    const std::size_t offset = at - m_start;
    return {m_window.data() + offset, m_filled - offset};
}

} // namespace mozario::imaging::detail
