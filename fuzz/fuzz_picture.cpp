// libFuzzer target: a picture file through everything the window does with
// it. The first input byte picks the file name's extension (kExtensions) and,
// with its top bit, reading in bands even for a small picture (the streaming
// JPEG and PNG readers); the rest is the file. The file is loaded, drawn into the three views as the
// window draws them, and made into both icon files: the shrunk view through
// the image list and the 16-colour saver, and the crop view's pixel reads
// through the 256-colour encoder; a vector picture is drawn at one more size
// by the renderer it keeps; an animated picture's frames make both animated
// cursors. A failure the loader reports is the normal
// end of an input; anything else that escapes is a finding.
#include "encoder/palette.h"
#include "imaging/decodermessages.h"
#include "imaging/failure.h"
#include "imaging/frames.h"
#include "imaging/icon16.h"
#include "imaging/imagelist.h"
#include "imaging/loader.h"
#include "imaging/product.h"
#include "imaging/setup.h"
#include "imaging/surface.h"
#include "imaging/vector.h"
#include "making/cursorsets.h"
#include "making/iconmaking.h"

#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QPointF>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace mozario;

// Index = first byte modulo the count; fuzz/make_corpus.py uses the same table.
constexpr std::array<const char*, 19> kExtensions{
    "png", "jpg", "gif",  "bmp", "ico", "psd",  "webp", "tif", "tga",  "svg",
    "jpe", "cur", "svgz", "dat", "",    "heic", "avif", "jxl", "heif",
};

// Pictures beyond this many pixels are loaded but not drawn: drawing them
// takes the same code paths as smaller ones, only slower, and would bring the
// fuzzer's rate down to a few inputs a second. (The reliability tests draw
// large and oddly shaped pictures within a time bound.)
constexpr qint64 kMaxDrawnPixels = qint64{1} << 20;

constexpr ColorValue kFace = 0xF0F0F0;

struct Fixture {
    QTemporaryDir directory;
    Palette palette;
};

Fixture* g_fixture = nullptr;

void quiet(QtMsgType, const QMessageLogContext&, const QString&)
{}

void writeInput(const QString& path, const std::uint8_t* data, std::size_t size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "fuzz_picture: cannot write %s\n", qPrintable(path));
        std::abort();
    }
    if (size > 0
        && file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) != static_cast<qint64>(size)) {
        std::fprintf(stderr, "fuzz_picture: short write to %s\n", qPrintable(path));
        std::abort();
    }
}

void exercise(const imaging::Picture& picture, const Palette& palette)
{
    const imaging::Surface crop = making::cropView(picture, kFace);
    const imaging::Surface shrunk = making::shrunkView(picture, kFace);
    const imaging::Surface zoom = making::zoomView(picture, kFace);

    // A pick on the zoom view, as the dropper takes it.
    const ColorValue picked = making::pickColor(zoom, QPointF(3.5, 7.25));

    imaging::ImageList list;
    const QByteArray ico16 = imaging::ico16Bytes(making::makeIcon(list, shrunk.Image(), picked));
    if (ico16.isEmpty())
        std::abort();

    const QByteArray ico256 = making::ico256Bytes(making::readGrid(crop), kLightGrey, palette);
    if (ico256.size() != 2238 || ico256[0] != 0 || ico256[2] != 1)
        std::abort();

    // A vector picture drawn again at a size of its own, as the converter
    // draws each size of its icons, by the renderer the picture keeps.
    if (picture.vectorDrawing() != nullptr) {
        const QImage drawn = imaging::renderVector(picture, QSize(16, 16), QRectF(-2, 0, 20, 16));
        if (drawn.size() != QSize(16, 16))
            std::abort();
    }
}

// An animated picture's frames (GIF and WebP through Qt's reader, APNG
// through the frames' own reader), within small limits, made into an X
// cursor and an animated cursor of one small size.
void exerciseFrames(const QString& path, const Palette& palette)
{
    imaging::FrameLimits limits;
    limits.maxFrames = 8;
    limits.maxTotalPixels = kMaxDrawnPixels;
    const std::vector<imaging::Frame> frames = imaging::loadFrames(path, limits);
    if (frames.empty())
        return;
    making::CursorFrames cursor;
    cursor.count = static_cast<int>(frames.size());
    cursor.frameAt = [&frames](int index) {
        const imaging::Frame& frame = frames.at(static_cast<std::size_t>(index));
        return making::CursorFrame{imaging::Picture::fromImage(frame.image), frame.delayMs};
    };
    making::IconChoices choices;
    choices.colors = making::ColorCount::Rgba;
    choices.transparent.reset();
    choices.cursor = QPoint(3, 5);
    choices.sizes = {16};
    if (making::makeXcursorFile(cursor, choices, std::nullopt, choices.sizes).isEmpty())
        std::abort();
    if (making::makeAniFile(cursor, choices, std::nullopt, palette).isEmpty())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen"));
    qInstallMessageHandler(quiet);
    static int qtArgc = 1;
    static char* qtArgv[] = {(*argv)[0], nullptr};
    (void)argc;
    static QGuiApplication app(qtArgc, qtArgv);
    imaging::initImaging(app);
    imaging::routeTiffMessages();
    // Qt's readers refuse pictures past 16 MiB here (the program allows far
    // more): a GIF of a few hundred bytes can claim a screen of millions of
    // pixels, and decoding those under the sanitizers brings the rate down to
    // a few inputs a second without reaching any code the small ones do not.
    QImageReader::setAllocationLimit(16);

    static Fixture fixture;
    if (!fixture.directory.isValid()) {
        std::fprintf(stderr, "fuzz_picture: no temporary folder\n");
        std::abort();
    }
    buildPalette(fixture.palette);
    g_fixture = &fixture;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const char* extension = kExtensions[data[0] % kExtensions.size()];
    QString name = QStringLiteral("input");
    if (*extension != '\0')
        name += QLatin1Char('.') + QLatin1String(extension);
    const QString path = g_fixture->directory.filePath(name);
    writeInput(path, data + 1, size - 1);

    try {
        imaging::LoadOptions options;
        if (data[0] & 0x80)
            options.streamAbovePixels = 0;
        const imaging::Picture picture = imaging::loadPicture(path, options);
        if (qint64{picture.width()} * picture.height() <= kMaxDrawnPixels) {
            exercise(picture, g_fixture->palette);
            exerciseFrames(path, g_fixture->palette);
        }
    } catch (const imaging::Failure&) {
        // The loader (or a drawing step) refused the input: the window would
        // stay as it was.
    }
    QFile::remove(path);
    return 0;
}
