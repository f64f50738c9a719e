// The preview sheet: every entry of some icon or cursor files at its own size
// and enlarged, over a light, a dark and a checkered background, so that a
// person can look at the result.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <vector>

namespace mozario::convert {

// An icon, cursor or .icns file, or a PNG (drawn as one entry; under the
// circle that every mask of a maskable web icon leaves when `circleMask`).
struct PreviewFile {
    QString name;
    QByteArray bytes;
    // The sizes whose entries came from pictures of their own (--source).
    std::vector<int> ownSides;
    // The same file without --sharpen (its entries in the same order), to be
    // shown beside; empty: none.
    QByteArray unsharpened;
    // A PNG of a maskable web icon: drawn under the circle that every mask
    // leaves of it.
    bool circleMask = false;
};

// The sheet of the files' entries (an entry that cannot be decoded is drawn as
// a crossed box; one larger than 256 pixels at 256; an .icns mask not at all,
// as it is drawn with its image; a PNG file as one entry); the entries of
// their own pictures are marked so, and beside each sharpened entry its
// unsharpened one is drawn on a fourth, light panel. A null image when memory
// runs out.
QImage previewSheet(const std::vector<PreviewFile>& files);

// The sheet as PNG bytes; throws imaging::Failure when it cannot be made.
QByteArray previewPng(const std::vector<PreviewFile>& files);

} // namespace mozario::convert
