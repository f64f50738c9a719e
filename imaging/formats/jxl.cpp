#include "imaging/formats/jxl.h"
#include "imaging/reasons.h"

#include "imaging/cores.h"
#include "imaging/decodermessages.h"
#include "imaging/failure.h"
#include "imaging/formats/dynamiclibrary.h"
#include "imaging/formats/headersize.h"
#include "imaging/readlimits.h"
#include "imaging/threads.h"

#include <jxl/decode.h>
#include <jxl/parallel_runner.h>

#include <QColorSpace>

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <vector>

namespace mozario::imaging::detail {

namespace {

// libjxl's functions, looked up when the first such picture is read.
struct Libjxl {
    decltype(&::JxlDecoderCreate) decoderCreate = nullptr;
    decltype(&::JxlDecoderDestroy) decoderDestroy = nullptr;
    decltype(&::JxlDecoderGetBasicInfo) decoderGetBasicInfo = nullptr;
    decltype(&::JxlDecoderGetColorAsEncodedProfile) decoderGetColorAsEncodedProfile = nullptr;
    decltype(&::JxlDecoderGetColorAsICCProfile) decoderGetColorAsICCProfile = nullptr;
    decltype(&::JxlDecoderGetICCProfileSize) decoderGetICCProfileSize = nullptr;
    decltype(&::JxlDecoderImageOutBufferSize) decoderImageOutBufferSize = nullptr;
    decltype(&::JxlDecoderProcessInput) decoderProcessInput = nullptr;
    decltype(&::JxlDecoderSetImageOutBuffer) decoderSetImageOutBuffer = nullptr;
    decltype(&::JxlDecoderSetInput) decoderSetInput = nullptr;
    decltype(&::JxlDecoderSetParallelRunner) decoderSetParallelRunner = nullptr;
    decltype(&::JxlDecoderSetPreferredColorProfile) decoderSetPreferredColorProfile = nullptr;
    decltype(&::JxlDecoderSetUnpremultiplyAlpha) decoderSetUnpremultiplyAlpha = nullptr;
    decltype(&::JxlDecoderSubscribeEvents) decoderSubscribeEvents = nullptr;
};

QString missingLibraryReason()
{
    return QStringLiteral(u"JPEG XL を読むためのライブラリー (libjxl) を読み込めません");
}

const Libjxl& libjxl()
{
    static const Libjxl functions = [] {
        const QString reason = missingLibraryReason();
        void* const decoding = openLibrary(MOZARIO_LIBJXL_SONAME, reason);
        Libjxl bound;
        bindFunction(bound.decoderCreate, decoding, "JxlDecoderCreate", reason);
        bindFunction(bound.decoderDestroy, decoding, "JxlDecoderDestroy", reason);
        bindFunction(bound.decoderGetBasicInfo, decoding, "JxlDecoderGetBasicInfo", reason);
        bindFunction(bound.decoderGetColorAsEncodedProfile, decoding, "JxlDecoderGetColorAsEncodedProfile", reason);
        bindFunction(bound.decoderGetColorAsICCProfile, decoding, "JxlDecoderGetColorAsICCProfile", reason);
        bindFunction(bound.decoderGetICCProfileSize, decoding, "JxlDecoderGetICCProfileSize", reason);
        bindFunction(bound.decoderImageOutBufferSize, decoding, "JxlDecoderImageOutBufferSize", reason);
        bindFunction(bound.decoderProcessInput, decoding, "JxlDecoderProcessInput", reason);
        bindFunction(bound.decoderSetImageOutBuffer, decoding, "JxlDecoderSetImageOutBuffer", reason);
        bindFunction(bound.decoderSetInput, decoding, "JxlDecoderSetInput", reason);
        bindFunction(bound.decoderSetParallelRunner, decoding, "JxlDecoderSetParallelRunner", reason);
        bindFunction(bound.decoderSetPreferredColorProfile, decoding, "JxlDecoderSetPreferredColorProfile", reason);
        bindFunction(bound.decoderSetUnpremultiplyAlpha, decoding, "JxlDecoderSetUnpremultiplyAlpha", reason);
        bindFunction(bound.decoderSubscribeEvents, decoding, "JxlDecoderSubscribeEvents", reason);
        return bound;
    }();
    return functions;
}

struct DecoderDestroy {
    void operator()(JxlDecoder* decoder) const noexcept { libjxl().decoderDestroy(decoder); }
};
// libjxl's work, shared among our own threads: the picture's share of them
// (LoadOptions::threads), fewer when the system refuses more (threads.h),
// and what goes wrong in one of them (memory running out) is carried back
// to the decoder as a failed run and to the caller as its reason, never
// ending the program as an exception escaping a thread would.
struct Runner {
    int threads = 1;
    std::mutex mutex;
    std::exception_ptr failure;
};

JxlParallelRetCode runParallel(void* opaque, void* jxl, JxlParallelRunInit init, JxlParallelRunFunction run,
                               std::uint32_t start, std::uint32_t end)
{
    auto* runner = static_cast<Runner*>(opaque);
    if (start >= end)
        return 0;
    const auto count
        = static_cast<int>(std::min<std::uint32_t>(end - start, static_cast<std::uint32_t>(runner->threads)));
    if (init(jxl, static_cast<std::size_t>(count)) != 0)
        return JXL_PARALLEL_RET_RUNNER_ERROR;
    std::atomic<std::uint32_t> next{start};
    std::atomic<bool> failed{false};
    const auto work = [&](int id) {
        try {
            for (std::uint32_t value = next++; value < end && !failed; value = next++)
                run(jxl, value, static_cast<std::size_t>(id));
        } catch (...) {
            const std::lock_guard lock(runner->mutex);
            if (!runner->failure)
                runner->failure = std::current_exception();
            failed = true;
        }
    };
    std::vector<std::thread> workers;
    startThreads(workers, count - 1, [&](int i) { work(i + 1); });
    work(0);
    for (std::thread& worker : workers)
        worker.join();
    return failed ? JXL_PARALLEL_RET_RUNNER_ERROR : 0;
}

// Whether `bytes` more of address space can be had now. libjxl 0.7 ends the
// program (an illegal instruction) when its own allocations fail, so that
// what it will need is looked for before it decodes: reserved and given
// back at once, which costs no memory.
bool addressSpaceFor(std::size_t bytes) noexcept
{
    void* const reserved = ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (reserved == MAP_FAILED)
        return false;
    ::munmap(reserved, bytes);
    return true;
}

// What libjxl holds besides the picture it gives, per pixel: the frame's
// planes as 32-bit samples for every channel, with room for its buffers.
constexpr std::size_t kJxlBytesPerChannelPixel = 4;
constexpr std::size_t kJxlFixedBytes = std::size_t{192} << 20;

// Large pictures are decoded one at a time, so that the room looked for is
// still there when the decoder takes it.
std::mutex& largeDecodes()
{
    static std::mutex mutex;
    return mutex;
}
constexpr qint64 kLargeJxlPixels = 16'000'000;

[[noreturn]] void failDamaged()
{
    fail(reasons::damaged(u"JPEG XL"));
}

void check(JxlDecoderStatus status)
{
    if (status != JXL_DEC_SUCCESS)
        failDamaged();
}

bool isSrgb(const JxlColorEncoding& encoding) noexcept
{
    return encoding.white_point == JXL_WHITE_POINT_D65 && encoding.transfer_function == JXL_TRANSFER_FUNCTION_SRGB
        && (encoding.color_space == JXL_COLOR_SPACE_GRAY
            || (encoding.color_space == JXL_COLOR_SPACE_RGB && encoding.primaries == JXL_PRIMARIES_SRGB));
}

// The colour space of the pixels the decoder gives: sRGB itself when the
// codestream says so (the common case, kept exact), else the ICC profile that
// libjxl has or makes for it.
QColorSpace dataColorSpace(const JxlDecoder* decoder)
{
    JxlColorEncoding encoding{};
    if (libjxl().decoderGetColorAsEncodedProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &encoding)
            == JXL_DEC_SUCCESS
        && isSrgb(encoding))
        return QColorSpace(QColorSpace::SRgb);
    std::size_t size = 0;
    if (libjxl().decoderGetICCProfileSize(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) != JXL_DEC_SUCCESS
        || size == 0)
        return {};
    QByteArray icc(static_cast<qsizetype>(size), '\0');
    if (libjxl().decoderGetColorAsICCProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                                             reinterpret_cast<std::uint8_t*>(icc.data()), size)
        != JXL_DEC_SUCCESS)
        return {};
    return QColorSpace::fromIccProfile(icc);
}

