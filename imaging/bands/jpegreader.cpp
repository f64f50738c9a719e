#include "imaging/bands/jpegreader.h"

#include "imaging/bands/common.h"
#include "imaging/bands/orientation.h"
#include "imaging/bands/rowsink.h"
#include "imaging/colormanage.h"
#include "imaging/failure.h"
#include "imaging/readlimits.h"
#include "imaging/reasons.h"

#include <QByteArray>
#include <QColorSpace>

#include <cstdio>
// jpeglib.h needs FILE and size_t declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace mozario::imaging::detail {

namespace {

// libjpeg reports a failure through error_exit, which must not return: it
// jumps back to the setjmp of the step that called into the library. Each
// step below is a function of its own with nothing to destroy between its
// setjmp and the library's calls.

struct JpegError {
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
    DecodeFailure failure = DecodeFailure::None;
};

struct Jpeg {
    jpeg_decompress_struct info{};
    JpegError error;
    bool created = false;
    ~Jpeg()
    {
        if (created)
            jpeg_destroy_decompress(&info);
    }
};

[[noreturn]] void jpegErrorExit(j_common_ptr info)
{
    auto* error = reinterpret_cast<JpegError*>(info->err);
    error->failure = info->err->msg_code == JERR_OUT_OF_MEMORY ? DecodeFailure::Memory : DecodeFailure::Data;
    std::longjmp(error->jump, 1);
}

// Warnings are passed over, as Qt's reader does, except the end of the file
// before the end of the picture: the library would fill the rest with grey.
void jpegMessage(j_common_ptr info, int level)
{
    auto* error = reinterpret_cast<JpegError*>(info->err);
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) {
        error->failure = DecodeFailure::CutOff;
        std::longjmp(error->jump, 1);
    }
}

// The error manager that jumps back on a failure; `message` takes the
// warnings.
void setErrorManager(Jpeg* jpeg, void (*message)(j_common_ptr, int))
{
    jpeg->info.err = jpeg_std_error(&jpeg->error.manager);
    jpeg->error.manager.error_exit = jpegErrorExit;
    jpeg->error.manager.emit_message = message;
}

// The file's source: the file read 64 KiB at a time. libjpeg-turbo decodes
// an MCU by its fast path only while the buffer holds the most that the MCU
// could take (3 KB for 4:2:0 colour), so a large buffer keeps it there (with
// the 4 KB buffer of libjpeg's stdio source, most MCUs take the slow path).
// At the file's end it does what the stdio source does: an empty file is an
// error, and the end before the picture's is a warning (JWRN_JPEG_EOF) and
// an end-of-image marker.
struct FileSource {
    static constexpr std::size_t kBufferBytes = std::size_t{64} << 10;
    jpeg_source_mgr manager{};
    int descriptor = -1;
    bool startOfFile = true;
    std::unique_ptr<JOCTET[]> buffer{new JOCTET[kBufferBytes]};
};

void fileSourceInit(j_decompress_ptr info)
{
    reinterpret_cast<FileSource*>(info->src)->startOfFile = true;
}

boolean fileSourceFill(j_decompress_ptr info)
{
    auto* source = reinterpret_cast<FileSource*>(info->src);
    ssize_t read = 0;
    do {
        read = ::read(source->descriptor, source->buffer.get(), FileSource::kBufferBytes);
    } while (read < 0 && errno == EINTR);
    if (read <= 0) {
        if (source->startOfFile)
            ERREXIT(info, JERR_INPUT_EMPTY);
        WARNMS(info, JWRN_JPEG_EOF);
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        read = 2;
    }
    source->manager.next_input_byte = source->buffer.get();
    source->manager.bytes_in_buffer = static_cast<std::size_t>(read);
    source->startOfFile = false;
    return TRUE;
}

void sourceSkip(j_decompress_ptr info, long count);
void sourceTerm(j_decompress_ptr)
{}

