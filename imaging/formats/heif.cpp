#include "imaging/formats/heif.h"
#include "imaging/reasons.h"

#include "encoder/bytereader.h"
#include "imaging/colormanage.h"
#include "imaging/failure.h"
#include "imaging/formats/dynamiclibrary.h"
#include "imaging/formats/headersize.h"
#include "imaging/formats/heiftransform.h"
#include "imaging/readlimits.h"

#include <libheif/heif.h>

#include <QColorSpace>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

namespace mozario::imaging::detail {

using mozario::detail::be32;
using mozario::detail::le16;

namespace {

// libheif's functions, looked up when the first such picture is read.
struct Libheif {
    decltype(&::heif_context_alloc) contextAlloc = nullptr;
    decltype(&::heif_context_free) contextFree = nullptr;
    decltype(&::heif_context_get_primary_image_ID) contextGetPrimaryImageID = nullptr;
    decltype(&::heif_context_get_primary_image_handle) contextGetPrimaryImageHandle = nullptr;
    decltype(&::heif_context_read_from_memory_without_copy) contextReadFromMemoryWithoutCopy = nullptr;
    decltype(&::heif_decode_image) decodeImage = nullptr;
    decltype(&::heif_decoding_options_alloc) decodingOptionsAlloc = nullptr;
    decltype(&::heif_decoding_options_free) decodingOptionsFree = nullptr;
    decltype(&::heif_image_get_bits_per_pixel_range) imageGetBitsPerPixelRange = nullptr;
    decltype(&::heif_image_get_height) imageGetHeight = nullptr;
    decltype(&::heif_image_get_plane_readonly) imageGetPlaneReadonly = nullptr;
    decltype(&::heif_image_get_width) imageGetWidth = nullptr;
    decltype(&::heif_image_handle_free_auxiliary_types) imageHandleFreeAuxiliaryTypes = nullptr;
    decltype(&::heif_image_handle_get_auxiliary_image_handle) imageHandleGetAuxiliaryImageHandle = nullptr;
    decltype(&::heif_image_handle_get_auxiliary_type) imageHandleGetAuxiliaryType = nullptr;
    decltype(&::heif_image_handle_get_color_profile_type) imageHandleGetColorProfileType = nullptr;
    decltype(&::heif_image_handle_get_height) imageHandleGetHeight = nullptr;
    decltype(&::heif_image_handle_get_ispe_height) imageHandleGetIspeHeight = nullptr;
    decltype(&::heif_image_handle_get_ispe_width) imageHandleGetIspeWidth = nullptr;
    decltype(&::heif_image_handle_get_list_of_auxiliary_image_IDs) imageHandleGetListOfAuxiliaryImageIDs = nullptr;
    decltype(&::heif_image_handle_get_luma_bits_per_pixel) imageHandleGetLumaBitsPerPixel = nullptr;
    decltype(&::heif_image_handle_get_nclx_color_profile) imageHandleGetNclxColorProfile = nullptr;
    decltype(&::heif_image_handle_get_number_of_auxiliary_images) imageHandleGetNumberOfAuxiliaryImages = nullptr;
    decltype(&::heif_image_handle_get_raw_color_profile) imageHandleGetRawColorProfile = nullptr;
    decltype(&::heif_image_handle_get_raw_color_profile_size) imageHandleGetRawColorProfileSize = nullptr;
    decltype(&::heif_image_handle_get_width) imageHandleGetWidth = nullptr;
    decltype(&::heif_image_handle_has_alpha_channel) imageHandleHasAlphaChannel = nullptr;
    decltype(&::heif_image_handle_is_premultiplied_alpha) imageHandleIsPremultipliedAlpha = nullptr;
    decltype(&::heif_image_handle_release) imageHandleRelease = nullptr;
    decltype(&::heif_image_release) imageRelease = nullptr;
    decltype(&::heif_init) init = nullptr;
    decltype(&::heif_nclx_color_profile_free) nclxColorProfileFree = nullptr;
};

QString missingLibraryReason()
{
    return QStringLiteral(u"HEIF/AVIF を読むためのライブラリー (libheif) を読み込めません");
}

const Libheif& libheif()
{
    static const Libheif functions = [] {
        const QString reason = missingLibraryReason();
        void* const library = openLibrary(MOZARIO_LIBHEIF_SONAME, reason);
        Libheif bound;
        bindFunction(bound.contextAlloc, library, "heif_context_alloc", reason);
        bindFunction(bound.contextFree, library, "heif_context_free", reason);
        bindFunction(bound.contextGetPrimaryImageID, library, "heif_context_get_primary_image_ID", reason);
        bindFunction(bound.contextGetPrimaryImageHandle, library, "heif_context_get_primary_image_handle", reason);
        bindFunction(bound.contextReadFromMemoryWithoutCopy, library, "heif_context_read_from_memory_without_copy",
                     reason);
        bindFunction(bound.decodeImage, library, "heif_decode_image", reason);
        bindFunction(bound.decodingOptionsAlloc, library, "heif_decoding_options_alloc", reason);
        bindFunction(bound.decodingOptionsFree, library, "heif_decoding_options_free", reason);
        bindFunction(bound.imageGetBitsPerPixelRange, library, "heif_image_get_bits_per_pixel_range", reason);
        bindFunction(bound.imageGetHeight, library, "heif_image_get_height", reason);
        bindFunction(bound.imageGetPlaneReadonly, library, "heif_image_get_plane_readonly", reason);
        bindFunction(bound.imageGetWidth, library, "heif_image_get_width", reason);
        bindFunction(bound.imageHandleFreeAuxiliaryTypes, library, "heif_image_handle_free_auxiliary_types", reason);
        bindFunction(bound.imageHandleGetAuxiliaryImageHandle, library, "heif_image_handle_get_auxiliary_image_handle",
                     reason);
        bindFunction(bound.imageHandleGetAuxiliaryType, library, "heif_image_handle_get_auxiliary_type", reason);
        bindFunction(bound.imageHandleGetColorProfileType, library, "heif_image_handle_get_color_profile_type", reason);
        bindFunction(bound.imageHandleGetHeight, library, "heif_image_handle_get_height", reason);
        bindFunction(bound.imageHandleGetIspeHeight, library, "heif_image_handle_get_ispe_height", reason);
        bindFunction(bound.imageHandleGetIspeWidth, library, "heif_image_handle_get_ispe_width", reason);
        bindFunction(bound.imageHandleGetListOfAuxiliaryImageIDs, library,
                     "heif_image_handle_get_list_of_auxiliary_image_IDs", reason);
        bindFunction(bound.imageHandleGetLumaBitsPerPixel, library, "heif_image_handle_get_luma_bits_per_pixel",
                     reason);
        bindFunction(bound.imageHandleGetNclxColorProfile, library, "heif_image_handle_get_nclx_color_profile", reason);
        bindFunction(bound.imageHandleGetNumberOfAuxiliaryImages, library,
                     "heif_image_handle_get_number_of_auxiliary_images", reason);
        bindFunction(bound.imageHandleGetRawColorProfile, library, "heif_image_handle_get_raw_color_profile", reason);
        bindFunction(bound.imageHandleGetRawColorProfileSize, library, "heif_image_handle_get_raw_color_profile_size",
                     reason);
        bindFunction(bound.imageHandleGetWidth, library, "heif_image_handle_get_width", reason);
        bindFunction(bound.imageHandleHasAlphaChannel, library, "heif_image_handle_has_alpha_channel", reason);
        bindFunction(bound.imageHandleIsPremultipliedAlpha, library, "heif_image_handle_is_premultiplied_alpha",
                     reason);
        bindFunction(bound.imageHandleRelease, library, "heif_image_handle_release", reason);
        bindFunction(bound.imageRelease, library, "heif_image_release", reason);
        bindFunction(bound.init, library, "heif_init", reason);
        bindFunction(bound.nclxColorProfileFree, library, "heif_nclx_color_profile_free", reason);
        return bound;
    }();
    return functions;
}

constexpr std::array<const char*, 12> kBrands{
    "heic", "heix", "heim", "heis", "hevc", "hevx", "hevm", "hevs", "mif1", "msf1", "avif", "avis",
};

bool isAv1Brand(const char* brand) noexcept
{
    return std::memcmp(brand, "avif", 4) == 0 || std::memcmp(brand, "avis", 4) == 0;
}

bool isHeifBrand(const char* brand) noexcept
{
    for (const char* known : kBrands)
        if (std::memcmp(brand, known, 4) == 0)
            return true;
    return false;
}

// True if the "ftyp" box at the start of `bytes` has a brand for which
// `wanted` is true.
bool hasBrand(const QByteArray& bytes, bool (*wanted)(const char*) noexcept) noexcept
{
    if (bytes.size() < 16 || bytes.mid(4, 4) != "ftyp")
        return false;
    const qint64 boxBytes = be32(reinterpret_cast<const unsigned char*>(bytes.constData()));
    const qint64 end = std::min<qint64>(bytes.size(), boxBytes);
    if (wanted(bytes.constData() + 8))
        return true;
    // The compatible brands follow the major brand and its minor version.
    for (qint64 at = 16; at + 4 <= end; at += 4)
        if (wanted(bytes.constData() + at))
            return true;
    return false;
}

struct ContextFree {
    void operator()(heif_context* context) const noexcept { libheif().contextFree(context); }
};
struct HandleRelease {
    void operator()(heif_image_handle* handle) const noexcept { libheif().imageHandleRelease(handle); }
};
struct ImageRelease {
    void operator()(heif_image* image) const noexcept { libheif().imageRelease(image); }
};
struct OptionsFree {
    void operator()(heif_decoding_options* options) const noexcept { libheif().decodingOptionsFree(options); }
};
struct NclxFree {
    void operator()(heif_color_profile_nclx* nclx) const noexcept { libheif().nclxColorProfileFree(nclx); }
};

// The reason for a failure that libheif reports.
[[noreturn]] void failWith(const heif_error& error)
{
    if (error.subcode == heif_suberror_Security_limit_exceeded) {
        // libheif's limits on what a file claims: the picture's size is the
        // one the user knows; tiles, items and nesting are the library's own.
        if (error.message != nullptr && std::strstr(error.message, "maximum image size") != nullptr)
            fail(tooLargeReason());
        fail(reasons::libraryLimit(u"HEIF/AVIF", u"libheif"));
    }
    if (error.code == heif_error_Memory_allocation_error)
        throw std::bad_alloc();
    if (error.subcode == heif_suberror_End_of_data)
        fail(reasons::cutOff());
    if (error.code == heif_error_Unsupported_feature || error.code == heif_error_Unsupported_filetype
        || error.code == heif_error_Decoder_plugin_error)
        fail(QStringLiteral(u"この HEIF/AVIF ファイルの符号化には対応していません"));
    fail(reasons::damaged(u"HEIF/AVIF"));
}

void check(const heif_error& error)
{
    if (error.code != heif_error_Ok)
        failWith(error);
}

// libheif's decoder plugins are registered once per process.
void initLibheif()
{
    static std::once_flag once;
    std::call_once(once, [] { check(libheif().init(nullptr)); });
}

QColorSpace colorSpaceOf(const heif_image_handle* handle)
{
    const heif_color_profile_type type = libheif().imageHandleGetColorProfileType(handle);
    if (type == heif_color_profile_type_rICC || type == heif_color_profile_type_prof) {
        QByteArray icc(static_cast<qsizetype>(libheif().imageHandleGetRawColorProfileSize(handle)), '\0');
        if (icc.isEmpty() || libheif().imageHandleGetRawColorProfile(handle, icc.data()).code != heif_error_Ok)
            return {};
        return QColorSpace::fromIccProfile(icc);
    }
    if (type == heif_color_profile_type_nclx) {
        heif_color_profile_nclx* raw = nullptr;
        const heif_error error = libheif().imageHandleGetNclxColorProfile(handle, &raw);
        // libheif may hand over the profile with an error (values it does
        // not know): it is ours to free either way.
        const std::unique_ptr<heif_color_profile_nclx, NclxFree> nclx(raw);
        if (error.code != heif_error_Ok || !nclx)
            return {};
        return colorSpaceFromCicp(nclx->color_primaries, nclx->transfer_characteristics);
    }
    return {}; // untagged: sRGB
}

// Interleaved 8-bit RGB(A) rows into `image` (Format_RGB888 or RGBA8888).
void copyShallow(const uint8_t* plane, int stride, QImage& image, int channels)
{
    const auto rowBytes = static_cast<std::size_t>(image.width()) * static_cast<std::size_t>(channels);
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(image.scanLine(y), plane + static_cast<std::ptrdiff_t>(y) * stride, rowBytes);
}

// Interleaved little-endian samples of `bits` bits, RGB(A), scaled to the
// 16 bits of every channel of `image` (Format_RGBA64 or its premultiplied
// form); opaque when there is no alpha.
void copyDeep(const uint8_t* plane, int stride, QImage& image, int channels, int bits)
{
    const std::uint32_t top = (std::uint32_t{1} << bits) - 1;
    auto scaled = [top](std::uint32_t v) {
        v = std::min(v, top);
        return static_cast<quint16>((v * 65535u + top / 2) / top);
    };
    for (int y = 0; y < image.height(); ++y) {
        const uint8_t* in = plane + static_cast<std::ptrdiff_t>(y) * stride;
        auto* out = reinterpret_cast<quint16*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x, in += 2 * channels, out += 4) {
            out[0] = scaled(le16(in));
            out[1] = scaled(le16(in + 2));
            out[2] = scaled(le16(in + 4));
            out[3] = channels == 4 ? scaled(le16(in + 6)) : quint16{65535};
        }
    }
}

// Alpha samples of `bits` bits (in 16-bit little-endian words above 8) into
// the alpha channel of `image` (an RGBA8888 or RGBA64 form).
void putAlpha(const uint8_t* plane, int stride, int bits, QImage& image)
{
    const std::uint32_t top = (std::uint32_t{1} << bits) - 1;
    const bool deep = image.depth() == 64;
    const std::uint32_t outTop = deep ? 65535u : 255u;
    for (int y = 0; y < image.height(); ++y) {
        const uint8_t* in = plane + static_cast<std::ptrdiff_t>(y) * stride;
        uchar* out = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            std::uint32_t v = bits > 8 ? le16(in + 2 * x) : in[x];
            v = (std::min(v, top) * outTop + top / 2) / top;
            if (deep)
                reinterpret_cast<quint16*>(out)[4 * x + 3] = static_cast<quint16>(v);
            else
                out[4 * x + 3] = static_cast<uchar>(v);
        }
    }
}