// sRGB as the colour of the pixels that the decoder makes from XYB.
JxlColorEncoding srgbEncoding(bool grey) noexcept
{
    JxlColorEncoding encoding{};
    encoding.color_space = grey ? JXL_COLOR_SPACE_GRAY : JXL_COLOR_SPACE_RGB;
    encoding.white_point = JXL_WHITE_POINT_D65;
    encoding.primaries = JXL_PRIMARIES_SRGB;
    encoding.transfer_function = JXL_TRANSFER_FUNCTION_SRGB;
    encoding.rendering_intent = JXL_RENDERING_INTENT_PERCEPTUAL;
    return encoding;
}

} // namespace

bool looksLikeJxl(const QByteArray& head) noexcept
{
    // A bare codestream starts with FF 0A; the container with its signature
    // box (what JxlSignatureCheck knows, without loading libjxl for every
    // picture that is looked at).
    static constexpr char kContainer[] = "\x00\x00\x00\x0CJXL \x0D\x0A\x87\x0A";
    return head.startsWith(QByteArray::fromRawData("\xFF\x0A", 2))
        || head.startsWith(QByteArray::fromRawData(kContainer, sizeof kContainer - 1));
}

QImage decodeJxl(const QByteArray& bytes, int threads)
{
    const std::unique_ptr<JxlDecoder, DecoderDestroy> decoder(libjxl().decoderCreate(nullptr));
    if (!decoder)
        throw std::bad_alloc();
    Runner runner;
    runner.threads = std::max(1, threads > 0 ? threads : coreCount());
    JxlDecoder* const dec = decoder.get();
    check(libjxl().decoderSetParallelRunner(dec, runParallel, &runner));
    check(libjxl().decoderSubscribeEvents(dec, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE));
    check(libjxl().decoderSetUnpremultiplyAlpha(dec, JXL_TRUE));
    // All of the file is there: a decoder that asks for more has found it
    // cut off.
    check(libjxl().decoderSetInput(dec, reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                   static_cast<std::size_t>(bytes.size())));
    // libjxl writes its notes on a damaged file to the error output itself.
    const QuietErrorOutput quiet;

    std::unique_lock<std::mutex> large(largeDecodes(), std::defer_lock);
    // What went wrong in a thread of the runner is the reason, not the
    // decoder's failure that follows it.
    const auto checkRunner = [&runner] {
        const std::lock_guard lock(runner.mutex);
        if (runner.failure)
            std::rethrow_exception(runner.failure);
    };

    JxlBasicInfo info{};
    JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    QColorSpace space;
    QImage image;
    for (;;) {
        switch (libjxl().decoderProcessInput(dec)) {
        case JXL_DEC_BASIC_INFO: {
            check(libjxl().decoderGetBasicInfo(dec, &info));
            // The decoder turns the picture as its orientation says.
            const bool turned = info.orientation >= JXL_ORIENT_TRANSPOSE;
            const QSize size(static_cast<int>(turned ? info.ysize : info.xsize),
                             static_cast<int>(turned ? info.xsize : info.ysize));
            if (info.xsize == 0 || info.ysize == 0 || info.xsize > INT32_MAX || info.ysize > INT32_MAX)
                failDamaged();
            if (tooLarge(size))
                fail(tooLargeReason());
            const bool deep = info.bits_per_sample > 8;
            const qint64 pixels = qint64{size.width()} * size.height();
            if (pixels > kLargeJxlPixels)
                large.lock();
            const std::size_t channels = info.num_color_channels + info.num_extra_channels;
            if (!addressSpaceFor(static_cast<std::size_t>(pixels)
                                     * (channels * kJxlBytesPerChannelPixel + (deep ? 8 : 4))
                                 + kJxlFixedBytes))
                throw std::bad_alloc();
            image = QImage(size, deep ? QImage::Format_RGBA64 : QImage::Format_RGBA8888);
            if (image.isNull())
                throw std::bad_alloc();
            format.data_type = deep ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8;
            break;
        }
        case JXL_DEC_COLOR_ENCODING:
            if (!info.uses_original_profile) {
                // XYB: the decoder can give sRGB directly.
                const JxlColorEncoding srgb = srgbEncoding(info.num_color_channels == 1);
                libjxl().decoderSetPreferredColorProfile(dec, &srgb);
            }
            space = dataColorSpace(dec);
            break;
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
            std::size_t needed = 0;
            check(libjxl().decoderImageOutBufferSize(dec, &format, &needed));
            if (image.isNull() || needed != static_cast<std::size_t>(image.sizeInBytes()))
                failDamaged();
            check(libjxl().decoderSetImageOutBuffer(dec, &format, image.bits(), needed));
            break;
        }
        case JXL_DEC_FULL_IMAGE:
            // The first frame is the picture.
            image.setColorSpace(space);
            return image;
        case JXL_DEC_NEED_MORE_INPUT:
            checkRunner();
            fail(reasons::cutOff());
        case JXL_DEC_SUCCESS:
        case JXL_DEC_ERROR:
        default:
            checkRunner();
            failDamaged();
        }
    }
}

