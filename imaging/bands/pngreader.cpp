#include "imaging/bands/pngreader.h"

#include "imaging/bands/common.h"
#include "imaging/bands/pngcolorspace.h"
#include "imaging/bands/rowsink.h"
#include "imaging/colormanage.h"
#include "imaging/error.h"
#include "imaging/resample.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <new>
#include <vector>

namespace mozario::imaging::detail {

namespace {

// libpng reports a failure by jumping to png_jmpbuf: each step is a function
// of its own with nothing to destroy between its setjmp and the library's
// calls.

struct Png {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~Png()
    {
        if (png != nullptr)
            png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    }
};

void pngWarning(png_structp, png_const_charp) {}

bool pngReadHeader(Png* png, std::FILE* file)
{
    if (setjmp(png_jmpbuf(png->png)))
        return false;
    png_init_io(png->png, file);
    png_read_info(png->png, png->info);
    return true;
}

// 8-bit BGRA rows (ARGB32 in memory) of any PNG.
bool pngSetUp(Png* png)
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
    if (bitDepth == 16)
        png_set_scale_16(p);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(p);
    if (!(colorType & PNG_COLOR_MASK_ALPHA) && !transparency)
        png_set_filler(p, 0xFF, PNG_FILLER_AFTER);
    png_set_bgr(p);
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

} // namespace

std::optional<StreamedPicture> streamPng(const QString& path, const LoadOptions& options)
{
    const StdioFile file = openFile(path);
    Png png;
    png.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, pngWarning);
    if (png.png == nullptr)
        throw std::bad_alloc();
    png.info = png_create_info_struct(png.png);
    if (png.info == nullptr)
        throw std::bad_alloc();
    // The size guard is the loader's own.
    png_set_user_limits(png.png, 0x7fffffff, 0x7fffffff);
    if (!pngReadHeader(&png, file.get()))
        fail(unreadableReason());
    const QSize stored(static_cast<int>(png_get_image_width(png.png, png.info)),
                       static_cast<int>(png_get_image_height(png.png, png.info)));
    if (tooLarge(stored))
        fail(tooLargeReason());
    if (!largeEnoughForBands(stored, options))
        return std::nullopt;
    const bool interlaced = png_get_interlace_type(png.png, png.info) == PNG_INTERLACE_ADAM7;
    if (!pngSetUp(&png))
        fail(unreadableReason());
    if (png_get_rowbytes(png.png, png.info) != static_cast<std::size_t>(stored.width()) * 4)
        fail(unreadableReason());

    std::vector<RowLayout> passLayouts;
    if (interlaced) {
        for (int pass = 0; pass < 7; ++pass)
            passLayouts.push_back(passLayout(pass));
    }
    RowSink sink(stored, 1, options, passLayouts, transformToSrgb(pngColorSpace(path)));
    std::vector<png_bytep> rows(static_cast<std::size_t>(sink.bandRows()));
    const int passes = interlaced ? 7 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const int width = interlaced ? static_cast<int>(PNG_PASS_COLS(stored.width(), pass)) : stored.width();
        const int height = interlaced ? static_cast<int>(PNG_PASS_ROWS(stored.height(), pass)) : stored.height();
        if (width == 0 || height == 0)
            continue;   // libpng skips empty passes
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
                rows[static_cast<std::size_t>(i)] = reinterpret_cast<png_bytep>(band.row(i));
            if (!pngReadRows(&png, rows.data(), band.rows))
                fail(unreadableReason());
            j += band.rows;
            sink.submit(band);
        }
    }
    if (!pngFinish(&png))
        fail(unreadableReason());
    return sink.finish();
}

} // namespace mozario::imaging::detail
