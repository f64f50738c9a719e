// mozario-bench-decode: the baseline of the benchmark. Reads one picture with
// Qt's image reader under the same allocation limit as the program, and
// nothing else.
#include "imaging/loader.h"

#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QString>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: mozario-bench-decode PICTURE\n");
        return 2;
    }
    QImageReader::setAllocationLimit(mozario::imaging::kImageAllocationLimitMiB);
    QImageReader reader(QString::fromLocal8Bit(argv[1]));
    reader.setAutoTransform(true);
    QImage image;
    if (!reader.read(&image)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], qPrintable(reader.errorString()));
        return 1;
    }
    std::printf("%dx%d\n", image.width(), image.height());
    return 0;
}
