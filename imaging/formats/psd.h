// Reading PSD files, which Qt's image readers do not understand: the composite
// image that Photoshop stores after the layers, decoded by stb_image.
#pragma once

#include "imaging/readlimits.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QSize>

namespace mozario::imaging::detail {

// True if `head` (the first bytes of a file) starts like a PSD file.
bool looksLikePsd(const QByteArray& head) noexcept;

// The length of the file header, which holds the dimensions.
inline constexpr qint64 kPsdHeaderBytes = 26;

// The dimensions that the file's header claims, or an invalid size if the
// header cannot be read or names no channels. `bytes` may be the header alone.
QSize psdSize(const QByteArray& bytes) noexcept;

// The composite image as Format_ARGB32, or a null image if it cannot be
// decoded. `bytes` must be at most kMaxFileInMemoryBytes long.
QImage decodePsd(const QByteArray& bytes);

// The composite image of the PSD file `file`, open at its start: its size
// checked from the header before the file is read whole. Throws Failure with
// the reason (damaged, too large, unreadable).
QImage loadPsd(QFile& file);

} // namespace mozario::imaging::detail
