#include "imaging/bands/streaming.h"

#include "imaging/bytes.h"
#include "imaging/colormanage.h"
#include "imaging/error.h"
#include "imaging/loader.h"
#include "imaging/resample.h"

#include <QBuffer>
#include <QColorSpace>
#include <QColorTransform>
#include <QCoreApplication>
#include <QFile>
#include <QImageReader>

#include <cstdio>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>
#include <jerror.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <utility>

namespace mozario::imaging::detail {

namespace {

// The reasons the usual path gives for the same files.
QString unreadableReason()
{
    return QStringLiteral(u"画像を読めません: ")
           + QCoreApplication::translate("QImageReader", "Unable to read image data");
}

QString cutOffReason()
{
    return QStringLiteral(u"ファイルが途中で切れています");
}

// Orientation (the EXIF values 1..8): how a stored pixel is shown.

bool swapsAxes(int orientation) noexcept
{
    return orientation >= 5 && orientation <= 8;
}

QSize shownSize(QSize stored, int orientation) noexcept
{
    return swapsAxes(orientation) ? stored.transposed() : stored;
}

// The stored pixel shown at (x, y).
QPoint storedPoint(int x, int y, QSize stored, int orientation) noexcept
{
    const int w = stored.width();
    const int h = stored.height();
    switch (orientation) {
    case 2: return {w - 1 - x, y};
    case 3: return {w - 1 - x, h - 1 - y};
    case 4: return {x, h - 1 - y};
    case 5: return {y, x};
    case 6: return {y, h - 1 - x};
    case 7: return {w - 1 - y, h - 1 - x};
    case 8: return {w - 1 - y, x};
    default: return {x, y};
    }
}

Mirror storedMirror(int orientation) noexcept
{
    return {orientation == 2 || orientation == 3 || orientation == 7 || orientation == 8,
            orientation == 3 || orientation == 4 || orientation == 6 || orientation == 7};
}

// `stored` as shown.
QImage shown(const QImage& stored, int orientation)
{
    if (orientation <= 1 || orientation > 8)
        return stored;
    const QSize size = shownSize(stored.size(), orientation);
    QImage result(size, QImage::Format_ARGB32);
    if (result.isNull())
        throw std::bad_alloc();
    for (int y = 0; y < size.height(); ++y) {
        auto* out = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const QPoint from = storedPoint(x, y, stored.size(), orientation);
            out[x] = reinterpret_cast<const QRgb*>(stored.constScanLine(from.y()))[from.x()];
        }
    }
    return result;
}

// The stored pixels that the shown rectangle (0, 0, region) shows.
QRect storedRegion(QSize region, QSize stored, int orientation)
{
    const QPoint a = storedPoint(0, 0, stored, orientation);
    const QPoint b = storedPoint(region.width() - 1, region.height() - 1, stored, orientation);
    return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                 QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

// The orientation in a JPEG's EXIF block (the APP1 "Exif" marker's first
// image directory); 1 when there is none.
int exifOrientation(const unsigned char* data, std::size_t size)
{
    if (size < 14 || std::memcmp(data, "Exif\0\0", 6) != 0)
        return 1;
    const unsigned char* tiff = data + 6;
    const std::size_t length = size - 6;
    const bool little = tiff[0] == 'I' && tiff[1] == 'I';
    if (!little && !(tiff[0] == 'M' && tiff[1] == 'M'))
        return 1;
    auto u16 = [little](const unsigned char* p) { return little ? le16(p) : be16(p); };
    auto u32 = [little](const unsigned char* p) { return little ? le32(p) : be32(p); };
    const std::size_t directory = u32(tiff + 4);
    if (directory > length || length - directory < 2)
        return 1;
    const std::size_t entries = u16(tiff + directory);
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t at = directory + 2 + i * 12;
        if (at + 12 > length)
            return 1;
        if (u16(tiff + at) == 0x0112) {
            const int value = static_cast<int>(u16(tiff + at + 8));
            return value >= 1 && value <= 8 ? value : 1;
        }
    }
    return 1;
}

// One stretch being made.
struct Stretch {
    std::unique_ptr<StretchPlan> plan;
    std::unique_ptr<QImage> target;   // where the accumulator writes: it must not move
    std::unique_ptr<StretchAccumulator> accumulator;
};

// A band of decoded rows on its way through the stretches.
struct Band {
    std::vector<QRgb> pixels;
    std::vector<std::vector<double>> filtered;   // per stretch
    int rows = 0;
    int width = 0;       // pixels in each row
    int firstRow = 0;    // the source row of the band's first row
    int rowStep = 1;
    RowLayout layout;
    std::uint64_t sequence = 0;

