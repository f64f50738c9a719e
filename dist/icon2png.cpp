// Build-time tool: writes the window icon (a 32×32 .ico) as the PNGs of the
// hicolor icon theme, one for every size a desktop or software centre asks
// for, into OUT_DIR/NxN/apps/mozario.png.
//
//   mozario_icon2png <in.ico> <out-dir>
//
// 32 is the pixel art itself. 64, 128 and 256 are whole multiples: each
// pixel of the art becomes a square of 2, 4 or 8 pixels, with no blur, so the
// large icons show the same pixel art. 16, 24 and 48 are not multiples of 32;
// they are the program's own shrink (the linear-light area average that
// draws the window's views) of the 256 one: each pixel of the result averages
// the art's area that it covers.
#include "imaging/resample.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QString>

#include <array>
#include <cstdio>

namespace {

constexpr int kArtSize = 32;
constexpr int kLargest = 256;
constexpr std::array<int, 7> kSizes{16, 24, 32, 48, 64, 128, 256};

int fail(const QString& message)
{
    std::fprintf(stderr, "mozario_icon2png: %s\n", message.toLocal8Bit().constData());
    return 1;
}

// Each pixel of `art` as a factor × factor square.
QImage enlarged(const QImage& art, int factor)
{
    QImage out(art.width() * factor, art.height() * factor, QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(art.constScanLine(y / factor));
        auto* to = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            to[x] = from[x / factor];
    }
    return out;
}

// The colour under a fully transparent pixel is not seen; it is made 0 so
// that the files do not depend on what the icon file kept there.
QImage clearedUnderTransparency(QImage image)
{
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(row[x]) == 0)
                row[x] = 0;
    }
    return image;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3)
        return fail(QStringLiteral("usage: mozario_icon2png <in.ico> <out-dir>"));

    QImageReader reader(args.at(1));
    const QImage icon = reader.read();
    if (icon.isNull())
        return fail(QStringLiteral("cannot read %1: %2").arg(args.at(1), reader.errorString()));
    if (icon.size() != QSize(kArtSize, kArtSize))
        return fail(QStringLiteral("%1 is %2×%3, not %4×%4")
                        .arg(args.at(1))
                        .arg(icon.width())
                        .arg(icon.height())
                        .arg(kArtSize));

    const QImage art = clearedUnderTransparency(icon.convertToFormat(QImage::Format_ARGB32));
    const QImage largest = enlarged(art, kLargest / kArtSize);
    for (const int size : kSizes) {
        QImage image;
        if (size % kArtSize == 0)
            image = enlarged(art, size / kArtSize);
        else
            image = clearedUnderTransparency(mozario::imaging::stretchImage(largest, size, size));
        if (image.isNull())
            return fail(QStringLiteral("cannot draw the %1×%1 icon").arg(size));

        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(args.at(2)).arg(size);
        if (!QDir().mkpath(folder))
            return fail(QStringLiteral("cannot make %1").arg(folder));
        const QString path = folder + QStringLiteral("/mozario.png");
        if (!image.save(path, "PNG"))
            return fail(QStringLiteral("cannot write %1").arg(path));
    }
    return 0;
}