// The decoded primary image (interleaved RGB or RGBA, 8 bits or deeper) as a
// QImage; `alpha` says whether libheif put an alpha channel into it.
QImage toQImage(const heif_image* decoded, bool alpha, bool premultiplied, bool deep)
{
    int stride = 0;
    const uint8_t* plane = libheif().imageGetPlaneReadonly(decoded, heif_channel_interleaved, &stride);
    const int width = libheif().imageGetWidth(decoded, heif_channel_interleaved);
    const int height = libheif().imageGetHeight(decoded, heif_channel_interleaved);
    if (plane == nullptr || width <= 0 || height <= 0 || tooLarge(QSize(width, height)))
        fail(reasons::damaged(u"HEIF/AVIF"));

    const int channels = alpha ? 4 : 3;
    QImage image;
    if (deep) {
        const int bits = libheif().imageGetBitsPerPixelRange(decoded, heif_channel_interleaved);
        if (bits <= 8 || bits > 16)
            fail(reasons::damaged(u"HEIF/AVIF"));
        image = QImage(width, height, premultiplied ? QImage::Format_RGBA64_Premultiplied : QImage::Format_RGBA64);
        if (image.isNull())
            throw std::bad_alloc();
        copyDeep(plane, stride, image, channels, bits);
    } else {
        image = QImage(width, height,
                       !alpha              ? QImage::Format_RGB888
                           : premultiplied ? QImage::Format_RGBA8888_Premultiplied
                                           : QImage::Format_RGBA8888);
        if (image.isNull())
            throw std::bad_alloc();
        copyShallow(plane, stride, image, channels);
    }
    return image;
}