    QRgb* row(int i) noexcept { return pixels.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(width); }
};

// The decoding thread fills bands; the workers filter them across, each for
// every stretch, and add them into the accumulators strictly in the order
// they were decoded, so that the sums (and so the pixels) are the same for any
// number of workers. With no workers the decoding thread does it all.
class RowPipeline {
public:
    // `prepare` runs on each band before it is filtered, on whichever thread
    // filters it (bands may be prepared in any order).
    RowPipeline(std::vector<Stretch>& stretches, int rowWidth, int bandRows, int workers,
                std::function<void(Band&)> prepare)
        : m_stretches(stretches), m_prepare(std::move(prepare))
    {
        const int bandCount = workers == 0 ? 1 : workers + 2;
        m_bands.resize(static_cast<std::size_t>(bandCount));
        for (Band& band : m_bands) {
            band.pixels.resize(static_cast<std::size_t>(rowWidth) * static_cast<std::size_t>(bandRows));
            for (const Stretch& stretch : stretches)
                band.filtered.emplace_back(stretch.plan->filteredSize() * static_cast<std::size_t>(bandRows));
            m_free.push_back(&band);
        }
        m_bandRows = bandRows;
        for (int i = 0; i < workers; ++i)
            m_workers.emplace_back([this] { work(); });
    }

    ~RowPipeline()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_closing = true;
        }
        m_changed.notify_all();
        for (std::thread& worker : m_workers)
            worker.join();
    }

    RowPipeline(const RowPipeline&) = delete;
    RowPipeline& operator=(const RowPipeline&) = delete;

    int bandRows() const noexcept { return m_bandRows; }

    // A free band to fill; rethrows what went wrong in a worker.
    Band& take()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_free.empty() || m_failure; });
        if (m_failure)
            std::rethrow_exception(m_failure);
        Band* band = m_free.front();
        m_free.pop_front();
        return *band;
    }

    void submit(Band& band)
    {
        band.sequence = m_submitted++;
        if (m_workers.empty()) {
            m_prepare(band);
            filter(band);
            add(band);
            m_added = m_submitted;
            m_free.push_back(&band);
            return;
        }
        {
            const std::lock_guard lock(m_mutex);
            m_queue.push_back(&band);
        }
        m_changed.notify_all();
    }

    // Waits for every band and writes the stretches' last rows.
    void finish()
    {
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_added == m_submitted || m_failure; });
            if (m_failure)
                std::rethrow_exception(m_failure);
        }
        for (Stretch& stretch : m_stretches)
            stretch.accumulator->finish();
    }

private:
    void filter(Band& band)
    {
        for (std::size_t s = 0; s < m_stretches.size(); ++s) {
            const StretchPlan& plan = *m_stretches[s].plan;
            const std::size_t size = plan.filteredSize();
            for (int i = 0; i < band.rows; ++i)
                plan.filterRow(band.row(i), band.filtered[s].data() + static_cast<std::size_t>(i) * size, band.layout);
        }
    }

    void add(Band& band)
    {
        for (std::size_t s = 0; s < m_stretches.size(); ++s) {
            const std::size_t size = m_stretches[s].plan->filteredSize();
            for (int i = 0; i < band.rows; ++i)
                m_stretches[s].accumulator->addRow(band.firstRow + i * band.rowStep, band.row(i),
                                                   band.filtered[s].data() + static_cast<std::size_t>(i) * size,
                                                   band.layout);
        }
    }

    void work()
    {
        for (;;) {
            Band* band = nullptr;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [this] { return !m_queue.empty() || m_closing || m_failure; });
                if (m_failure || m_queue.empty())
                    return;
                band = m_queue.front();
                m_queue.pop_front();
            }
            try {
                m_prepare(*band);
                filter(*band);
                {
                    std::unique_lock lock(m_mutex);
                    m_changed.wait(lock, [&] { return m_added == band->sequence || m_failure || m_closing; });
                    if (m_failure || m_added != band->sequence)
                        return;
                }
                add(*band);
                {
                    const std::lock_guard lock(m_mutex);
                    ++m_added;
                    m_free.push_back(band);
                }
                m_changed.notify_all();
            } catch (...) {
                {
                    const std::lock_guard lock(m_mutex);
                    m_failure = std::current_exception();
                }
                m_changed.notify_all();
                return;
            }
        }
    }

    std::vector<Stretch>& m_stretches;
    std::function<void(Band&)> m_prepare;
    std::deque<Band> m_bands;
    int m_bandRows = 1;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Band*> m_free;
    std::deque<Band*> m_queue;
    std::uint64_t m_submitted = 0;   // by the decoding thread only
    std::uint64_t m_added = 0;
    bool m_closing = false;
    std::exception_ptr m_failure;
    std::vector<std::thread> m_workers;
};

