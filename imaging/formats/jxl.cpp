#include "imaging/formats/jxl.h"
#include "imaging/reasons.h"

#include "imaging/decodermessages.h"
#include "imaging/formats/dynamiclibrary.h"
#include "imaging/error.h"
#include "imaging/loader.h"

#include <jxl/decode.h>
#include <jxl/resizable_parallel_runner.h>

#include <QColorSpace>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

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
    decltype(&::JxlResizableParallelRunner) resizableParallelRunner = nullptr;
    decltype(&::JxlResizableParallelRunnerCreate) resizableParallelRunnerCreate = nullptr;
    decltype(&::JxlResizableParallelRunnerDestroy) resizableParallelRunnerDestroy = nullptr;
    decltype(&::JxlResizableParallelRunnerSetThreads) resizableParallelRunnerSetThreads = nullptr;
    decltype(&::JxlResizableParallelRunnerSuggestThreads) resizableParallelRunnerSuggestThreads = nullptr;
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
        void* const threads = openLibrary(MOZARIO_LIBJXL_THREADS_SONAME, reason);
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
        bindFunction(bound.resizableParallelRunner, threads, "JxlResizableParallelRunner", reason);
        bindFunction(bound.resizableParallelRunnerCreate, threads, "JxlResizableParallelRunnerCreate", reason);
        bindFunction(bound.resizableParallelRunnerDestroy, threads, "JxlResizableParallelRunnerDestroy", reason);
        bindFunction(bound.resizableParallelRunnerSetThreads, threads, "JxlResizableParallelRunnerSetThreads", reason);
        bindFunction(bound.resizableParallelRunnerSuggestThreads, threads, "JxlResizableParallelRunnerSuggestThreads", reason);
        return bound;
    }();
    return functions;
}

struct DecoderDestroy {
    void operator()(JxlDecoder* decoder) const noexcept { libjxl().decoderDestroy(decoder); }
};
struct RunnerDestroy {
    void operator()(void* runner) const noexcept { libjxl().resizableParallelRunnerDestroy(runner); }
};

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
    return encoding.white_point == JXL_WHITE_POINT_D65 && encoding.transfer_function == JXL_TRANSFER_FUNCTION_SRGB &&
           (encoding.color_space == JXL_COLOR_SPACE_GRAY ||
            (encoding.color_space == JXL_COLOR_SPACE_RGB && encoding.primaries == JXL_PRIMARIES_SRGB));
}

// The colour space of the pixels the decoder gives: sRGB itself when the
// codestream says so (the common case, kept exact), else the ICC profile that
// libjxl has or makes for it.
QColorSpace dataColorSpace(const JxlDecoder* decoder)
{
    JxlColorEncoding encoding{};
    if (libjxl().decoderGetColorAsEncodedProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &encoding) ==
            JXL_DEC_SUCCESS &&
        isSrgb(encoding))
        return QColorSpace(QColorSpace::SRgb);
    std::size_t size = 0;
    if (libjxl().decoderGetICCProfileSize(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) != JXL_DEC_SUCCESS ||
        size == 0)
        return {};
    QByteArray icc(static_cast<qsizetype>(size), '\0');
    if (libjxl().decoderGetColorAsICCProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                                       reinterpret_cast<std::uint8_t*>(icc.data()), size) != JXL_DEC_SUCCESS)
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
    return head.startsWith(QByteArray::fromRawData("\xFF\x0A", 2)) ||
           head.startsWith(QByteArray::fromRawData(kContainer, sizeof kContainer - 1));
}

QImage decodeJxl(const QByteArray& bytes)
{
    const std::unique_ptr<JxlDecoder, DecoderDestroy> decoder(libjxl().decoderCreate(nullptr));
    const std::unique_ptr<void, RunnerDestroy> runner(libjxl().resizableParallelRunnerCreate(nullptr));
    if (!decoder || !runner)
        throw std::bad_alloc();
    JxlDecoder* const dec = decoder.get();
    check(libjxl().decoderSetParallelRunner(dec, libjxl().resizableParallelRunner, runner.get()));
    check(libjxl().decoderSubscribeEvents(dec, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE));
    check(libjxl().decoderSetUnpremultiplyAlpha(dec, JXL_TRUE));
    // All of the file is there: a decoder that asks for more has found it
    // cut off.
    check(libjxl().decoderSetInput(dec, reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                             static_cast<std::size_t>(bytes.size())));
    // libjxl writes its notes on a damaged file to the error output itself.
    const QuietErrorOutput quiet;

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
            image = QImage(size, info.bits_per_sample > 8 ? QImage::Format_RGBA64 : QImage::Format_RGBA8888);
            if (image.isNull())
                throw std::bad_alloc();
            format.data_type = info.bits_per_sample > 8 ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8;
            libjxl().resizableParallelRunnerSetThreads(runner.get(),
                                                 libjxl().resizableParallelRunnerSuggestThreads(info.xsize, info.ysize));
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
            fail(reasons::cutOff());
        case JXL_DEC_SUCCESS:
        case JXL_DEC_ERROR:
        default:
            failDamaged();
        }
    }
}

} // namespace mozario::imaging::detail