bool isAlphaType(const char* type) noexcept
{
    return std::strcmp(type, "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha") == 0
        || std::strcmp(type, "urn:mpeg:hevc:2015:auxid:1") == 0 || std::strcmp(type, "urn:mpeg:avc:2015:auxid:1") == 0;
}

// The primary image's alpha item, as libheif lists it among the auxiliary
// images (also when it does not attach it as the alpha channel).
std::unique_ptr<heif_image_handle, HandleRelease> alphaItem(const heif_image_handle* primary, heif_item_id& id)
{
    const int count = libheif().imageHandleGetNumberOfAuxiliaryImages(primary, 0);
    if (count <= 0)
        return nullptr;
    std::vector<heif_item_id> ids(static_cast<std::size_t>(count));
    const int listed = libheif().imageHandleGetListOfAuxiliaryImageIDs(primary, 0, ids.data(), count);
    for (int i = 0; i < std::min(listed, count); ++i) {
        heif_image_handle* raw = nullptr;
        if (libheif().imageHandleGetAuxiliaryImageHandle(primary, ids[static_cast<std::size_t>(i)], &raw).code
                != heif_error_Ok
            || raw == nullptr)
            continue;
        std::unique_ptr<heif_image_handle, HandleRelease> aux(raw);
        const char* type = nullptr;
        if (libheif().imageHandleGetAuxiliaryType(aux.get(), &type).code != heif_error_Ok || type == nullptr)
            continue;
        const bool alpha = isAlphaType(type);
        libheif().imageHandleFreeAuxiliaryTypes(aux.get(), &type);
        if (alpha) {
            id = ids[static_cast<std::size_t>(i)];
            return aux;
        }
    }
    return nullptr;
}