// What both readers share once a file's header is read: the stretches, the
// region kept, the pipeline, and the rows' way into them.
class RowSink {
public:
    // `toSrgb`: the transform of the file's colour space to sRGB, if its
    // pixels are not sRGB already.
    RowSink(QSize stored, int orientation, const StreamRequest& request, bool interlaced,
            std::optional<QColorTransform> toSrgb)
        : m_stored(stored), m_orientation(orientation), m_toSrgb(std::move(toSrgb))
    {
        const QSize size = shownSize(stored, orientation);
        const QSize region = request.topLeft.boundedTo(size);
        m_whole = region == size;
        m_region = storedRegion(region.expandedTo(QSize(1, 1)), stored, orientation);
        if (region.isEmpty())
            m_region = QRect();
        m_kept = QImage(m_region.size(), QImage::Format_ARGB32);
        if (!m_region.isEmpty() && m_kept.isNull())
            throw std::bad_alloc();
        // Bands are prepared on several threads: the rows are reached through
        // the bits, never through a call that might detach the image.
        m_keptBits = m_kept.isNull() ? nullptr : m_kept.bits();
        m_keptStride = m_kept.bytesPerLine();

        std::vector<RowLayout> layouts;
        if (interlaced) {
            for (int pass = 0; pass < 7; ++pass)
                layouts.push_back({PNG_PASS_START_COL(pass), PNG_PASS_COL_OFFSET(pass)});
        }
        if (!m_whole) {
            for (const QSize& wanted : request.stretches) {
                const QSize target = swapsAxes(orientation) ? wanted.transposed() : wanted;
                Stretch stretch;
                stretch.plan = std::make_unique<StretchPlan>(stored.width(), stored.height(), target.width(),
                                                             target.height(), false, layouts,
                                                             storedMirror(orientation));
                stretch.target = std::make_unique<QImage>(target, QImage::Format_ARGB32);
                if (stretch.target->isNull())
                    throw std::bad_alloc();
                stretch.accumulator = std::make_unique<StretchAccumulator>(*stretch.plan, *stretch.target, 0,
                                                                           target.height(), !interlaced);
                m_stretches.push_back(std::move(stretch));
            }
        }

        const auto cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
        const int threads = request.threads > 0 ? request.threads : cores;
        // A few workers keep up with the decoder; each stretch adds work.
        const int workers = m_stretches.empty() || threads <= 1
                                ? 0
                                : std::min({threads - 1, 2 * static_cast<int>(m_stretches.size()) + 2, 8});
        // Bands of about a million bytes.
        const int bandRows = std::clamp((1 << 18) / std::max(1, stored.width()), 1, 64);
        m_pipeline = std::make_unique<RowPipeline>(m_stretches, stored.width(), bandRows, workers,
                                                   [this](Band& band) { prepare(band); });
    }

    int bandRows() const noexcept { return m_pipeline->bandRows(); }

    Band& take() { return m_pipeline->take(); }

    // The band's rows are decoded: on to the pipeline, which prepares them
    // (prepare below) and adds them to the stretches.
    void submit(Band& band) { m_pipeline->submit(band); }

    StreamedPicture finish()
    {
        m_pipeline->finish();
        m_pipeline.reset();
        StreamedPicture picture;
        picture.size = shownSize(m_stored, m_orientation);
        picture.whole = m_whole;
        picture.topLeft = shown(m_kept, m_orientation);
        for (Stretch& stretch : m_stretches)
            picture.stretches.push_back(shown(*stretch.target, m_orientation));
        return picture;
    }

private:
    // The rows in sRGB, as the usual path converts the whole picture, and
    // their part of the region kept.
    void prepare(Band& band)
    {
        if (m_toSrgb) {
            for (int i = 0; i < band.rows; ++i) {
                QImage row(reinterpret_cast<uchar*>(band.row(i)), band.width, 1, QImage::Format_ARGB32);
                applyToSrgb(row, *m_toSrgb);
            }
        }
        for (int i = 0; i < band.rows; ++i) {
            const int y = band.firstRow + i * band.rowStep;
            if (y < m_region.top() || y > m_region.bottom())
                continue;
            const QRgb* in = band.row(i);
            auto* out = reinterpret_cast<QRgb*>(m_keptBits + static_cast<qsizetype>(y - m_region.top()) * m_keptStride);
            for (int k = 0; k < band.width; ++k) {
                const int x = band.layout.first + k * band.layout.step;
                if (x >= m_region.left() && x <= m_region.right())
                    out[x - m_region.left()] = in[k];
            }
        }
    }

