// mozario-bench-pngdecode: the floor of a PNG conversion, as `djpeg -outfile
// /dev/null` is for a JPEG. Decodes every row of one PNG file with libpng
// alone, expanded to 8-bit RGBA (palette and grey expanded, tRNS to alpha,
// 16 bits scaled to 8, a filler byte where there is no alpha), each row
// thrown away as soon as it is decoded. Interlaced files are read pass by
// pass, one row at a time, as the converter reads them.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

namespace {

void quiet(png_structp, png_const_charp)
{}

// Returns the number of rows decoded, or -1 when libpng fails.
long decode(std::FILE* file, png_structp png, png_infop info, std::vector<png_byte>& row)
{
    if (setjmp(png_jmpbuf(png)))
        return -1;
    png_init_io(png, file);
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_read_info(png, info);
    const int colorType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (transparency)
        png_set_tRNS_to_alpha(png);
    if (bitDepth == 16)
        png_set_scale_16(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    if (!(colorType & PNG_COLOR_MASK_ALPHA) && !transparency)
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    row.resize(png_get_rowbytes(png, info));
    const png_uint_32 height = png_get_image_height(png, info);
    long rows = 0;
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(png, row.data(), nullptr);
            ++rows;
        }
    }
    png_read_end(png, nullptr);
    return rows;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: mozario-bench-pngdecode FILE.png\n");
        return 2;
    }
    std::FILE* file = std::fopen(argv[1], "rb");
    if (file == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, quiet);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        std::fprintf(stderr, "%s: out of memory\n", argv[1]);
        return 1;
    }
    std::vector<png_byte> row;
    const long rows = decode(file, png, info, row);
    const png_uint_32 width = png_get_image_width(png, info);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    if (rows < 0) {
        std::fprintf(stderr, "%s: not a readable PNG file\n", argv[1]);
        return 1;
    }
    std::printf("%ux%ld\n", static_cast<unsigned>(width), rows);
    return 0;
}