// libheif 1.15 turns, mirrors and crops each item by its own properties
// only. avifenc attaches them to the colour item alone, so the alpha item of
// such a file would keep its place while the colours turn (and at a quarter
// turn, or with a crop, libheif drops it as a plane of the wrong size). Such
// a picture is decoded as stored and the primary image's transformations
// are applied to colour and alpha together here. Files whose alpha item has
// transformations of its own, files without alpha, and files whose boxes
// this reader does not follow are left to libheif.
struct OwnTransformation {
    std::vector<HeifTransformation> steps;
    std::unique_ptr<heif_image_handle, HandleRelease> alpha;
};

std::optional<OwnTransformation> ownTransformation(heif_context* context, const heif_image_handle* primary,
                                                   const QByteArray& bytes)
{
    heif_item_id primaryId = 0;
    if (libheif().contextGetPrimaryImageID(context, &primaryId).code != heif_error_Ok)
        return std::nullopt;
    std::optional<std::vector<HeifTransformation>> steps = heifTransformations(bytes, primaryId);
    if (!steps || steps->empty())
        return std::nullopt;
    heif_item_id alphaId = 0;
    std::unique_ptr<heif_image_handle, HandleRelease> alpha = alphaItem(primary, alphaId);
    if (!alpha)
        return std::nullopt;
    const std::optional<std::vector<HeifTransformation>> alphaSteps = heifTransformations(bytes, alphaId);
    if (!alphaSteps || !alphaSteps->empty())
        return std::nullopt;
    return OwnTransformation{std::move(*steps), std::move(alpha)};
}