    QSize m_stored;
    int m_orientation;
    std::optional<QColorTransform> m_toSrgb;
    bool m_whole = false;
    QRect m_region;
    QImage m_kept;
    uchar* m_keptBits = nullptr;
    qsizetype m_keptStride = 0;
    std::vector<Stretch> m_stretches;
    std::unique_ptr<RowPipeline> m_pipeline;
};

// The file, closed when it goes.
struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File openFile(const QString& path)
{
    File file(std::fopen(QFile::encodeName(path).constData(), "rb"));
    if (!file)
        fail(QStringLiteral(u"ファイルを開けません"));
    return file;
}

// ---- JPEG (libjpeg-turbo) ----
//
// libjpeg reports a failure through error_exit, which must not return: it
// jumps back to the setjmp of the step that called into the library. Each
// step below is a function of its own with nothing to destroy between its
// setjmp and the library's calls.

enum class JpegFailure { None, Data, CutOff, Memory };

struct JpegError {
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
    JpegFailure failure = JpegFailure::None;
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
    error->failure = info->err->msg_code == JERR_OUT_OF_MEMORY ? JpegFailure::Memory : JpegFailure::Data;
    std::longjmp(error->jump, 1);
}

// Warnings are passed over, as Qt's reader does, except the end of the file
// before the end of the picture: the library would fill the rest with grey.
void jpegMessage(j_common_ptr info, int level)
{
    auto* error = reinterpret_cast<JpegError*>(info->err);
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) {
        error->failure = JpegFailure::CutOff;
        std::longjmp(error->jump, 1);
    }
}

bool jpegReadHeader(Jpeg* jpeg, std::FILE* file)
{
    jpeg->info.err = jpeg_std_error(&jpeg->error.manager);
    jpeg->error.manager.error_exit = jpegErrorExit;
    jpeg->error.manager.emit_message = jpegMessage;
    if (setjmp(jpeg->error.jump))
        return false;
    jpeg_create_decompress(&jpeg->info);
    jpeg->created = true;
    jpeg_stdio_src(&jpeg->info, file);
    jpeg_save_markers(&jpeg->info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&jpeg->info, JPEG_APP0 + 2, 0xFFFF);   // the ICC profile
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
    switch (jpeg.error.failure) {
    case JpegFailure::CutOff: fail(cutOffReason());
    case JpegFailure::Memory: throw std::bad_alloc();
    default: fail(unreadableReason());
    }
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

std::optional<StreamedPicture> streamJpeg(const QString& path, const StreamRequest& request)
{
    const File file = openFile(path);
    auto jpeg = std::make_unique<Jpeg>();
    if (!jpegReadHeader(jpeg.get(), file.get()))
        failJpeg(*jpeg);
    jpeg_decompress_struct& info = jpeg->info;
    const QSize stored(static_cast<int>(info.image_width), static_cast<int>(info.image_height));
    if (tooLarge(stored))
        fail(tooLargeReason());
    if (qint64{stored.width()} * stored.height() <= request.streamAbovePixels || stored.isEmpty())
        return std::nullopt;
    // The colour spaces Qt's reader takes; it refuses the rest itself.
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    if (!cmyk && info.jpeg_color_space != JCS_GRAYSCALE && info.jpeg_color_space != JCS_YCbCr
        && info.jpeg_color_space != JCS_RGB)
        return std::nullopt;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;

    int orientation = 1;
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker != nullptr; marker = marker->next) {
        if (marker->marker == JPEG_APP0 + 1 && marker->data_length >= 6 && std::memcmp(marker->data, "Exif\0\0", 6) == 0) {
            orientation = exifOrientation(marker->data, marker->data_length);
            break;
        }
    }

    RowSink sink(stored, orientation, request, false, transformToSrgb(jpegColorSpace(info)));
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

// ---- PNG (libpng) ----
//
// libpng reports a failure by jumping to png_jmpbuf; as above, each step is a
// function of its own.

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

// ---- the colour space of a PNG file ----
//
// Qt's reader makes the colour space from the chunks before the image data
// (iCCP, sRGB, gAMA, cHRM, ...). So that a streamed file converts exactly as
// a file read whole, those very chunks are put around an image of one pixel
// and read by Qt.

void appendChunk(QByteArray& png, const char* type, const QByteArray& data)
{
    const auto length = static_cast<std::uint32_t>(data.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        png.append(static_cast<char>((length >> shift) & 0xFFu));
    QByteArray body(type, 4);
    body.append(data);
    png.append(body);
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(body.constData()), static_cast<uInt>(body.size())));
    for (int shift = 24; shift >= 0; shift -= 8)
        png.append(static_cast<char>((crc >> shift) & 0xFFu));
}