// `manager` as the decompressor's source, filled by `fill`, through which
// skipped bytes are read too.
void setSource(Jpeg* jpeg, jpeg_source_mgr& manager, void (*init)(j_decompress_ptr), boolean (*fill)(j_decompress_ptr))
{
    manager.init_source = init;
    manager.fill_input_buffer = fill;
    manager.skip_input_data = sourceSkip;
    manager.resync_to_restart = jpeg_resync_to_restart;
    manager.term_source = sourceTerm;
    jpeg->info.src = &manager;
}

bool jpegReadHeader(Jpeg* jpeg, FileSource* source)
{
    setErrorManager(jpeg, jpegMessage);
    if (setjmp(jpeg->error.jump))
        return false;
    jpeg_create_decompress(&jpeg->info);
    jpeg->created = true;
    setSource(jpeg, source->manager, fileSourceInit, fileSourceFill);
    jpeg_save_markers(&jpeg->info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&jpeg->info, JPEG_APP0 + 2, 0xFFFF); // the ICC profile
    jpeg_read_header(&jpeg->info, TRUE);
    return true;
}

bool jpegStart(Jpeg* jpeg)
{
    if (setjmp(jpeg->error.jump))
        return false;
    jpeg_start_decompress(&jpeg->info);
    return true;
}

bool jpegReadRows(Jpeg* jpeg, JSAMPROW* rows, int count)
{
    if (setjmp(jpeg->error.jump))
        return false;
    int done = 0;
    while (done < count) {
        const JDIMENSION read = jpeg_read_scanlines(&jpeg->info, rows + done, static_cast<JDIMENSION>(count - done));
        if (read == 0)
            return false;
        done += static_cast<int>(read);
    }
    return true;
}

bool jpegFinish(Jpeg* jpeg)
{
    if (setjmp(jpeg->error.jump))
        return false;
    jpeg_finish_decompress(&jpeg->info);
    return true;
}

[[noreturn]] void failJpeg(const Jpeg& jpeg)
{
    failDecoding(jpeg.error.failure);
}

// The colour space of the file's embedded ICC profile (APP2 markers), as
// Qt's reader takes it; none without a profile.
QColorSpace jpegColorSpace(jpeg_decompress_struct& info)
{
    JOCTET* profile = nullptr;
    unsigned int length = 0;
    if (!jpeg_read_icc_profile(&info, &profile, &length) || profile == nullptr)
        return {};
    const QByteArray bytes(reinterpret_cast<const char*>(profile), static_cast<qsizetype>(length));
    std::free(profile);
    return QColorSpace::fromIccProfile(bytes);
}

// The header's source: the device read a buffer at a time; at its end, an
// end-of-image marker, with no warning (as Qt's reader's source does).
struct DeviceSource {
    jpeg_source_mgr manager{};
    QIODevice* device = nullptr;
    std::array<JOCTET, 4096> buffer{};
};

void sourceInit(j_decompress_ptr)
{}

boolean sourceFill(j_decompress_ptr info)
{
    auto* source = reinterpret_cast<DeviceSource*>(info->src);
    qint64 read = source->device->read(reinterpret_cast<char*>(source->buffer.data()),
                                       static_cast<qint64>(source->buffer.size()));
    if (read <= 0) {
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        read = 2;
    }
    source->manager.next_input_byte = source->buffer.data();
    source->manager.bytes_in_buffer = static_cast<std::size_t>(read);
    return TRUE;
}

// Skips `count` bytes through the manager's own fill_input_buffer.
void sourceSkip(j_decompress_ptr info, long count)
{
    jpeg_source_mgr& manager = *info->src;
    while (count > static_cast<long>(manager.bytes_in_buffer)) {
        count -= static_cast<long>(manager.bytes_in_buffer);
        manager.fill_input_buffer(info);
    }
    if (count > 0) {
        manager.next_input_byte += count;
        manager.bytes_in_buffer -= static_cast<std::size_t>(count);
    }
}

void ignoreMessage(j_common_ptr, int)
{}