// The alpha item decoded as stored, into `image` (the colours, decoded as
// stored, without alpha); left opaque if the two planes differ in size, as
// libheif leaves such a picture.
QImage withAlphaItem(QImage image, const heif_image_handle* alpha, const heif_decoding_options* options,
                     bool premultiplied)
{
    heif_image* raw = nullptr;
    check(libheif().decodeImage(alpha, &raw, heif_colorspace_monochrome, heif_chroma_monochrome, options));
    const std::unique_ptr<heif_image, ImageRelease> decoded(raw);
    int stride = 0;
    const uint8_t* plane = libheif().imageGetPlaneReadonly(decoded.get(), heif_channel_Y, &stride);
    const int bits = libheif().imageGetBitsPerPixelRange(decoded.get(), heif_channel_Y);
    if (plane == nullptr || bits < 1 || bits > 16)
        fail(reasons::damaged(u"HEIF/AVIF"));
    if (QSize(libheif().imageGetWidth(decoded.get(), heif_channel_Y),
              libheif().imageGetHeight(decoded.get(), heif_channel_Y))
        != image.size())
        return image;
    if (image.depth() != 64)
        image = image.convertToFormat(premultiplied ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBA8888);
    else if (premultiplied)
        image.reinterpretAsFormat(QImage::Format_RGBA64_Premultiplied);
    if (image.isNull())
        throw std::bad_alloc();
    putAlpha(plane, stride, bits, image);
    return image;
}

} // namespace

bool looksLikeHeif(const QByteArray& head) noexcept
{
    return hasBrand(head, isHeifBrand);
}