// The samples of a pixel of a PNG colour type; 0 for none.
int channelsOfPngColorType(int colorType) noexcept
{
    switch (colorType) {
    case 0: return 1;   // grey
    case 2: return 3;   // RGB
    case 3: return 1;   // palette index
    case 4: return 2;   // grey and alpha
    case 6: return 4;   // RGBA
    default: return 0;
    }
}

// The chunks before the image data end this far into a file at the most.
constexpr qint64 kMaxPngHeaderBytes = qint64{64} << 20;

QColorSpace pngColorSpace(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray signature = file.read(8);
    if (signature.size() != 8)
        return {};
    QByteArray png = signature;
    bool sawHeader = false;
    QByteArray pixelFormat;   // bit depth, colour type
    while (file.pos() < kMaxPngHeaderBytes) {
        const QByteArray head = file.read(8);
        if (head.size() != 8)
            return {};
        const std::uint32_t length = be32(reinterpret_cast<const unsigned char*>(head.constData()));
        const QByteArray type = head.mid(4, 4);
        if (type == "IDAT" || type == "IEND")
            break;
        if (length > kMaxPngHeaderBytes)
            return {};
        const QByteArray data = file.read(length);
        if (data.size() != static_cast<qsizetype>(length) || file.read(4).size() != 4)
            return {};
        if (type == "IHDR") {
            if (data.size() != 13)
                return {};
            // One pixel, same depth and colour type, not interlaced.
            QByteArray header = QByteArray::fromHex("0000000100000001");
            pixelFormat = data.mid(8, 2);
            header.append(data.mid(8, 4));
            header.append('\0');
            appendChunk(png, "IHDR", header);
            sawHeader = true;
        } else {
            appendChunk(png, type.constData(), data);
        }
    }
    if (!sawHeader)
        return {};
    // The one row: its filter byte and the pixel, all zero (palette index 0,
    // black).
    const int depth = static_cast<unsigned char>(pixelFormat[0]);
    const int channels = channelsOfPngColorType(static_cast<unsigned char>(pixelFormat[1]));
    if (channels == 0)
        return {};
    const QByteArray row(1 + (channels * depth + 7) / 8, '\0');
    uLongf packedSize = compressBound(static_cast<uLong>(row.size()));
    QByteArray packed(static_cast<qsizetype>(packedSize), '\0');
    if (compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(row.constData()),
                 static_cast<uLong>(row.size()))
        != Z_OK)
        return {};
    packed.truncate(static_cast<qsizetype>(packedSize));
    appendChunk(png, "IDAT", packed);
    appendChunk(png, "IEND", {});

    QBuffer buffer(&png);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    return reader.read().colorSpace();
}

std::optional<StreamedPicture> streamPng(const QString& path, const StreamRequest& request)
{
    const File file = openFile(path);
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
    if (qint64{stored.width()} * stored.height() <= request.streamAbovePixels || stored.isEmpty())
        return std::nullopt;
    const bool interlaced = png_get_interlace_type(png.png, png.info) == PNG_INTERLACE_ADAM7;
    if (!pngSetUp(&png))
        fail(unreadableReason());
    if (png_get_rowbytes(png.png, png.info) != static_cast<std::size_t>(stored.width()) * 4)
        fail(unreadableReason());

    RowSink sink(stored, 1, request, interlaced, transformToSrgb(pngColorSpace(path)));
    std::vector<png_bytep> rows(static_cast<std::size_t>(sink.bandRows()));
    const int passes = interlaced ? 7 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const int width = interlaced ? static_cast<int>(PNG_PASS_COLS(stored.width(), pass)) : stored.width();
        const int height = interlaced ? static_cast<int>(PNG_PASS_ROWS(stored.height(), pass)) : stored.height();
        if (width == 0 || height == 0)
            continue;   // libpng skips empty passes
        const RowLayout layout = interlaced ? RowLayout{PNG_PASS_START_COL(pass), PNG_PASS_COL_OFFSET(pass)}
                                            : RowLayout{};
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

} // namespace

bool streamsFormat(const QByteArray& format) noexcept
{
    return format == "jpeg" || format == "jpg" || format == "png";
}

std::optional<StreamedPicture> streamPicture(const QString& path, const QByteArray& format,
                                             const StreamRequest& request)
{
    if (format == "png")
        return streamPng(path, request);
    if (format == "jpeg" || format == "jpg")
        return streamJpeg(path, request);
    return std::nullopt;
}

} // namespace mozario::imaging::detail
