// Small byte helpers: the bytes of an encoded file as a QByteArray, and the
// little- and big-endian readers of the structure checks.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <span>

namespace mozario::imaging {

// A copy of `bytes` (an encoder's file) for Qt's file and test APIs.
inline QByteArray toByteArray(std::span<const std::uint8_t> bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

namespace detail {

constexpr std::uint32_t le16(const unsigned char* p) noexcept
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8);
}

constexpr std::uint32_t le32(const unsigned char* p) noexcept
{
    return le16(p) | (le16(p + 2) << 16);
}

constexpr std::uint32_t be16(const unsigned char* p) noexcept
{
    return (static_cast<std::uint32_t>(p[0]) << 8) | static_cast<std::uint32_t>(p[1]);
}

constexpr std::uint32_t be32(const unsigned char* p) noexcept
{
    return (be16(p) << 16) | be16(p + 2);
}

} // namespace detail

} // namespace mozario::imaging