QImage decodeHeif(const QByteArray& bytes)
{
    initLibheif();
    const std::unique_ptr<heif_context, ContextFree> context(libheif().contextAlloc());
    if (!context)
        throw std::bad_alloc();
    check(libheif().contextReadFromMemoryWithoutCopy(context.get(), bytes.constData(),
                                                     static_cast<std::size_t>(bytes.size()), nullptr));
    heif_image_handle* rawHandle = nullptr;
    check(libheif().contextGetPrimaryImageHandle(context.get(), &rawHandle));
    const std::unique_ptr<heif_image_handle, HandleRelease> handle(rawHandle);

    // The size after rotation and cropping, from the file's boxes: nothing has
    // been decoded yet.
    const QSize size(libheif().imageHandleGetWidth(handle.get()), libheif().imageHandleGetHeight(handle.get()));
    if (size.isEmpty())
        fail(reasons::damaged(u"HEIF/AVIF"));
    if (tooLarge(size))
        fail(tooLargeReason());

    // The decoder allocates the coded size, which a crop makes larger.
    if (tooLarge(
            QSize(libheif().imageHandleGetIspeWidth(handle.get()), libheif().imageHandleGetIspeHeight(handle.get()))))
        fail(tooLargeReason());
    // A grid is made as large as its own data says, whatever its "ispe" says.
    if (const std::optional<QSize> grid = heifLargestGrid(bytes); grid && tooLarge(*grid))
        fail(tooLargeReason());

    const bool alpha = libheif().imageHandleHasAlphaChannel(handle.get()) != 0;
    const bool premultipliedFile = libheif().imageHandleIsPremultipliedAlpha(handle.get()) != 0;
    const bool deep = libheif().imageHandleGetLumaBitsPerPixel(handle.get()) > 8;
    const heif_chroma chroma = deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                    : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);

    const std::unique_ptr<heif_decoding_options, OptionsFree> options(libheif().decodingOptionsAlloc());
    if (!options)
        throw std::bad_alloc();
    // Damaged coded data is an error rather than a picture with grey in it.
    // libheif's dav1d plugin reports a corrupt AV1 frame as a grey picture;
    // libaom's decoder reports the error.
    options->strict_decoding = 1;
    if (hasBrand(bytes, isAv1Brand))
        options->decoder_id = "aom";
    std::optional<OwnTransformation> own = ownTransformation(context.get(), handle.get(), bytes);
    if (own)
        options->ignore_transformations = 1;
    heif_image* rawImage = nullptr;
    check(libheif().decodeImage(handle.get(), &rawImage, heif_colorspace_RGB, chroma, options.get()));
    const std::unique_ptr<heif_image, ImageRelease> decoded(rawImage);

    QImage image = toQImage(decoded.get(), alpha, alpha && premultipliedFile, deep);
    if (own) {
        // With the transformations ignored, libheif attaches the alpha item
        // (which has none of its own) as stored, or not at all when the
        // transformed sizes differ.
        if (!alpha)
            image = withAlphaItem(std::move(image), own->alpha.get(), options.get(), premultipliedFile);
        image = applyHeifTransformations(std::move(image), own->steps);
    }
    image.setColorSpace(colorSpaceOf(handle.get()));
    return image;
}

QSize heifHeaderSize(QIODevice& file)
{
    // The meta box alone is read, and the box reader that the loader's
    // transformations use finds the primary item's "ispe" in it.
    const std::optional<BoxHeader> meta = topLevelBox(file, "meta");
    if (!meta || meta->end - meta->start > kMaxHeifMetaBytes || !file.seek(meta->start))
        return {};
    const QByteArray bytes = file.read(meta->end - meta->start);
    if (bytes.size() != meta->end - meta->start)
        return {};
    const std::optional<std::uint32_t> primary = heifPrimaryItem(bytes);
    const std::optional<std::vector<HeifBox>> properties = primary ? heifItemProperties(bytes, *primary) : std::nullopt;
    if (!properties)
        return {};
    for (const HeifBox& property : *properties) {
        if (!property.is("ispe"))
            continue;
        // u8 version, u24 flags, u32 width, u32 height
        if (property.end - property.body < 12)
            return {};
        const auto* ispe = reinterpret_cast<const unsigned char*>(bytes.constData()) + property.body;
        return validSize(be32(ispe + 4), be32(ispe + 8));
    }
    return {};
}

} // namespace mozario::imaging::detail
