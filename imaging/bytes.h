// The bytes of an encoded file as a QByteArray. (The byte readers of the
// structure checks are encoder/bytereader.h.)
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

} // namespace mozario::imaging
