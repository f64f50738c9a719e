// mozario-bench-make-picture: writes a photo-like test picture of any size
// (soft colour blobs with fine grain), for inputs too large for ImageMagick's
// default resource limits.
//   mozario-bench-make-picture WIDTH HEIGHT OUT.png|OUT.jpg [SEED]
#include <QCoreApplication>
#include <QImage>
#include <QImageWriter>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Exit status 2 means bad arguments, 1 that the picture could not be made or written, 0 success.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: mozario-bench-make-picture WIDTH HEIGHT OUT [SEED]\n");
        return 2;
    }
    const int width = std::atoi(argv[1]);
    const int height = std::atoi(argv[2]);
    std::uint32_t state = argc > 4 ? static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10)) : 1u;
    // atoi gives 0 for text that is not a number, so such arguments are turned away here too.
    if (width <= 0 || height <= 0) {
        std::fprintf(stderr, "bad size\n");
        return 2;
    }
    // Unsigned arithmetic wraps modulo 2^32. The low bits of such a generator repeat after short
    // cycles (the lowest just alternates), so 8 are dropped before the callers take remainders.
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };

    // Soft blobs: a coarse random grid enlarged smoothly.
    QImage coarse(40, 30, QImage::Format_RGB32);
    for (int y = 0; y < coarse.height(); ++y) {
        for (int x = 0; x < coarse.width(); ++x)
            coarse.setPixel(x, y, qRgb(static_cast<int>(next() % 256), static_cast<int>(next() % 256),
                                       static_cast<int>(next() % 256)));
    }
    // The smooth scaler may return another pixel format; the grain loop needs rows of QRgb.
    QImage image = coarse.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_RGB32);
    // A failed allocation gives a null image, which has no rows to write to.
    if (image.isNull()) {
        std::fprintf(stderr, "out of memory\n");
        return 1;
    }
    // Grain.
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // From -4 to 4, shared by the three channels so that the grain changes brightness more
            // than hue. The bounds below matter: 253 + 4 stays at 255, where qRgb would keep the
            // low 8 bits, 1.
            const int n = static_cast<int>(next() % 9) - 4;
            const QRgb p = row[x];
            row[x] = qRgb(qBound(0, qRed(p) + n, 255), qBound(0, qGreen(p) + n, 255), qBound(0, qBlue(p) + n, 255));
        }
    }
    QImageWriter writer(QString::fromLocal8Bit(argv[3]));
    writer.setQuality(90);
    if (!writer.write(image)) {
        std::fprintf(stderr, "%s: %s\n", argv[3], qPrintable(writer.errorString()));
        return 1;
    }
    return 0;
}
