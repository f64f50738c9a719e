#include "imaging/bands/pngreader.h"

#include "imaging/bands/common.h"
#include "imaging/bands/pngcolorspace.h"
#include "imaging/bands/pngsource.h"
#include "imaging/bands/rowsink.h"
#include "imaging/colormanage.h"
#include "imaging/decodermessages.h"
#include "imaging/failure.h"
#include "imaging/readlimits.h"
#include "imaging/resample.h"

#include <png.h>

#include <QSysInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace mozario::imaging::detail {

namespace {

// libpng reports a failure by jumping to png_jmpbuf: each step is a function
// of its own with nothing to destroy between its setjmp and the library's
// calls. Its messages are not the program's output: what went wrong is told
// by the reason (failDecoding).

struct Png {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::FILE* file = nullptr;
    PngSource* source = nullptr; // where the file is read from, if not straight through `file`
    DecodeFailure failure = DecodeFailure::None;
    ~Png()
    {
        if (png != nullptr)
            png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    }
};

// libpng's warnings (a colour profile it refuses, a chunk out of place) are
// the decoders' messages, shown only when they are asked for.
void pngWarning(png_structp, png_const_charp message)
{
    qCWarning(decoderCategory(), "libpng warning: %s", message);
}

[[noreturn]] void pngError(png_structp p, png_const_charp message)
{
    auto* png = static_cast<Png*>(png_get_error_ptr(p));
    const bool ended = png->source != nullptr ? png->source->ended() : std::feof(png->file) != 0;
    if (png->source != nullptr && png->source->crcFailed())
        png->failure = DecodeFailure::Data; // where libpng checking the CRC would have stopped
    else if (std::strstr(message, "memory") != nullptr)
        png->failure = DecodeFailure::Memory; // "Out of memory", "Insufficient memory"
    else if (ended || std::strcmp(message, "Not enough image data") == 0)
        png->failure = DecodeFailure::CutOff; // the file or its image data ends too soon
    else
        png->failure = DecodeFailure::Data;
    png_longjmp(p, 1);
}

[[noreturn]] void failPng(const Png& png)
{
    failDecoding(png.failure == DecodeFailure::None ? DecodeFailure::Data : png.failure);
}

void readFromSource(png_structp p, png_bytep data, std::size_t length)
{
    if (static_cast<PngSource*>(png_get_io_ptr(p))->read(data, length) != length)
        png_error(p, "Read Error");
}

bool pngReadHeader(Png* png)
{
    if (setjmp(png_jmpbuf(png->png)))
        return false;
    if (png->source != nullptr)
        png_set_read_fn(png->png, png->source, readFromSource);
    else
        png_init_io(png->png, png->file);
    png_read_info(png->png, png->info);
    return true;
}

// Rows of any PNG as 8-bit BGRA (ARGB32 in memory; with `rgba`, 8-bit RGBA,
// as the file has them, without libpng's pass that swaps red and blue) or,
// with `deep`, as 16-bit RGBA in the machine's order (RGBA64). `passes`:
// with `whole`, the interlaced passes are put together by libpng.
bool pngSetUp(Png* png, bool deep, bool whole, bool rgba = false)
{
    if (setjmp(png_jmpbuf(png->png)))
        return false;
    png_structp p = png->png;
    png_infop info = png->info;
    const int colorType = png_get_color_type(p, info);
    const int bitDepth = png_get_bit_depth(p, info);
    const bool transparency = png_get_valid(p, info, PNG_INFO_tRNS) != 0;
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(p);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(p);
    if (transparency)
        png_set_tRNS_to_alpha(p);
    if (bitDepth == 16 && !deep)
        png_set_scale_16(p);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(p);
    if (!(colorType & PNG_COLOR_MASK_ALPHA) && !transparency)
        png_set_filler(p, deep ? 0xFFFF : 0xFF, PNG_FILLER_AFTER);
    if (deep) {
        if (QSysInfo::ByteOrder == QSysInfo::LittleEndian)
            png_set_swap(p);
    } else if (!rgba) {
        png_set_bgr(p);
    }
    if (whole)
        png_set_interlace_handling(p);
    png_read_update_info(p, info);
    return true;
}

bool pngReadRows(Png* png, png_bytep* rows, int count)
{
    if (setjmp(png_jmpbuf(png->png)))
        return false;
    for (int i = 0; i < count; ++i)
        png_read_row(png->png, rows[i], nullptr);
    return true;
}

bool pngReadImage(Png* png, png_bytep* rows)
{
    if (setjmp(png_jmpbuf(png->png)))
        return false;
    png_read_image(png->png, rows);
    return true;
}

bool pngFinish(Png* png)
{
    if (setjmp(png_jmpbuf(png->png)))
        return false;
    png_read_end(png->png, nullptr);
    return true;
}

// Where the pixels of a row of an interlaced file's pass lie across the full
// row.
RowLayout passLayout(int pass) noexcept
{
    return {PNG_PASS_START_COL(pass), PNG_PASS_COL_OFFSET(pass)};
}

// The whole picture: 8-bit files as ARGB32, 16-bit ones as RGBA64, in sRGB
// (converted at their own depth) from `space`, the file's colour space.
QImage readWholePng(Png& png, QSize stored, bool deep, const QColorSpace& space)
{
    if (!pngSetUp(&png, deep, true))
        failPng(png);
    if (png_get_rowbytes(png.png, png.info) != static_cast<std::size_t>(stored.width()) * (deep ? 8 : 4))
        failPng(png);
    QImage image(stored, deep ? QImage::Format_RGBA64 : QImage::Format_ARGB32);
    if (image.isNull())
        throw std::bad_alloc();
    std::vector<png_bytep> rows(static_cast<std::size_t>(stored.height()));
    for (int y = 0; y < stored.height(); ++y)
        rows[static_cast<std::size_t>(y)] = image.scanLine(y);
    if (!pngReadImage(&png, rows.data()) || !pngFinish(&png))
        failPng(png);
    image.setColorSpace(space);
    return toSrgb(std::move(image));
}

// libpng set up to read `file` (png.file), its header read and the size it
// claims checked against the loader's limit.
QSize startPng(Png& png)
{
    png.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &png, pngError, pngWarning);
    if (png.png == nullptr)
        throw std::bad_alloc();
    png.info = png_create_info_struct(png.png);
    if (png.info == nullptr)
        throw std::bad_alloc();
    // The size guard is the loader's own.
    png_set_user_limits(png.png, 0x7fffffff, 0x7fffffff);
    if (!pngReadHeader(&png))
        failPng(png);
    const QSize stored(static_cast<int>(png_get_image_width(png.png, png.info)),
                       static_cast<int>(png_get_image_height(png.png, png.info)));
    if (tooLarge(stored))
        fail(tooLargeReason());
    if (stored.isEmpty())
        failPng(png);
    return stored;
}

} // namespace