// The header read alone (no setjmp in a function with objects to destroy).
bool jpegHeaderOnly(Jpeg* jpeg, DeviceSource* source)
{
    setErrorManager(jpeg, ignoreMessage);
    if (setjmp(jpeg->error.jump))
        return false;
    jpeg_create_decompress(&jpeg->info);
    jpeg->created = true;
    setSource(jpeg, source->manager, sourceInit, sourceFill);
    jpeg_read_header(&jpeg->info, TRUE);
    jpeg_calc_output_dimensions(&jpeg->info);
    return true;
}

} // namespace

QSize jpegHeaderSize(QIODevice& device)
{
    auto jpeg = std::make_unique<Jpeg>();
    auto source = std::make_unique<DeviceSource>();
    source->device = &device;
    if (!jpegHeaderOnly(jpeg.get(), source.get()))
        return {};
    return {static_cast<int>(jpeg->info.output_width), static_cast<int>(jpeg->info.output_height)};
}

std::optional<StreamedPicture> streamJpeg(const QString& path, const LoadOptions& options)
{
    const StdioFile file = openFile(path);
    auto source = std::make_unique<FileSource>();
    source->descriptor = ::fileno(file.get());
    auto jpeg = std::make_unique<Jpeg>();
    if (!jpegReadHeader(jpeg.get(), source.get()))
        failJpeg(*jpeg);
    jpeg_decompress_struct& info = jpeg->info;
    const QSize stored(static_cast<int>(info.image_width), static_cast<int>(info.image_height));
    if (tooLarge(stored))
        fail(tooLargeReason());
    if (!largeEnoughForBands(stored, options))
        return std::nullopt;
    // The colour spaces Qt's reader takes; it refuses the rest itself.
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    if (!cmyk && info.jpeg_color_space != JCS_GRAYSCALE && info.jpeg_color_space != JCS_YCbCr
        && info.jpeg_color_space != JCS_RGB)
        return std::nullopt;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;

    int orientation = 1;
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker != nullptr; marker = marker->next) {
        if (marker->marker == JPEG_APP0 + 1 && marker->data_length >= 6
            && std::memcmp(marker->data, "Exif\0\0", 6) == 0) {
            orientation = exifOrientation(marker->data, marker->data_length);
            break;
        }
    }

    // Every pixel comes out opaque (BGRA with an alpha of 255, or CMYK made
    // into opaque RGB below).
    RowSink sink(stored, orientation, options, {}, transformToSrgb(jpegColorSpace(info)), true);
    if (!jpegStart(jpeg.get()))
        failJpeg(*jpeg);
    if (info.output_width != info.image_width || info.output_height != info.image_height || info.output_components != 4)
        fail(unreadableReason());

    std::vector<JSAMPROW> rows(static_cast<std::size_t>(sink.bandRows()));
    for (int y = 0; y < stored.height();) {
        Band& band = sink.take();
        band.width = stored.width();
        band.firstRow = y;
        band.rowStep = 1;
        band.layout = {};
        band.rows = std::min(sink.bandRows(), stored.height() - y);
        for (int i = 0; i < band.rows; ++i)
            rows[static_cast<std::size_t>(i)] = reinterpret_cast<JSAMPROW>(band.row(i));
        if (!jpegReadRows(jpeg.get(), rows.data(), band.rows))
            failJpeg(*jpeg);
        if (cmyk) {
            // As Qt's reader does: inverted CMYK as Adobe writes it, each
            // colour scaled by K.
            for (int i = 0; i < band.rows; ++i) {
                QRgb* row = band.row(i);
                for (int x = 0; x < band.width; ++x) {
                    const auto* in = reinterpret_cast<const unsigned char*>(row + x);
                    const int k = in[3];
                    row[x] = qRgb(k * in[0] / 255, k * in[1] / 255, k * in[2] / 255);
                }
            }
        }
        y += band.rows;
        sink.submit(band);
    }
    if (!jpegFinish(jpeg.get()))
        failJpeg(*jpeg);
    return sink.finish();
}

} // namespace mozario::imaging::detail
