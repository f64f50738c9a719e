// mozario_xpm2ico: turns the 32x32 pixel art of an icon, kept as an XPM file,
// into a 256-colour .ico file written by the program's own encoder.
//
//   mozario_xpm2ico <input.xpm> <output.ico>
//
// The XPM file is read by Qt's own XPM reader (the window reads the dropper
// the same way). Fully transparent ("None") pixels get kXpmTransparentKey,
// which is also the transparent colour handed to encodeIco256, so exactly
// they end up set in the icon's mask; the art itself must not use that colour.
//
// A file that cannot be read, a picture that is not 32 x 32 or art that uses
// the key colour stops the tool with a message and exit status 1; the output
// file is then not written.

#include "encoder/color.h"
#include "encoder/ico256.h"
#include "encoder/palette.h"
#include "encoder/pixelgrid.h"
#include "imaging/bytes.h"
#include "imaging/failure.h"
#include "imaging/files.h"
#include "imaging/picture.h"
#include "imaging/reasons.h"
#include "tools/xpm2ico/xpmkey.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QString>

#include <cstdio>
#include <optional>

namespace {

using mozario::ColorValue;

void complain(const QString& input, const QString& message)
{
    std::fprintf(stderr, "mozario_xpm2ico: %s: %s\n", qPrintable(input), qPrintable(message));
}

// The pixel grid of the art, or nothing (after a message) if the file is not
// usable.
std::optional<mozario::PixelGrid> readArt(const QString& input)
{
    QFile file(input);
    if (!file.open(QIODevice::ReadOnly)) {
        complain(input, mozario::imaging::reasons::cannotOpen());
        return std::nullopt;
    }
    if (!file.peek(9).startsWith("/* XPM */")) {
        complain(input, QStringLiteral("XPM の目印「/* XPM */」で始まっていません"));
        return std::nullopt;
    }
    QImageReader reader(&file, "xpm");
    const QImage image = reader.read().convertToFormat(QImage::Format_ARGB32);
    if (image.isNull()) {
        complain(input, QStringLiteral("XPM として読めません: ") + reader.errorString());
        return std::nullopt;
    }
    if (image.width() != mozario::kIconSide || image.height() != mozario::kIconSide) {
        complain(input,
                 QStringLiteral("絵の大きさが %1 × %2 です (32 × 32 でなければなりません)")
                     .arg(image.width())
                     .arg(image.height()));
        return std::nullopt;
    }

    mozario::PixelGrid grid;
    for (int y = 0; y < mozario::kIconSide; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < mozario::kIconSide; ++x) {
            const ColorValue colour = mozario::imaging::colorValueFromRgb(row[x]);
            if (qAlpha(row[x]) == 0) {
                grid.at(x, y) = mozario::kXpmTransparentKey;
                continue;
            }
            if (colour == mozario::kXpmTransparentKey) {
                complain(input,
                         QStringLiteral("画素 (%1, %2) の色は透明色の目印に使うので、絵には使えません").arg(x).arg(y));
                return std::nullopt;
            }
            grid.at(x, y) = colour;
        }
    }
    return grid;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "使い方: mozario_xpm2ico <入力.xpm> <出力.ico>\n");
        return 2;
    }
    const QString input = QFile::decodeName(argv[1]);
    const QString output = QFile::decodeName(argv[2]);
    const std::optional<mozario::PixelGrid> grid = readArt(input);
    if (!grid)
        return 1;

    mozario::Palette palette;
    mozario::buildPalette(palette);
    try {
        mozario::imaging::writeFileAtomically(
            output, mozario::imaging::toByteArray(mozario::encodeIco256(*grid, mozario::kXpmTransparentKey, palette)));
    } catch (const mozario::imaging::Failure& error) {
        complain(output, QStringLiteral("書き込めません: ") + error.reason());
        return 1;
    }
    return 0;
}
