// Pictures that tests of several rooms draw from, made in memory (Qt Gui
// only, so that a test of any layer may include this header).
#pragma once

#include <QImage>
#include <QRgb>

namespace mozario::test {

// Larger than the size above which a PNG is read in bands, wider than tall,
// with detail at every pixel so that any other framing would show.
inline QImage bandedFixture()
{
    QImage image(2600, 1700, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            row[x] = qRgba((x * 7) & 0xFF, (y * 5) & 0xFF, ((x + y) / 11) & 0xFF, 128 + ((x ^ y) & 0x7F));
    }
    return image;
}

} // namespace mozario::test