QImage decodePng(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        failDecoding(DecodeFailure::CutOff);
    // Read only: the buffer is never written through the stream.
    const StdioFile file(
        ::fmemopen(const_cast<char*>(bytes.constData()), static_cast<std::size_t>(bytes.size()), "rb"));
    if (!file)
        throw std::bad_alloc();
    Png png;
    png.file = file.get();
    const QSize stored = startPng(png);
    return readWholePng(png, stored, png_get_bit_depth(png.png, png.info) == 16, pngColorSpace(png.png, png.info));
}

std::optional<StreamedPicture> streamPng(const QString& path, const LoadOptions& options)
{
    const StdioFile file = openFile(path);
    struct stat info {};
    const int descriptor = ::fileno(file.get());
    PngSource source(descriptor, ::fstat(descriptor, &info) == 0 ? static_cast<std::size_t>(info.st_size) : 0);
    Png png;
    png.file = file.get();
    png.source = &source;
    const QSize stored = startPng(png);
    const bool sixteenBits = png_get_bit_depth(png.png, png.info) == 16;
    if (!largeEnoughForBands(stored, options)) {
        StreamedPicture picture;
        picture.topLeft = readWholePng(png, stored, sixteenBits, pngColorSpace(png.png, png.info));
        picture.size = stored;
        picture.whole = true;
        return picture;
    }

    const bool interlaced = png_get_interlace_type(png.png, png.info) == PNG_INTERLACE_ADAM7;
    // 16-bit rows with a colour space are converted at 16 bits as they are
    // decoded, and only then made 8-bit.
    std::optional<QColorTransform> toSrgb = transformToSrgb(pngColorSpace(png.png, png.info));
    const bool deep = sixteenBits && toSrgb;
    // A file without alpha or tRNS gets a filler of full alpha (pngSetUp).
    const bool opaque = (png_get_color_type(png.png, png.info) & PNG_COLOR_MASK_ALPHA) == 0
        && png_get_valid(png.png, png.info, PNG_INFO_tRNS) == 0;
    // 8-bit rows in sRGB are filtered as the file has them (RGBA); a colour
    // transform takes ARGB32.
    const bool rgba = !deep && !toSrgb && QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    if (!pngSetUp(&png, deep, false, rgba))
        failPng(png);
    if (png_get_rowbytes(png.png, png.info) != static_cast<std::size_t>(stored.width()) * (deep ? 8 : 4))
        failPng(png);
    // From the image data on, the file is read ahead and the critical
    // chunks' CRCs are checked by the source (pngsource.h), off this thread.
    if (decodingThreads(options) > 1)
        source.readAhead();
    png_set_crc_action(png.png, PNG_CRC_QUIET_USE, PNG_CRC_NO_CHANGE);
    const auto failIfCrcFailed = [&source] {
        if (source.crcFailed())
            failDecoding(DecodeFailure::Data);
    };

    std::vector<RowLayout> passLayouts;
    if (interlaced) {
        for (int pass = 0; pass < 7; ++pass)
            passLayouts.push_back(passLayout(pass));
    }
    RowSink sink(stored, 1, options, passLayouts, deep ? std::nullopt : toSrgb, opaque,
                 rgba ? PixelOrder::Rgba8888 : PixelOrder::Argb32);
    std::vector<png_bytep> rows(static_cast<std::size_t>(sink.bandRows()));
    QImage deepRows;
    if (deep) {
        deepRows = QImage(stored.width(), sink.bandRows(), QImage::Format_RGBA64);
        if (deepRows.isNull())
            throw std::bad_alloc();
    }
    const int passes = interlaced ? 7 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const int width = interlaced ? static_cast<int>(PNG_PASS_COLS(stored.width(), pass)) : stored.width();
        const int height = interlaced ? static_cast<int>(PNG_PASS_ROWS(stored.height(), pass)) : stored.height();
        if (width == 0 || height == 0)
            continue; // libpng skips empty passes
        const RowLayout layout = interlaced ? passLayout(pass) : RowLayout{};
        const int firstRow = interlaced ? PNG_PASS_START_ROW(pass) : 0;
        const int rowStep = interlaced ? PNG_PASS_ROW_OFFSET(pass) : 1;
        for (int j = 0; j < height;) {
            Band& band = sink.take();
            band.width = width;
            band.layout = layout;
            band.firstRow = firstRow + j * rowStep;
            band.rowStep = rowStep;
            band.rows = std::min(sink.bandRows(), height - j);
            for (int i = 0; i < band.rows; ++i)
                rows[static_cast<std::size_t>(i)]
                    = deep ? deepRows.scanLine(i) : reinterpret_cast<png_bytep>(band.row(i));
            if (!pngReadRows(&png, rows.data(), band.rows))
                failPng(png);
            failIfCrcFailed();
            if (deep) {
                QImage decoded(deepRows.scanLine(0), width, band.rows, deepRows.bytesPerLine(), QImage::Format_RGBA64);
                decoded.applyColorTransform(*toSrgb);
                const QImage narrow = decoded.convertToFormat(QImage::Format_ARGB32);
                if (narrow.isNull())
                    throw std::bad_alloc();
                for (int i = 0; i < band.rows; ++i)
                    std::memcpy(band.row(i), narrow.constScanLine(i), static_cast<std::size_t>(width) * 4);
            }
            j += band.rows;
            sink.submit(band);
        }
    }
    if (!pngFinish(&png))
        failPng(png);
    failIfCrcFailed();
    return sink.finish();
}

} // namespace mozario::imaging::detail