namespace {

// Bits read from the lowest bit of each byte up.
class Bits {
public:
    explicit Bits(const QByteArray& bytes) : m_bytes(bytes) {}
    std::uint32_t read(int count)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i, ++m_at) {
            const qsizetype byte = m_at / 8;
            if (byte >= m_bytes.size()) {
                m_ok = false;
                return 0;
            }
            value |= static_cast<std::uint32_t>((static_cast<unsigned char>(m_bytes[byte]) >> (m_at % 8)) & 1u) << i;
        }
        return value;
    }
    std::uint32_t u32Field()
    {
        static constexpr int kBits[] = {9, 13, 18, 30};
        return read(kBits[read(2)]);
    }
    bool ok() const { return m_ok; }

private:
    const QByteArray& m_bytes;
    qsizetype m_at = 0;
    bool m_ok = true;
};

QSize codestreamSize(const QByteArray& head)
{
    if (head.size() < 2 || static_cast<unsigned char>(head[0]) != 0xFF || static_cast<unsigned char>(head[1]) != 0x0A)
        return {};
    const QByteArray header = head.mid(2);
    Bits bits(header);
    const bool div8 = bits.read(1) != 0;
    const auto dimension
        = [&] { return div8 ? (std::uint64_t{bits.read(5)} + 1) * 8 : std::uint64_t{bits.u32Field()} + 1; };
    const std::uint64_t ysize = dimension();
    const std::uint32_t ratio = bits.read(3);
    static constexpr std::uint64_t kRatios[8][2] = {{0, 1}, {1, 1}, {12, 10}, {4, 3}, {3, 2}, {16, 9}, {5, 4}, {2, 1}};
    const std::uint64_t xsize = ratio == 0 ? dimension() : ysize * kRatios[ratio][0] / kRatios[ratio][1];
    if (!bits.ok())
        return {};
    return validSize(xsize, ysize);
}

} // namespace

QSize jxlHeaderSize(QIODevice& file)
{
    constexpr qint64 kHeadBytes = 16; // the SizeHeader takes at most 9 bytes after FF 0A
    if (!file.seek(0))
        return {};
    const QByteArray start = file.read(kHeadBytes);
    if (start.startsWith("\xFF\x0A"))
        return codestreamSize(start);
    std::optional<BoxHeader> box = topLevelBox(file, "jxlc");
    if (!box)
        box = topLevelBox(file, "jxlp");
    if (box) {
        const qint64 at = box->body + (box->is("jxlp") ? 4 : 0);
        if (at >= box->end || !file.seek(at))
            return {};
        return codestreamSize(file.read(std::min(kHeadBytes, box->end - at)));
    }
    return {};
}

} // namespace mozario::imaging::detail
