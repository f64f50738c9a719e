/*
 * Turns a 32x32 picture into the bytes of a 16-colour icon, splitting each pixel into a colour and
 * a transparency flag for the encoder, and saves them.
 */
#include "imaging/icon16.h"

#include "encoder/ico16.h"
#include "encoder/pixelgrid.h"
#include "imaging/bytes.h"
#include "imaging/failure.h"
#include "imaging/files.h"

namespace mozario::imaging {

QByteArray ico16Bytes(const Picture& picture)
{
    if (picture.isEmpty())
        fail(QStringLiteral(u"アイコンがありません"));
    if (picture.width() != kIconSide || picture.height() != kIconSide)
        fail(QStringLiteral(u"アイコンの大きさが 32×32 ではありません"));

    const QImage& image = picture.image();
    PixelGrid grid;
    PixelMask transparent{};
    for (int y = 0; y < kIconSide; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < kIconSide; ++x) {
            grid.at(x, y) = colorValueFromRgb(row[x]);
            // Only alpha 0 is masked out; a pixel with alpha 1 counts as opaque.
            transparent[PixelGrid::index(x, y)] = qAlpha(row[x]) == 0;
        }
    }
    const Ico16File file = encodeIco16(grid, transparent);
    return toByteArray(file);
}

void SavePicture(const Picture& picture, const QString& path)
{
    // The bytes are made first, so a refused picture throws before the write begins.
    writeFileAtomically(path, ico16Bytes(picture));
}

} // namespace mozario::imaging
